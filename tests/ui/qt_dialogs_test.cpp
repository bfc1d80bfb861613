// Qt's side of the dialog seam: the real message box and file dialogs,
// answered by a timer while they run modal.
#include "frame_fixture.h"

#include "qt/window_host.h"
#include "test_support.h"
#include "texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// The dialog that runs modal now, if any: the visible modal dialog shown last.
QWidget* ModalDialog()
{
    if (QWidget* active = QApplication::activeModalWidget())
        return active;
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(widget) && widget->isVisible() && widget->isModal())
            found = widget;
    return found;
}

// Runs check on the modal dialog once it is up, then lets the test go on.
void WhenModal(std::function<void(QWidget*)> check, int attempts = 3000)
{
    QTimer::singleShot(10, [check, attempts] {
        if (QWidget* modal = ModalDialog())
            check(modal);
        else if (attempts > 0)
            WhenModal(check, attempts - 1);
        else
            ADD_FAILURE() << "no modal dialog came up";
    });
}

class QtDialogs : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        platform::SetDialogHost(nullptr);  // the real dialogs, not the scripted ones
    }
    void TearDown() override
    {
        platform::SetDialogHost(&m_dialogs);
        FrameTest::TearDown();
    }
    testutil::TempDir m_temp;
    const std::filesystem::path m_folder{m_temp.Path()};
};

TEST_F(QtDialogs, MessageBoxIsModalOwnedByTheWindowWithoutIconAndTheWindowKeepsPainting)
{
    int paintsDuringBox = -1;
    std::string text, caption;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QWidget* parent = nullptr;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text().toStdString();
        caption = box->windowTitle().toStdString();
        icon = box->icon();
        parent = box->parentWidget();
        int paints = 0;
        platform::SetTextOutObserver([&paints](int, int, std::string_view) { ++paints; });
        m_pFrame->AppendLine("while the box is up");
        QApplication::processEvents();
        platform::SetTextOutObserver(nullptr);
        paintsDuringBox = paints;
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(m_pFrame->MessageBox(text::NOTHING_TO_SAVE, text::CAPTION_MESSAGE, MB_OK), IDOK);
    EXPECT_EQ(text, text::NOTHING_TO_SAVE);
    EXPECT_EQ(caption, text::CAPTION_MESSAGE);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(parent, m_pFrame->GetHost()->TopLevel());
    EXPECT_GT(paintsDuringBox, 0);
}

TEST_F(QtDialogs, TheGenericReportHasAStopIcon)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    m_pFrame->MessageBox("x", "kestrin", MB_OK | MB_ICONSTOP);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(QtDialogs, OpenDialogShowsBothFiltersAcceptsMissingNamesAndAddsTheExtension)
{
    QStringList labels;
    QStringList shown;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->defaultSuffix(), "XDF");
        if (auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo"))
            for (int i = 0; i < combo->count(); ++i)
                labels << combo->itemText(i);
        shown = dialog->nameFilters();
        dialog->setDirectory(QString::fromStdString(m_folder.string()));
        // Typed into the name field: selectFile leaves the field alone while it
        // has the focus, and the dialog would then open the folder, not close.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name) {
            ADD_FAILURE() << "no name field";
            dialog->reject();
            return;
        }
        name->setFocus();
        name->setText("game");
        static_cast<QDialog*>(dialog)->accept();
    });
    CFileDialog dialog(TRUE, text::DEFAULT_EXT, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, text::FILE_FILTER,
                       m_pFrame);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName().str(), (m_folder / "game.XDF").string());
    EXPECT_EQ(labels, (QStringList{"XDFイメージ・ファイル(*.XDF)", "すべてのファイル (*.*)"}));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith("(*)")) << shown[1].toStdString();  // every file, also without a dot
}

TEST_F(QtDialogs, CancelledDialogGivesNoPath)
{
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    CFileDialog dialog(TRUE, text::DEFAULT_EXT, "", 0, text::FILE_FILTER, m_pFrame);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.GetPathName().IsEmpty());
}

TEST_F(QtDialogs, SaveDialogStartsWithTheInitialNameAndRefusesAMissingFolder)
{
    QString initialName;
    int attempts = 0;
    std::function<void(QWidget*)> answer = [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {  // the missing folder is refused
            box->button(QMessageBox::Ok)->click();
            WhenModal(answer);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        if (attempts == 0)
            initialName = name->text();
        // Typed as a user types it: a name without extension, first in a folder that does not exist.
        if (++attempts == 1) {
            name->setText(QString::fromStdString((m_folder / "missing" / "out").string()));
            WhenModal(answer);
        } else {
            name->setText(QString::fromStdString((m_folder / "out").string()));
        }
        static_cast<QDialog*>(dialog)->accept();
    };
    WhenModal(answer);
    CFileDialog dialog(FALSE, text::DEFAULT_EXT, text::SAVE_INITIAL_NAME,
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, text::FILE_FILTER, m_pFrame);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(initialName, ".XDF");
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(dialog.GetPathName().str(), (m_folder / "out.XDF").string());
}

// Qt lists only names it can decode. A name that is not UTF-8 must never
// come back as the path of another file, the one its lossy decoding names.
TEST_F(QtDialogs, OpenDialogNeverAnswersWithThePathOfAnotherFile)
{
    const std::string undecodable = "\x82\xA0.xdf";  // "あ" in Shift_JIS
    const std::string twin = "\xEF\xBF\xBD\xEF\xBF\xBD.xdf";  // the same name decoded with replacement characters
    for (const std::string& name : {undecodable, twin})
        std::ofstream(m_folder / name) << name;
    QStringList listed;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* model = modal->findChild<QFileSystemModel*>();
        if (!dialog || !model) {
            ADD_FAILURE() << "not an open dialog with a file system model";
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        const QString folder = QString::fromStdString(m_folder.string());
        dialog->setDirectory(folder);
        QElapsedTimer waited;
        waited.start();
        while (model->rowCount(model->index(folder)) == 0 && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        const QModelIndex root = model->index(folder);
        for (int row = 0; row < model->rowCount(root); ++row)
            listed << model->fileName(model->index(row, 0, root));
        if (listed.isEmpty()) {
            static_cast<QDialog*>(dialog)->reject();
            return;
        }
        // Picked as a user picks it: the name the list shows goes into the name field.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(listed.first());
        static_cast<QDialog*>(dialog)->accept();
    });
    CFileDialog dialog(TRUE, text::DEFAULT_EXT, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, text::FILE_FILTER,
                       m_pFrame);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(listed, QStringList{QString::fromStdString(twin)});
    EXPECT_EQ(dialog.GetPathName().str(), (m_folder / twin).string());
}

}  // namespace
