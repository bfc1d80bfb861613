// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What reaches the analysis and what does not: files that cannot be opened,
// cancelled dialogs, dropped files and paths, and a large image.
#include "flows.h"

#include "gdi.h"
#include "qt/widgets.h"
#include "qt/window_host.h"

#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace uitest;
using Bytes = std::vector<BYTE>;
using testutil::Image;
using testutil::ReadBytes;
using testutil::TempDir;

// A file that cannot be opened changes nothing but a box, whichever way it came.
struct Unopenable {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string name;
    // Chooses the way in: a drop if true, the open dialog if false.
    bool dropped;
    // Set where the refusal rests on file permissions, which do not stop root.
    bool unprivileged;
    std::function<std::string(const TempDir&)> make;  // the path handed over
};

// Lets a failure name the case; GoogleTest would otherwise print the bytes of the struct.
void PrintTo(const Unopenable& u, std::ostream* os) { *os << u.name; }


class CannotOpen : public Flows, public testing::WithParamInterface<Unopenable> {};

// Loads a good image first, so there is a title and a copy to lose, then hands over the bad path
// and checks that both are still there.
TEST_P(CannotOpen, ShowsOnlyTheBoxAndKeepsTheEarlierCopy)
{
    const Bytes good = Image('2', 4096);
    AnalyseGood(m_folder.Write("good.xdf", good));
    const std::string title = Title();
    // Made before the change of user below, since it creates files in the test's folder.
    const std::string path = GetParam().make(m_folder);

    {
        // Filled only for the cases that need it. The inner block ends its life before the save,
        // which has to write to the output folder again.
        std::optional<testutil::ScopedNobody> user;
        if (GetParam().unprivileged && !user.emplace().Ok())
            GTEST_SKIP() << "running as root and cannot become an unprivileged user to be refused";
        if (GetParam().dropped)
            Drop({path});
        else
            Open(path);
    }
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{CANNOT_OPEN, ERROR_CAPTION, MB_OK, title}}));
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(Title(), title);

    // Saving shows that the earlier copy is still held: the output must be the repaired good image
    // and nothing from the refused path.
    Save(m_out / "out.xdf");
    EXPECT_EQ(ReadBytes(m_out / "out.xdf"), cases::Repaired(good, IPL_V2_OK));
    EXPECT_EQ(TakeLines(), SAVED);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CannotOpen,
    testing::Values(
        Unopenable{"missing", false, false, [](const TempDir& f) { return f / "missing.xdf"; }},
        Unopenable{"folder_opened", false, false, [](const TempDir& f) { return f.Folder("sub.xdf"); }},
        Unopenable{"folder_dropped", true, false, [](const TempDir& f) { return f.Folder("sub.xdf"); }},
        Unopenable{"no_permission", false, true,
                   [](const TempDir& f) {
                       // Others may pass through the folder but not list it, so the refusal comes
                       // from the file's own permissions and not from the folder above it.
                       fs::permissions(f.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
                       const std::string path = f.Write("locked.xdf", Image('1', 1024));
                       // Taken away only after the image has been written.
                       fs::permissions(path, fs::perms::none);
                       return path;
                   }},
        // Cut to the buffer it would name an existing image.
        Unopenable{"dropped_path_longer_than_buffer", true, false,
                   [](const TempDir& f) { return LongestPath(f) + "x"; }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Flows, DroppedPathOfTheLongestLengthIsAnalysed)
{
    const std::string path = LongestPath(m_folder);
    // PATH_MAX counts the terminating null, so this is the longest path that fits such a buffer;
    // the case above with one more character is refused.
    ASSERT_EQ(path.size(), std::size_t(PATH_MAX - 1));
    Drop({path});
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_OK));
    EXPECT_EQ(Title(), NO_NAME_TITLE + fs::path(path).filename().string());
}

TEST_F(Flows, CancellingEitherDialogDoesNothing)
{
    // Answers the next file dialog with a cancel; the count then shows that a dialog did come up.
    m_dialogs.Cancel();
    Command(ID_FILE_OPEN);
    EXPECT_EQ(m_dialogs.fileDialogs.size(), 1u);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Title(), BASE_TITLE);

    AnalyseGood(m_folder.Write("good.xdf", Image('2', 4096)));
    const std::string title = Title();
    m_dialogs.Cancel();
    Command(ID_MENU_SAVE);
    // One from the cancelled open, one from loading the good image and one from the cancelled
    // save.
    EXPECT_EQ(m_dialogs.fileDialogs.size(), 3u);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Title(), title);
    EXPECT_TRUE(m_out.Names().empty());
}

TEST_F(Flows, ThreeDroppedFilesAnalyseTheFirstOnly)
{
    // The three images differ, so the title and the saved bytes tell which one was taken; an
    // analysis of another would also add lines to the log.
    const Bytes first = cases::With(Image('1', 3000), 20, 0x09);
    Drop({m_folder.Write("first.xdf", first), m_folder.Write("second.xdf", Image('2', 3000)),
          m_folder.Write("third.xdf", cases::With(Image('1', 3000), 1, 0x3C))});
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_ALTERED));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Title(), NO_NAME_TITLE + "first.xdf");
    Save(m_out / "out.xdf");
    EXPECT_EQ(ReadBytes(m_out / "out.xdf"), cases::Repaired(first, IPL_V1_ALTERED));
}

// A drop from a file manager: a uri-list whose first name is not UTF-8.
TEST_F(Flows, RealDropOfFileUrlsAnalysesTheFirstEvenWithANameThatIsNotUtf8)
{
    const std::string rawName = "\x82\xA0\x82\xA2.xdf";  // "あい" in Shift_JIS
    const Bytes image = Image('2', 4096);
    const std::string first = m_folder.Write(rawName, image);
    const std::string second = m_folder.Write("second.xdf", cases::With(Image('1', 4096), 1, 0x3C));
    QMimeData mime;
    // Percent-encoding carries the raw bytes of the name as ASCII, so nothing on the way has to
    // decode them. The slashes are left alone to keep the path's parts, and each entry ends in CR
    // LF as the list format asks.
    mime.setData("text/uri-list", "file://" + QByteArray::fromStdString(first).toPercentEncoding("/") + "\r\n" +
                                      "file://" + QByteArray::fromStdString(second).toPercentEncoding("/") + "\r\n");

    QWidget* client = m_pFrame->GetHost()->Client();
    const QPoint at = client->rect().center();
    // A drop is offered only to a widget that has accepted the drag entering it, so the test sends
    // both events in that order.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &drop);
    EXPECT_TRUE(drop.isAccepted());

    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V2_OK));
    // The title can only show the name as text: bytes that are not UTF-8 appear as replacement
    // characters, and the expected name is converted the same way.
    EXPECT_EQ(Title(), NO_NAME_TITLE + QString::fromUtf8(rawName.c_str()).toStdString());
    // The name saved to is not UTF-8 either, so the way out must keep raw bytes just as the way in
    // does.
    const std::string out = m_out / "\x82\xA4.xdf";
    Save(out);
    EXPECT_EQ(ReadBytes(out), cases::Repaired(image, IPL_V2_OK));
}

// 100 MB: analysed and saved whole, and the log is painted while the box waits.
TEST_F(Flows, LargeImageIsSavedWholeAndTheWindowPaintsWhileItsBoxIsUp)
{
    const Bytes image = Image('1', 100u << 20);
    const std::string path = m_folder.Write("large.xdf", image);
    const std::string verdictLine = cases::Oracle(IPL_V1_OK).line;
    int verdictPaintsDuringBox = 0;
    bool inBox = false;
    // Counts drawings of the verdict line, but only while the flag says that the box is up. It
    // refers to locals of this test, so it is removed as soon as the image is open.
    platform::SetTextOutObserver([&](int, int, std::string_view text) {
        if (inBox && text == verdictLine)
            ++verdictPaintsDuringBox;
    });
    m_dialogs.duringBox = [&] {
        inBox = true;
        // Runs the event loop from inside the box, where the pending paint of the log has to be
        // delivered.
        ProcessEvents();
        inBox = false;
    };
    Open(path);
    platform::SetTextOutObserver(nullptr);
    m_dialogs.duringBox = nullptr;
    // At least one is asked for, not an exact number, as the events may bring more than one paint.
    EXPECT_GT(verdictPaintsDuringBox, 0);
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_OK));

    Save(m_out / "large.xdf");
    EXPECT_EQ(TakeLines(), SAVED);
    // Compared with == inside EXPECT_TRUE, so that a failure does not try to describe two vectors
    // of 100 MB.
    EXPECT_TRUE(ReadBytes(m_out / "large.xdf") == cases::Repaired(image, IPL_V1_OK));
}

}  // namespace
