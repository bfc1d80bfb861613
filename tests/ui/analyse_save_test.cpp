// Open, drop, analysis and Save from end to end on the real main window,
// with scripted dialogs and real files.
#include "command_fixture.h"
#include "frame_fixture.h"

#include "drop.h"
#include "faulty_calls.h"
#include "gdi.h"
#include "ipl_cases.h"
#include "kestrin_version.h"
#include "resource.h"
#include "qt/widgets.h"
#include "qt/window_host.h"
#include "test_support.h"

#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;
using LogLines = std::vector<std::string>;

// Drives the main window through open, drop and save, then compares the log lines, message boxes,
// window title and files on disk with what the shared case table predicts. Dialog answers are
// queued before a command runs. The boxes and lines it produces are recorded and drained by the
// Take calls, so a test must drain one step before it checks the next. Faults come from injected
// system calls, resource limits or a switch to the user nobody, and end before the results are
// checked. A later Save shows what the window still holds in memory: the repaired copy, or
// nothing.
const std::string BASE_TITLE = "Kestrin Ver " KESTRIN_VERSION;
// The title once an analysis has left nothing to save: the separator stays and no name follows.
// After a repairable verdict the tests append the file name to it.
const std::string NO_NAME_TITLE = BASE_TITLE + " : ";
const std::string NOTICE_CAPTION = "Kestrin メッセージ";
const std::string ERROR_CAPTION = "Kestrin エラー";
const std::string FILTER = "XDFイメージ・ファイル(*.XDF)|*.XDF|すべてのファイル (*.*)|*.*||";
const std::string CANNOT_OPEN = "ファイルが開けませんでした。";
const std::string NOTHING_TO_SAVE = "まだXDFを開いていません。";
const std::string CANNOT_CREATE_OUTPUT = "保存用ファイルが開けませんでした。";
const LogLines SAVED{"", "保存終了。"};

// One message box as the user saw it. titleThen is the window title at the moment the box was up,
// so comparing whole boxes also checks whether the box came before or after the title changed.
struct Box {
    std::string text;
    std::string caption;
    UINT type;
    std::string titleThen;
    bool operator==(const Box&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the four
// fields as text.
void PrintTo(const Box& box, std::ostream* os)
{
    *os << "{\"" << box.text << "\", \"" << box.caption << "\", type " << box.type << ", title \"" << box.titleThen
        << "\"}";
}

// A repairable verdict gives six lines: a blank, the verdict, a blank, two lines of guidance on
// saving, and a blank. Any other verdict gives the first two only, as there is nothing to save.
LogLines AnalysisLines(IplVerdict verdict)
{
    if (!cases::Oracle(verdict).repairable)
        return {"", cases::Oracle(verdict).line};
    return {"", cases::Oracle(verdict).line, "", "修正済のファイルを出力するためには、", "メニューより[保存]を選択して下さい。", ""};
}

// The verdict box, if any: for versions 1 and 2 it comes before the title
// changes, for the others after the title lost its name.
std::vector<Box> AnalysisBoxes(IplVerdict verdict, const std::string& titleBefore)
{
    const cases::ExpectedVerdict& text = cases::Oracle(verdict);
    if (text.box.empty())
        return {};
    return {{text.box, NOTICE_CAPTION, MB_OK, cases::Oracle(verdict).repairable ? titleBefore : NO_NAME_TITLE}};
}

// The header over numbered bytes, so that any byte out of place shows.
Bytes Image(char digit, std::size_t size)
{
    // The pattern fills the whole size first and the header then goes over its start. The copy
    // checks no bounds, so size must not be below the header's length; the smallest used here is
    // 1024.
    Bytes bytes = testutil::Pattern(size);
    const Bytes header = cases::Header(digit);
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

using testutil::ReadBytes;

// The project's temporary folder with the shortcuts these flows use.
class TempFolder : public testutil::TempDir {
public:
    std::string operator/(const std::string& name) const { return File(name); }
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        testutil::WriteBytes(File(name), bytes);
        return File(name);
    }
    std::string Folder(const std::string& name) const
    {
        // Makes the last component only, so the folder above it must already exist.
        fs::create_directory(File(name));
        return File(name);
    }
    // Every regular file in the folder and below it, sorted.
    std::vector<std::string> FilesUnder() const
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(Path()))
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
        // A directory iterator promises no order, so the list is sorted to be comparable with ==.
        std::sort(files.begin(), files.end());
        return files;
    }
};

// Root opens every file whatever its permissions, so checks of permissions
// run as the unprivileged user "nobody" while this lives.
class Unprivileged {
public:
    // Ok is true for an ordinary user, who is already bound by permissions, and nothing is
    // switched. For root only the effective ids change, which lets the destructor take them back.
    Unprivileged()
    {
        if (::geteuid() != 0) {
            m_bOk = true;
            return;
        }
        // The group goes first, while the process is still root: once the user is nobody, it may
        // no longer switch to that group. If the user switch then fails, the group is put back and
        // Ok stays false.
        if (::setegid(NOBODY) != 0)
            return;
        if (::seteuid(NOBODY) != 0) {
            [[maybe_unused]] const int restored = ::setegid(0);
            return;
        }
        m_bOk = m_bDropped = true;
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;
    ~Unprivileged()
    {
        if (!m_bDropped)
            return;
        // The reverse order of the constructor: the process must be root again before it may set
        // the group back to 0.
        [[maybe_unused]] const int user = ::seteuid(0);
        [[maybe_unused]] const int group = ::setegid(0);
    }
    bool Ok() const { return m_bOk; }

private:
    static constexpr uid_t NOBODY = 65534;
    bool m_bOk = false;
    bool m_bDropped = false;
};

using testutil::FaultyCalls;
using testutil::Sys;

class Flows : public uitest::CommandTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(m_dialogs.answers.empty()) << "a file dialog the test answered was never shown";
        FrameTest::TearDown();
    }

    // The boxes shown since the last call; each must belong to the main window.
    std::vector<Box> TakeBoxes()
    {
        std::vector<Box> boxes;
        for (const RecordedBox& b : m_dialogs.boxes) {
            // An EXPECT, so a box with the wrong parent is reported and the remaining boxes are
            // still collected.
            EXPECT_EQ(b.parent, m_pFrame) << b.text;
            boxes.push_back({b.text, b.caption, b.type, b.titleThen});
        }
        m_dialogs.boxes.clear();
        return boxes;
    }
    // Title() is read when the expectation is built, after the command has run. The comparison
    // therefore also says that the title has not changed since the box was shown.
    std::vector<Box> NothingToSave() const { return {{NOTHING_TO_SAVE, NOTICE_CAPTION, MB_OK, Title()}}; }

    // The index counts the file dialogs of the whole test, as TakeBoxes does not clear them: after
    // one open and one save, 0 is the open dialog and 1 the save dialog. A failed ASSERT leaves
    // this helper only, and the calling test goes on.
    void ExpectFileDialog(std::size_t index, bool open)
    {
        ASSERT_LT(index, m_dialogs.fileDialogs.size());
        const platform::FileDialogRequest& r = m_dialogs.fileDialogs[index];
        EXPECT_EQ(r.openFileDialog, open);
        EXPECT_EQ(r.defaultExt.str(), "XDF");
        EXPECT_EQ(r.fileName.str(), open ? "" : ".XDF");
        EXPECT_EQ(r.flags, open ? DWORD(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT) : DWORD(0x806));
        EXPECT_EQ(r.filter.str(), FILTER);
        EXPECT_EQ(r.parent, m_pFrame);
    }

    // Analyses a good image, to be the earlier copy of a later step.
    void AnalyseGood(const std::string& path)
    {
        // Afterwards the window holds a repaired copy of this image and shows its name. Lines and
        // boxes are drained, so the next step starts with empty records. The image must be an
        // intact version 2, or the ASSERT fails and the boxes stay undrained.
        Open(path);
        ASSERT_EQ(TakeLines(), AnalysisLines(IPL_V2_OK));
        TakeBoxes();
    }

    TempFolder m_folder;
    TempFolder m_out;  // where Save writes, so that every file left there is seen
};

// Every case of the shared table, opened and saved.
class EveryCase : public Flows, public testing::WithParamInterface<cases::IplCase> {};

TEST_P(EveryCase, OpenGivesTheVerdictAndSaveWritesTheRepairedImage)
{
    const cases::IplCase& c = GetParam();
    const std::string name = c.name + ".xdf";
    const std::string path = m_folder.Write(name, c.bytes);
    // Decides which half of the test applies. Without a repairable verdict the title has no name
    // and Save must answer with a box; otherwise Save must write the repaired bytes.
    const bool repairs = cases::Oracle(c.verdict).repairable;

    Open(path);
    ExpectFileDialog(0, true);
    EXPECT_EQ(TakeLines(), AnalysisLines(c.verdict));
    EXPECT_EQ(TakeBoxes(), AnalysisBoxes(c.verdict, BASE_TITLE));
    EXPECT_EQ(Title(), NO_NAME_TITLE + (repairs ? name : ""));

    if (!repairs) {
        Command(ID_MENU_SAVE);
        EXPECT_EQ(TakeBoxes(), NothingToSave());
        // Still the one dialog from opening: Save must refuse before it asks for a target.
        EXPECT_EQ(m_dialogs.fileDialogs.size(), 1u);
        EXPECT_TRUE(TakeLines().empty());
        EXPECT_TRUE(m_out.Names().empty());
        return;
    }
    Save(m_out / "out.xdf");
    ExpectFileDialog(1, false);
    EXPECT_EQ(ReadBytes(m_out / "out.xdf"), cases::Repaired(c.bytes, c.verdict));
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(m_out.Names(), std::vector<std::string>{"out.xdf"});
    EXPECT_EQ(ReadBytes(path), c.bytes) << "the analysed file is only read";
    EXPECT_EQ(Title(), NO_NAME_TITLE + name);
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SharedTable, EveryCase, testing::ValuesIn(cases::IplCases()),
                         [](const auto& info) { return info.param.name; });

// A file that cannot be opened changes nothing but a box, whichever way it came.
struct Unopenable {
    std::string name;
    bool dropped;
    // Applies to the open or drop alone. The earlier image and the path are made before the
    // switch, with the rights the test started with.
    bool unprivileged;
    std::function<std::string(const TempFolder&)> make;  // the path handed over
};

void PrintTo(const Unopenable& u, std::ostream* os) { *os << u.name; }

// A version-1 image at a path of PATH_MAX - 1 bytes, the longest a path can be.
std::string LongestPath(const TempFolder& folder)
{
    // Adds folders of 201 bytes, slash included, until at most 256 bytes remain, then fills the
    // rest with one name. With PATH_MAX 4096 and a start of 20 bytes, 19 folders bring the path to
    // 3839 and leave 256: a slash and a name of 255, the longest Linux allows, for 4095 in all. A
    // loop stopping any earlier could ask for a name that is too long.
    std::string path = folder.Path();
    while (PATH_MAX - 1 - path.size() > 256) {
        path += "/" + std::string(200, 'd');
        fs::create_directory(path);
    }
    path += "/" + std::string(PATH_MAX - 2 - path.size(), 'f');
    testutil::WriteBytes(path, Image('1', 1024));
    return path;
}

class CannotOpen : public Flows, public testing::WithParamInterface<Unopenable> {};

TEST_P(CannotOpen, ShowsOnlyTheBoxAndKeepsTheEarlierCopy)
{
    const Bytes good = Image('2', 4096);
    // Gives the window a copy to lose, so that the Save at the end can prove that the refused file
    // did not replace it.
    AnalyseGood(m_folder.Write("good.xdf", good));
    const std::string title = Title();
    const std::string path = GetParam().make(m_folder);

    {
        // The optional stays empty unless the case asks for the switch. Its block ends before the
        // checks, so the Save and the reading back run with the original rights. A skip returns
        // from the test, and the destructor still runs on the way out.
        std::optional<Unprivileged> user;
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

    Save(m_out / "out.xdf");
    EXPECT_EQ(ReadBytes(m_out / "out.xdf"), cases::Repaired(good, IPL_V2_OK));
    EXPECT_EQ(TakeLines(), SAVED);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CannotOpen,
    testing::Values(
        Unopenable{"missing", false, false, [](const TempFolder& f) { return f / "missing.xdf"; }},
        Unopenable{"folder_opened", false, false, [](const TempFolder& f) { return f.Folder("sub.xdf"); }},
        Unopenable{"folder_dropped", true, false, [](const TempFolder& f) { return f.Folder("sub.xdf"); }},
        Unopenable{"no_permission", false, true,
                   [](const TempFolder& f) {
                       // Others may pass through the folder, so nobody reaches the file, and the
                       // refusal comes from the file's own permissions, not from the folder's.
                       fs::permissions(f.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
                       const std::string path = f.Write("locked.xdf", Image('1', 1024));
                       fs::permissions(path, fs::perms::none);
                       return path;
                   }},
        // Cut to the buffer it would name an existing image.
        Unopenable{"dropped_path_longer_than_buffer", true, false,
                   [](const TempFolder& f) { return LongestPath(f) + "x"; }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Flows, DroppedPathOfTheLongestLengthIsAnalysed)
{
    const std::string path = LongestPath(m_folder);
    // Stops the test if the path is not exactly at the limit, because a shorter one would pass
    // without testing the boundary.
    ASSERT_EQ(path.size(), std::size_t(PATH_MAX - 1));
    Drop({path});
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_OK));
    EXPECT_EQ(Title(), NO_NAME_TITLE + fs::path(path).filename().string());
}

TEST_F(Flows, SaveBeforeAnyAnalysisAnswersNothingOpenedWithoutADialog)
{
    Command(ID_MENU_SAVE);
    EXPECT_EQ(TakeBoxes(), NothingToSave());
    EXPECT_TRUE(m_dialogs.fileDialogs.empty());
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(Flows, AfterAGoodImageAVersion3OrShortFileLeavesNothingToSave)
{
    const std::string good = m_folder.Write("good.xdf", Image('2', 4096));
    for (const auto& [name, bytes] : {std::pair{"v3.xdf", cases::With(Image('2', 4096), 1, 0x3C)},
                                      std::pair{"short.xdf", cases::Resized(cases::Header('1'), 35)}}) {
        SCOPED_TRACE(name);
        // Repeated for each file, since the one before it has already discarded the copy. Without
        // it the second round would start with nothing to save and prove nothing.
        AnalyseGood(good);
        Open(m_folder.Write(name, bytes));
        TakeLines();
        TakeBoxes();
        // The count grows with each round, so it is taken just before Save and compared with
        // itself instead of a fixed number.
        const std::size_t dialogs = m_dialogs.fileDialogs.size();
        Command(ID_MENU_SAVE);
        EXPECT_EQ(TakeBoxes(), NothingToSave());
        EXPECT_EQ(m_dialogs.fileDialogs.size(), dialogs);
    }
    EXPECT_TRUE(m_out.Names().empty());
}

TEST_F(Flows, CancellingEitherDialogDoesNothing)
{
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
    // The cancelled open, the open inside AnalyseGood and the cancelled save make three.
    EXPECT_EQ(m_dialogs.fileDialogs.size(), 3u);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Title(), title);
    EXPECT_TRUE(m_out.Names().empty());
}

// A load that fails leaves nothing to save, also when an earlier copy exists.
TEST_F(Flows, FailedLoadReportsAndLeavesNothingToSave)
{
    const std::string good = m_folder.Write("good.xdf", Image('2', 4096));
    const Bytes victim = Image('1', 4096);
    // Each way pairs a label with a function that opens victim.xdf under its own fault. Both must
    // end alike: a classified image, a load error and nothing to save.
    const std::vector<std::pair<std::string, std::function<void()>>> ways{
        {"cut below a header between classification and load",
         [&] {
             // Runs while the verdict box is up, which is after the classification and before the
             // load. The file is thus good when classified and only 20 bytes long when loaded.
             m_dialogs.duringBox = [&] { fs::resize_file(m_folder / "victim.xdf", 20); };
             Open(m_folder / "victim.xdf");
             m_dialogs.duringBox = nullptr;
         }},
        {"whole-image read comes back short",
         [&] {
             // The classification's read, then half the image, then an end of file.
             FaultyCalls calls;
             // The victim has 4096 bytes, so the second read stops at 2048 and the third, which
             // returns zero, looks like the end of the file.
             calls.Limit(Sys::read, 2048);
             calls.ReturnZero(Sys::read, 3);
             Open(m_folder / "victim.xdf");
         }},
    };
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        AnalyseGood(good);
        const std::string goodTitle = Title();
        // Written anew in every round, because the first way leaves the file cut to 20 bytes.
        m_folder.Write("victim.xdf", victim);
        open();
        EXPECT_EQ(TakeLines(), (LogLines{"", "IPLバージョン1 正常。", "", "  XDF読み込みエラー。"}));
        const std::string title = NO_NAME_TITLE + "victim.xdf";
        // The verdict box still shows the good image's title, the error box already the victim's
        // name. The new name stays in the title although the load failed.
        EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{cases::Oracle(IPL_V1_OK).box, NOTICE_CAPTION, MB_OK, goodTitle},
                                                 {"XDFを読み込めませんでした。", ERROR_CAPTION, MB_OK, title}}));
        EXPECT_EQ(Title(), title);
        Command(ID_MENU_SAVE);
        EXPECT_EQ(TakeBoxes(), NothingToSave());
    }
    EXPECT_TRUE(m_out.Names().empty());
}

// A header that could not be re-read would carry the digit 0: it is not saved.
TEST_F(Flows, FailedReReadDuringTheRepairLeavesNothingToSave)
{
    AnalyseGood(m_folder.Write("good.xdf", Image('2', 4096)));
    // The byte changed at offset 29 makes the verdict an altered version 1, so the image has to go
    // through the repair, where the third read happens.
    const std::string victim = m_folder.Write("victim.xdf", cases::With(Image('1', 4096), 29, 0x03));
    {
        // The classification's read and the whole image's go through; the re-read fails.
        FaultyCalls calls;
        calls.Fail(Sys::read, 3, EIO);
        Open(victim);
    }
    // This must also use up the box it checks, as the next TakeBoxes expects nothing but the
    // answer to Save.
    ExpectOneErrorReport(victim);
    // The verdict line stands alone: the guidance on saving must not appear when there is nothing
    // to save.
    EXPECT_EQ(TakeLines(), (LogLines{"", cases::Oracle(IPL_V1_ALTERED).line}));
    EXPECT_EQ(Title(), NO_NAME_TITLE + "victim.xdf");
    Command(ID_MENU_SAVE);
    EXPECT_EQ(TakeBoxes(), NothingToSave());
    EXPECT_TRUE(m_out.Names().empty());
}

TEST_F(Flows, SavingOverTheAnalysedFileReplacesIt)
{
    const Bytes altered = cases::With(Image('1', 8192), 29, 0x03);
    const std::string path = m_folder.Write("game.xdf", altered);
    Open(path);
    TakeLines();
    Save(path);
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_EQ(ReadBytes(path), cases::Repaired(altered, IPL_V1_ALTERED));
    // The temporary file of the save would be beside the target, so a single name shows that none
    // was left.
    EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"game.xdf"});

    // What is on disk now is the repaired image.
    Open(path);
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_OK));
}

TEST_F(Flows, SavingTwiceWritesTwoIdenticalFilesAndFourLines)
{
    // The size is no multiple of 1024, so a save that rounded the length would show. The changed
    // bytes at 0 and 1 make the verdict an altered version 2.
    const Bytes image = cases::With(cases::With(Image('2', 5000), 0, 0xE9), 1, 0x1C);
    Open(m_folder.Write("game.xdf", image));
    TakeLines();
    Save(m_out / "one.xdf");
    // The first Save must not use up or change the copy in memory. The lines are not drained
    // between the two, hence four of them.
    Save(m_out / "two.xdf");
    EXPECT_EQ(TakeLines(), (LogLines{"", "保存終了。", "", "保存終了。"}));
    EXPECT_EQ(ReadBytes(m_out / "one.xdf"), cases::Repaired(image, IPL_V2_ALTERED));
    EXPECT_EQ(ReadBytes(m_out / "two.xdf"), cases::Repaired(image, IPL_V2_ALTERED));
    EXPECT_EQ(m_out.Names(), (std::vector<std::string>{"one.xdf", "two.xdf"}));
}

// The temporary file beside the target must fit where the target fits.
TEST_F(Flows, SavesUnderTheLongestNameAndTheLongestPath)
{
    const Bytes image = Image('1', 4096);
    Open(m_folder.Write("game.xdf", image));
    TakeLines();
    TakeBoxes();
    // A temporary name made by adding a suffix to the target would break the limit in both cases:
    // the first has a name of NAME_MAX bytes, the second a path of PATH_MAX - 1. LongestPath
    // already puts a file of 1024 bytes there, so the first Save creates its target and the second
    // replaces one.
    const std::vector<std::string> targets{m_out / std::string(NAME_MAX, 'n'), LongestPath(m_out)};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target.size());
        Save(target);
        EXPECT_TRUE(TakeBoxes().empty());
        EXPECT_EQ(TakeLines(), SAVED);
        EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V1_OK));
    }
    std::vector<std::string> sorted = targets;
    std::sort(sorted.begin(), sorted.end());
    // Looks below the folder too, since the longest path ends many folders down and a leftover
    // there would not be among the names at the top.
    EXPECT_EQ(m_out.FilesUnder(), sorted);
}

TEST_F(Flows, ThreeDroppedFilesAnalyseTheFirstOnly)
{
    const Bytes first = cases::With(Image('1', 3000), 20, 0x09);
    // The three files have different verdicts, so the lines and the title tell which one was
    // analysed. An altered image shows no box, which is why none is expected.
    Drop({m_folder.Write("first.xdf", first), m_folder.Write("second.xdf", Image('2', 3000)),
          m_folder.Write("third.xdf", cases::With(Image('1', 3000), 1, 0x3C))});
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_ALTERED));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Title(), NO_NAME_TITLE + "first.xdf");
    Save(m_out / "out.xdf");
    EXPECT_EQ(ReadBytes(m_out / "out.xdf"), cases::Repaired(first, IPL_V1_ALTERED));
}

// A write that fails on the way never touches the target and leaves no
// temporary file; the program goes on and the next Save succeeds.
struct SaveFailure {
    std::string name;
    // Receives the Save as a function, so that each case can set its fault up before the call and
    // take it away after.
    std::function<void(const std::function<void()>&)> around;  // runs the Save under the fault
};

void PrintTo(const SaveFailure& f, std::ostream* os) { *os << f.name; }

// Runs the Save with the nth call of sys failing, every write moving at most limit bytes.
std::function<void(const std::function<void()>&)> Injected(Sys sys, int nth, int error, std::size_t limit = 0)
{
    // Captures by value, because the function runs long after Injected has returned. The faults
    // last only as long as calls, so the test's second Save meets none. A limit of 0 must leave
    // writes whole: the fsync and rename cases pass it and have to get through their writes first.
    return [=](const std::function<void()>& save) {
        FaultyCalls calls;
        calls.Fail(sys, nth, error);
        calls.Limit(Sys::write, limit);
        save();
    };
}

class FailingSave : public Flows, public testing::WithParamInterface<SaveFailure> {};

TEST_P(FailingSave, LeavesTheTargetAsItWasAndNoTemporaryFile)
{
    // 65536 bytes in writes of at most 16384 take four calls. Failing the third means that 32768
    // bytes are already written when the disk is full, so there is a partial temporary file to
    // remove.
    const Bytes image = Image('2', 65536);
    Open(m_folder.Write("game.xdf", image));
    TakeLines();
    TakeBoxes();
    // Differs from the image in length and content, so even a partly overwritten target would
    // show.
    const Bytes before(1000, 0x11);
    const std::string target = m_out.Write("target.xdf", before);

    GetParam().around([&] { Save(target); });
    ExpectOneErrorReport(target);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(ReadBytes(target), before);
    EXPECT_EQ(m_out.Names(), std::vector<std::string>{"target.xdf"});

    // The same target without the fault: the failed attempt must have kept the copy in memory.
    Save(target);
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V2_OK));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingSave,
    testing::Values(SaveFailure{"disk_full_part_way", Injected(Sys::write, 3, ENOSPC, 16384)},
                    SaveFailure{"write_io_error", Injected(Sys::write, 1, EIO)},
                    SaveFailure{"flush_io_error", Injected(Sys::fsync, 1, EIO)},
                    SaveFailure{"rename_no_space", Injected(Sys::rename, 1, ENOSPC)},
                    SaveFailure{"rename_folder_gone", Injected(Sys::rename, 1, ENOENT)},
                    SaveFailure{"file_size_limit",
                                [](const std::function<void()>& save) {
                                    // Only the soft limit is lowered, so an ordinary user can
                                    // raise it again. The image is larger than 4096 bytes and the
                                    // write past the limit fails, provided that SIGXFSZ is ignored
                                    // or handled; by default that signal ends the process.
                                    rlimit saved{};
                                    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
                                    rlimit limited = saved;
                                    limited.rlim_cur = 4096;
                                    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
                                    save();
                                    // Must be restored before the test goes on, as its second Save
                                    // writes the full 65536 bytes.
                                    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
                                }}),
    [](const auto& info) { return info.param.name; });

// Targets that cannot be written get the box, and nothing changes on disk.
struct Unwritable {
    std::string name;
    bool unprivileged;
    std::function<std::string(const TempFolder&)> make;  // the target chosen
};

void PrintTo(const Unwritable& u, std::ostream* os) { *os << u.name; }

class CannotCreateOutput : public Flows, public testing::WithParamInterface<Unwritable> {};

TEST_P(CannotCreateOutput, GetsTheBoxAndLeavesTheFolderAsItWas)
{
    Open(m_folder.Write("game.xdf", Image('1', 4096)));
    TakeLines();
    TakeBoxes();
    const std::string target = GetParam().make(m_out);
    // Both lists are taken after make has run, so they include what the case itself put there, and
    // any difference later comes from the Save.
    const std::vector<std::string> names = m_out.Names();
    const std::vector<std::string> files = m_out.FilesUnder();
    // Gives no bytes for a target that is a folder or does not exist, so the same comparison
    // before and after serves all cases.
    const auto contents = [&target] { return fs::is_regular_file(target) ? ReadBytes(target) : Bytes{}; };
    const Bytes before = contents();
    const std::string title = Title();
    {
        std::optional<Unprivileged> user;
        if (GetParam().unprivileged && !user.emplace().Ok())
            GTEST_SKIP() << "running as root and cannot become an unprivileged user to be refused";
        Save(target);
    }
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{CANNOT_CREATE_OUTPUT, ERROR_CAPTION, MB_OK, title}}));
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(m_out.Names(), names);
    EXPECT_EQ(contents(), before);
    // Names shows only the top of the folder; this also finds a file left inside the protected
    // folder.
    EXPECT_EQ(m_out.FilesUnder(), files);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CannotCreateOutput,
    testing::Values(Unwritable{"read_only_file", false,
                               [](const TempFolder& f) {
                                   const std::string path = f.Write("read-only.xdf", Bytes(100, 0x22));
                                   // This case runs without a switch of user. Root may write a
                                   // read-only file, and replacing one by a rename needs rights on
                                   // the folder only, so the refusal has to come from looking at
                                   // the file's permissions.
                                   fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                                                             fs::perms::others_read);
                                   return path;
                               }},
                    Unwritable{"folder", false, [](const TempFolder& f) { return f.Folder("folder.xdf"); }},
                    Unwritable{"protected_folder", true,
                               [](const TempFolder& f) {
                                   // Lets nobody pass through the outer folder, so that the
                                   // refusal comes from the inner one, which may be read and
                                   // entered but not written.
                                   fs::permissions(f.Path(), fs::perms::owner_all | fs::perms::group_exec |
                                                                 fs::perms::others_exec);
                                   const std::string folder = f.Folder("locked");
                                   fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                                               fs::perms::group_read | fs::perms::group_exec |
                                                               fs::perms::others_read | fs::perms::others_exec);
                                   return folder + "/new.xdf";
                               }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Flows, ReplacedFileKeepsItsPermissions)
{
    const Bytes image = Image('2', 4096);
    Open(m_folder.Write("game.xdf", image));
    TakeLines();
    using fs::perms;
    // In octal 0600, 0626 and 0750. The second has write bits that a usual umask of 022 would take
    // away, leaving 0604, so a mode merely passed when the new file is created would not survive.
    for (const perms mode : {perms::owner_read | perms::owner_write,
                             perms::owner_read | perms::owner_write | perms::group_write | perms::others_read |
                                 perms::others_write,
                             perms::owner_all | perms::group_read | perms::group_exec}) {
        const std::string target = m_out.Write("target.xdf", Bytes(10, 0x33));
        fs::permissions(target, mode);
        Save(target);
        EXPECT_EQ(TakeLines(), SAVED);
        EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V2_OK));
        EXPECT_EQ(fs::status(target).permissions(), mode);
        EXPECT_EQ(m_out.Names(), std::vector<std::string>{"target.xdf"});
    }
}

// A drop from a file manager: a uri-list whose first name is not UTF-8.
TEST_F(Flows, RealDropOfFileUrlsAnalysesTheFirstEvenWithANameThatIsNotUtf8)
{
    // The byte 0x82 cannot begin a character in UTF-8, so a path that went through a Unicode
    // string on its way would no longer name this file.
    const std::string rawName = "\x82\xA0\x82\xA2.xdf";  // "あい" in Shift_JIS
    const Bytes image = Image('2', 4096);
    const std::string first = m_folder.Write(rawName, image);
    const std::string second = m_folder.Write("second.xdf", cases::With(Image('1', 4096), 1, 0x3C));
    QMimeData mime;
    // Each byte outside the unreserved set becomes a percent escape, so 0x82 travels as %82; the
    // slashes are exempt to keep the path readable as a URL. Each entry ends with CR LF, as a
    // uri-list requires.
    mime.setData("text/uri-list", "file://" + QByteArray::fromStdString(first).toPercentEncoding("/") + "\r\n" +
                                      "file://" + QByteArray::fromStdString(second).toPercentEncoding("/") + "\r\n");

    QWidget* client = m_pFrame->GetHost()->Client();
    const QPoint at = client->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the answer can be checked at once. In
    // real use a drop follows only if the enter was accepted, hence the ASSERT.
    QCoreApplication::sendEvent(client, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &drop);
    EXPECT_TRUE(drop.isAccepted());

    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V2_OK));
    // The title is text, so the invalid bytes appear there as replacement characters, while
    // opening and saving must use the raw bytes.
    EXPECT_EQ(Title(), NO_NAME_TITLE + QString::fromUtf8(rawName.c_str()).toStdString());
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
    // The observer and duringBox hold references to locals of this test, so both are cleared right
    // after the open.
    platform::SetTextOutObserver([&](int, int, std::string_view text) {
        if (inBox && text == verdictLine)
            ++verdictPaintsDuringBox;
    });
    m_dialogs.duringBox = [&] {
        // True only while the events are processed inside the box, so paints of the verdict line
        // before or after it do not count.
        inBox = true;
        ProcessEvents();
        inBox = false;
    };
    Open(path);
    platform::SetTextOutObserver(nullptr);
    m_dialogs.duringBox = nullptr;
    EXPECT_GT(verdictPaintsDuringBox, 0);
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_OK));

    Save(m_out / "large.xdf");
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_TRUE(ReadBytes(m_out / "large.xdf") == cases::Repaired(image, IPL_V1_OK));
}

}  // namespace

namespace {

// An error while the boot sector is read leaves everything of the last analysis in place.
TEST_F(Flows, ReadErrorWhileClassifyingKeepsTheEarlierCopy)
{
    const Bytes good = Image('2', 4096);
    AnalyseGood(m_folder.Write("good.xdf", good));
    const std::string goodTitle = Title();
    const std::string victim = m_folder.Write("victim.xdf", Image('1', 4096));
    {
        FaultyCalls calls;
        // The first read is the one that classifies. Failing there comes before any change, so the
        // title and the copy stay, unlike a failure at the third read, which leaves nothing to
        // save.
        calls.Fail(Sys::read, 1, EIO);
        Open(victim);
    }
    ExpectOneErrorReport(victim);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(Title(), goodTitle);
    Save(m_out / "copy.XDF");
    EXPECT_EQ(ReadBytes(m_out / "copy.XDF"), cases::Repaired(good, IPL_V2_OK));
}

#if !defined(__SANITIZE_ADDRESS__)
// Without memory for the repaired copy the image cannot be saved: it is
// reported as a failed load. The address space is limited so that the image
// fits once but not twice.
TEST_F(Flows, NoMemoryForTheCopyIsAFailedLoad)
{
    constexpr std::size_t IMAGE = 256u << 20;
    const std::string path = m_folder / "big.xdf";
    // Only the header is written; resize_file extends the file with zeros, so an image of 256 MiB
    // needs neither a buffer in this process nor the time to write it.
    testutil::WriteBytes(path, cases::Header('1'));
    fs::resize_file(path, IMAGE);

    long pages = 0;
    // The first field of statm is the size of the process's address space in pages, which times
    // the page size gives bytes. It is read just before the limit is set, so that the limit fits
    // the current use.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    // Room for 384 MiB more: the image takes 256, and the 128 left over serve small allocations
    // but not a second copy of 256. The hard limit is unchanged, so the old soft limit can be set
    // again.
    const rlimit limited{used + IMAGE + (128u << 20), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    Open(path);
    ::setrlimit(RLIMIT_AS, &saved);

    EXPECT_EQ(TakeLines(), (LogLines{"", "IPLバージョン1 正常。", "", "  XDF読み込みエラー。"}));
    const std::vector<Box> boxes = TakeBoxes();
    // The first box is the verdict and the second the failed load. The ASSERT protects the index
    // below.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], (Box{"XDFを読み込めませんでした。", ERROR_CAPTION, MB_OK, NO_NAME_TITLE + "big.xdf"}));
    Command(ID_MENU_SAVE);
    EXPECT_EQ(TakeBoxes(), NothingToSave());
}
#endif

}  // namespace
