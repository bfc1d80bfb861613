// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Qt's side of the dialog seam: the real message box and file dialogs,
// answered by a timer while they run modal.
#include "frame_fixture.h"

#include "qt/desktop_setup.h"
#include "qt/window_host.h"
#include "test_support.h"
#include "texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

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

// Text and caption as they stand: no markup, no mnemonic, no modified
// marker; bytes that are not UTF-8 as replacement characters.
TEST_F(QtDialogs, BoxesShowTheirTextAndCaptionAsTheyStand)
{
    for (const std::string text : {"a[*]b.xdf", "[*][*]x[*]", "&Save &&", "<b>bold</b> <u>under</u>", "two\nlines",
                                   "a\tb", "not \xff\xfe UTF-8 \xe3\x81"}) {
        QString shownText, shownCaption, labelText;
        Qt::TextFormat format = Qt::AutoText;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            format = box->textFormat();
            shownCaption = box->windowHandle() ? box->windowHandle()->title() : QString();
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
                labelText = label->text();
            box->button(QMessageBox::Ok)->click();
        });
        m_pFrame->MessageBox(text.c_str(), text.c_str(), MB_OK);
        const QString expected = QString::fromUtf8(text.c_str());
        EXPECT_EQ(shownText, expected) << text;
        EXPECT_EQ(labelText, expected) << text;
        EXPECT_EQ(format, Qt::PlainText) << text;
        EXPECT_EQ(shownCaption, expected) << text;
    }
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
    // Every case of the extension, for the dialogs that match case-sensitively.
    EXPECT_EQ(shown[0], "XDFイメージ・ファイル(*.XDF)(*.XDF *.XDf *.XdF *.Xdf *.xDF *.xDf *.xdF *.xdf)");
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

// Answers the modal dialogs that come up, one step each, in order. A step
// waits for a modal dialog other than the one answered before it.
void Script(std::vector<std::function<void(QWidget*)>> steps, QPointer<QWidget> answered = nullptr,
            int attempts = 3000)
{
    if (steps.empty())
        return;
    QTimer::singleShot(10, [steps, answered, attempts]() mutable {
        QWidget* modal = ModalDialog();
        if (!modal || modal == answered) {
            if (attempts > 0)
                Script(std::move(steps), answered, attempts - 1);
            else
                ADD_FAILURE() << "no modal dialog came up";
            return;
        }
        const auto step = steps.front();
        steps.erase(steps.begin());
        Script(std::move(steps), modal);
        step(modal);
    });
}

// Types name into the widget dialog's name field in folder and confirms.
void TypeName(QWidget* modal, const std::filesystem::path& folder, const QString& name)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    auto* field = modal->findChild<QLineEdit*>("fileNameEdit");
    if (!dialog || !field) {
        ADD_FAILURE() << "not a file dialog with a name field";
        static_cast<QDialog*>(modal)->reject();
        return;
    }
    dialog->setDirectory(QString::fromStdString(folder.string()));
    // A file picked in the list would win over the name typed; typing with the
    // focus unpicks it, which the offscreen platform may not give in time.
    if (auto* list = modal->findChild<QAbstractItemView*>("listView"))
        list->clearSelection();
    field->setFocus();
    field->setText(name);
    static_cast<QDialog*>(dialog)->accept();
}

class OverwriteQuestion : public QtDialogs {
protected:
    int Save(CString& path)
    {
        CFileDialog dialog(FALSE, text::DEFAULT_EXT, text::SAVE_INITIAL_NAME,
                           OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, text::FILE_FILTER, m_pFrame);
        const int result = dialog.DoModal();
        path = dialog.GetPathName();
        return result;
    }
    // Reads the question and answers it.
    std::function<void(QWidget*)> Answer(QMessageBox::StandardButton button)
    {
        return [this, button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                ADD_FAILURE() << "expected the question, got " << modal->metaObject()->className();
                static_cast<QDialog*>(modal)->reject();
                return;
            }
            m_questions.push_back(box->text());
            m_defaults.push_back(box->defaultButton() == box->button(QMessageBox::No));
            box->button(button)->click();
        };
    }
    std::function<void(QWidget*)> Type(const QString& name)
    {
        return [this, name](QWidget* modal) { TypeName(modal, m_folder, name); };
    }
    std::function<void(QWidget*)> CancelSeeingTheName()
    {
        return [this](QWidget* modal) {
            if (auto* field = modal->findChild<QLineEdit*>("fileNameEdit"))
                m_shownNames.push_back(field->text());
            static_cast<QDialog*>(modal)->reject();
        };
    }
    static QString Question(const QString& name)
    {
        return QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?").arg(name);
    }

    std::vector<QString> m_questions;
    std::vector<bool> m_defaults;  // whether No was the default
    std::vector<QString> m_shownNames;
};

// The extension is added before the question, so the name that is written is
// the one asked about, once; declining goes back to the dialog at that name.
TEST_F(OverwriteQuestion, IsAskedOnceForTheNameWrittenAndDecliningGoesBackToTheDialog)
{
    std::ofstream(m_folder / "keep.XDF") << "keep";
    CString path;

    Script({Type("keep"), Answer(QMessageBox::No), CancelSeeingTheName()});
    EXPECT_EQ(Save(path), IDCANCEL);
    EXPECT_EQ(m_questions, std::vector<QString>{Question("keep.XDF")});
    EXPECT_EQ(m_defaults, std::vector<bool>{true});
    EXPECT_EQ(m_shownNames, std::vector<QString>{"keep.XDF"});

    m_questions.clear();
    Script({Type("keep.XDF"), Answer(QMessageBox::Yes)});
    EXPECT_EQ(Save(path), IDOK);
    EXPECT_EQ(path.str(), (m_folder / "keep.XDF").string());
    EXPECT_EQ(m_questions, std::vector<QString>{Question("keep.XDF")});

    m_questions.clear();
    Script({Type("keep"), Answer(QMessageBox::No), Type("other")});
    EXPECT_EQ(Save(path), IDOK);
    EXPECT_EQ(path.str(), (m_folder / "other.XDF").string());
    EXPECT_EQ(m_questions.size(), 1u);
}

// Qt's own texts come in the user's language: the dialogs' and the question's.
TEST_F(OverwriteQuestion, IsInTheUsersLanguage)
{
    ASSERT_TRUE(platform::LoadQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
    const QString japanese = Question("keep.XDF");
    QString title;
    std::ofstream(m_folder / "keep.XDF") << "keep";
    Script({[&](QWidget* modal) {
                title = modal->windowTitle();
                TypeName(modal, m_folder, "keep");
            },
            Answer(QMessageBox::No), CancelSeeingTheName()});
    CString path;
    EXPECT_EQ(Save(path), IDCANCEL);
    EXPECT_FALSE(platform::LoadQtTranslations(QLocale(QLocale::C)));

    EXPECT_EQ(m_questions, std::vector<QString>{japanese});
    EXPECT_NE(japanese, Question("keep.XDF"));
    EXPECT_TRUE(japanese.contains("keep.XDF"));
    EXPECT_EQ(title, QString::fromUtf8("名前を付けて保存"));
}

// A name that is not UTF-8, as "ゲーム.XDF" in Shift_JIS, and as dialogs give
// it back: a replacement character for each byte that is not UTF-8 (GTK's),
// or one for a run of them.
const std::string g_shiftJisName = "\x83\x51\x81\x5B\x83\x80.XDF";
const QString g_shownPerByte = QString::fromUtf8("\uFFFDQ\uFFFD[\uFFFD\uFFFD.XDF");
const QString g_shownPerRun = QString::fromUtf8("\uFFFDQ\uFFFD[\uFFFD.XDF");

// Typed without extension, a name finds the extension in any case; a name
// a dialog gave back without its own bytes opens the one file shown so.
TEST_F(QtDialogs, OpenFindsTheFileOfTheNameAsTypedOrAsShown)
{
    struct Case {
        std::vector<std::string> files;
        QString typed;
        std::string opened;
    };
    const Case cases[] = {
        {{"lower.xdf"}, "lower", "lower.xdf"},
        {{"both.xdf", "both.XDF", "both.Xdf"}, "both", "both.XDF"},
        {{"two.xdf", "two.Xdf"}, "two", "two.Xdf"},
        {{"plain"}, "plain", "plain"},
        {{"plain", "plain.xdf"}, "plain", "plain.xdf"},
        {{}, "missing", "missing.XDF"},
        {{g_shiftJisName, "other.XDF"}, g_shownPerByte, g_shiftJisName},
        {{g_shiftJisName}, g_shownPerRun, g_shiftJisName},
        {{g_shiftJisName, "other.XDF"}, g_shownPerByte.chopped(4), g_shiftJisName},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::filesystem::path folder = m_folder / std::to_string(index++);
        std::filesystem::create_directory(folder);
        for (const std::string& file : c.files)
            std::ofstream(folder / file) << file;
        Script({[&](QWidget* modal) { TypeName(modal, folder, c.typed); }});
        CFileDialog dialog(TRUE, text::DEFAULT_EXT, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, text::FILE_FILTER,
                           m_pFrame);
        ASSERT_EQ(dialog.DoModal(), IDOK) << c.typed.toStdString();
        EXPECT_EQ(dialog.GetPathName().str(), (folder / c.opened).string()) << c.typed.toStdString();
    }
}

// Two names shown alike: the dialog says so and comes back, rather than guess.
TEST_F(QtDialogs, ANameShownForTwoFilesIsRefusedWithAnExplanation)
{
    ASSERT_TRUE(platform::LoadQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
    for (const std::string name : {"\x82\xA0.xdf", "\x82\xA2.xdf"})  // "あ" and "い" in Shift_JIS
        std::ofstream(m_folder / name) << name;
    const QString shown = QString::fromUtf8("\uFFFD\uFFFD.xdf");
    QString said;
    Script({[&](QWidget* modal) { TypeName(modal, m_folder, shown); },
            [&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    said = box->text();
                static_cast<QDialog*>(modal)->reject();
            },
            [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    CFileDialog dialog(TRUE, text::DEFAULT_EXT, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, text::FILE_FILTER,
                       m_pFrame);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    platform::LoadQtTranslations(QLocale(QLocale::C));
    EXPECT_TRUE(said.startsWith("More than one file in the folder is shown as \"" + shown + "\""))
        << said.toStdString();
}

// The layer's own boxes speak the session's language, as Qt's texts do.
TEST_F(QtDialogs, TheMissingFolderBoxSpeaksTheSessionsLanguage)
{
    struct Case {
        QLocale locale;
        QString said;
    };
    const QString missing = QString::fromStdString((m_folder / "missing").string());
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "The folder \"" + missing + "\" was not found."},
        {QLocale(QLocale::Japanese, QLocale::Japan), "フォルダー「" + missing + "」が見つかりません。"},
    };
    for (const Case& c : cases) {
        platform::LoadQtTranslations(c.locale);
        QString said;
        Script({[&](QWidget* modal) { TypeName(modal, m_folder, missing + "/out"); },
                [&](QWidget* modal) {
                    if (auto* box = qobject_cast<QMessageBox*>(modal))
                        said = box->text();
                    static_cast<QDialog*>(modal)->reject();
                },
                [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
        CFileDialog dialog(FALSE, text::DEFAULT_EXT, text::SAVE_INITIAL_NAME,
                           OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, text::FILE_FILTER, m_pFrame);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(said, c.said);
    }
    platform::LoadQtTranslations(QLocale(QLocale::C));
}

// A name ending in the proposed extension twice is that name with it once,
// and a name given back without its own bytes is the file shown so: either
// is asked about once, for the file that is then written.
TEST_F(OverwriteQuestion, IsAskedForTheFileMeantByADoubledExtensionOrANameAsShown)
{
    struct Case {
        QString typed;
        std::string written;
        QString asked;
    };
    const Case cases[] = {
        {"keep.XDF.XDF", "keep.XDF", "keep.XDF"},
        {"low.xdf.XDF", "low.xdf", "low.xdf"},
        {g_shownPerByte, g_shiftJisName, g_shownPerByte},
        {g_shownPerRun, g_shiftJisName, g_shownPerByte},
    };
    for (const std::string& file : {std::string("keep.XDF"), std::string("low.xdf"), g_shiftJisName})
        std::ofstream(m_folder / file) << "keep";
    for (const Case& c : cases) {
        m_questions.clear();
        CString path;
        Script({Type(c.typed), Answer(QMessageBox::Yes)});
        EXPECT_EQ(Save(path), IDOK) << c.typed.toStdString();
        EXPECT_EQ(path.str(), (m_folder / c.written).string()) << c.typed.toStdString();
        EXPECT_EQ(m_questions, std::vector<QString>{Question(c.asked)}) << c.typed.toStdString();
    }
}

// What the list of Qt's own dialog shows in its folder, once it shows want.
QStringList ListedOnceShowing(QAbstractItemView& view, const QString& want)
{
    QStringList rows;
    QElapsedTimer waited;
    waited.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        rows.clear();
        for (int row = 0; row < view.model()->rowCount(view.rootIndex()); ++row)
            rows << view.model()->index(row, 0, view.rootIndex()).data().toString();
    } while (!rows.contains(want) && waited.elapsed() < 5000);
    return rows;
}

// A name that is not UTF-8 is listed as the dialogs show it, only under the
// filter it matches, and the row chosen in the list with the keyboard or the
// mouse is that very file, also where two files are shown alike.
TEST_F(QtDialogs, ANameThatIsNotUtf8IsListedAndChosenInTheListByItsOwnBytes)
{
    enum class Choice { EndAndEnter, EndSortedAndEnter, DoubleClick, ClickAndSave };
    const std::string first = "\x82\xA0.xdf", second = "\x82\xA2.xdf";  // "あ" and "い" in Shift_JIS, shown alike
    for (const std::string& file : {g_shiftJisName, std::string("other.XDF"), first, second,
                                    std::string("\x83\x51.txt")})
        std::ofstream(m_folder / file) << "keep";
    const QString twice = QString::fromUtf8("\uFFFD\uFFFD.xdf");
    struct Case {
        Choice choice;
        QString shown;
        int nth;  // of the rows shown so
    };
    const Case cases[] = {{Choice::EndAndEnter, twice, 1},          {Choice::EndSortedAndEnter, g_shownPerByte, 0},
                          {Choice::DoubleClick, g_shownPerByte, 0},
                          {Choice::DoubleClick, twice, 0},  {Choice::DoubleClick, twice, 1},
                          {Choice::ClickAndSave, twice, 0}, {Choice::ClickAndSave, g_shownPerByte, 0}};
    std::map<int, std::set<std::string>> byRow;  // the files chosen by each row shown alike
    for (const Case& c : cases) {
        QStringList listed;
        QString asked;
        std::vector<std::function<void(QWidget*)>> steps{[&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QAbstractItemView* view = nullptr;  // the list or the detailed list, as the dialog shows it
            for (auto* shown : modal->findChildren<QAbstractItemView*>())
                if (shown->isVisible() && (shown->objectName() == "listView" || shown->objectName() == "treeView"))
                    view = shown;
            if (!dialog || !view) {
                ADD_FAILURE() << "not a file dialog with a list";
                static_cast<QDialog*>(modal)->reject();
                return;
            }
            dialog->setDirectory(QString::fromStdString(m_folder.string()));
            listed = ListedOnceShowing(*view, c.shown);
            QModelIndex row;
            for (int at = 0, seen = 0; at < listed.size() && !row.isValid(); ++at)
                if (listed[at] == c.shown && seen++ == c.nth)
                    row = view->model()->index(at, 0, view->rootIndex());
            if (!row.isValid()) {
                static_cast<QDialog*>(modal)->reject();
                return;
            }
            view->setFocus();
            view->scrollTo(row);
            const QPoint at = view->visualRect(row).center();
            switch (c.choice) {
            case Choice::EndAndEnter:
            case Choice::EndSortedAndEnter:
                view->setCurrentIndex(view->model()->index(0, 0, view->rootIndex()));
                QTest::keyClick(view, Qt::Key_End);
                for (int up = int(listed.size()) - 1; up > row.row(); --up)
                    QTest::keyClick(view, Qt::Key_Up);
                // Qt's model sorts itself again as the details of its files come in.
                if (auto* model = modal->findChild<QFileSystemModel*>(); model && c.choice == Choice::EndSortedAndEnter)
                    model->sort(0, Qt::DescendingOrder);
                QTest::keyClick(view, Qt::Key_Return);
                break;
            case Choice::DoubleClick:
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
                break;
            case Choice::ClickAndSave:
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                if (auto* buttons = modal->findChild<QDialogButtonBox*>())
                    buttons->button(QDialogButtonBox::Save)->click();
                break;
            }
            if (modal->isVisible()) {
                ADD_FAILURE() << "the row was not chosen";
                static_cast<QDialog*>(modal)->reject();
            }
        }};
        if (c.choice == Choice::ClickAndSave)
            steps.push_back([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) {
                    ADD_FAILURE() << "expected the question, got " << modal->metaObject()->className();
                    static_cast<QDialog*>(modal)->reject();
                    return;
                }
                asked = box->text();
                box->button(QMessageBox::Yes)->click();
            });
        Script(steps);
        const bool open = c.choice != Choice::ClickAndSave;
        CFileDialog dialog(open, text::DEFAULT_EXT, open ? "" : text::SAVE_INITIAL_NAME,
                           OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, text::FILE_FILTER, m_pFrame);
        ASSERT_EQ(dialog.DoModal(), IDOK) << c.shown.toStdString() << " listed as " << listed.join('|').toStdString();
        listed.sort();
        EXPECT_EQ(listed, (QStringList{"other.XDF", g_shownPerByte, twice, twice})) << listed.join('|').toStdString();
        const std::filesystem::path chosen(dialog.GetPathName().str());
        EXPECT_EQ(chosen.parent_path(), m_folder);
        EXPECT_EQ(QString::fromStdString(chosen.filename().string()), c.shown);
        EXPECT_TRUE(std::filesystem::exists(chosen)) << chosen;
        if (!open) {
            EXPECT_TRUE(asked.contains(c.shown)) << asked.toStdString();
        }
        if (c.shown == twice)
            byRow[c.nth].insert(chosen.filename().string());
    }
    // Each row shown alike is its own file, the same one each time.
    ASSERT_EQ(byRow.size(), 2u);
    EXPECT_EQ(byRow[0].size(), 1u);
    EXPECT_EQ(byRow[1].size(), 1u);
    std::set<std::string> both = byRow[0];
    both.insert(byRow[1].begin(), byRow[1].end());
    EXPECT_EQ(both, (std::set<std::string>{first, second}));
}

// The rows of names that are not UTF-8 follow the filter the user chooses.
TEST_F(QtDialogs, ANameThatIsNotUtf8IsListedUnderTheFilterChosen)
{
    for (const std::string file : {"\x83\x51.txt", "\x83\x51.xdf"})
        std::ofstream(m_folder / file) << "keep";
    const QString text = QString::fromUtf8("\uFFFDQ.txt"), image = QString::fromUtf8("\uFFFDQ.xdf");
    QStringList underImages, underAll;
    Script({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* view = modal->findChild<QAbstractItemView*>("listView");
        auto* combo = modal->findChild<QComboBox*>("fileTypeCombo");
        if (dialog && view && combo) {
            dialog->setDirectory(QString::fromStdString(m_folder.string()));
            underImages = ListedOnceShowing(*view, image);
            QTest::keyClick(combo, Qt::Key_Down);  // to every file, as a user chooses it
            underAll = ListedOnceShowing(*view, text);
        } else {
            ADD_FAILURE() << "not a file dialog with a list and filters";
        }
        static_cast<QDialog*>(modal)->reject();
    }});
    CFileDialog dialog(TRUE, text::DEFAULT_EXT, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, text::FILE_FILTER,
                       m_pFrame);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(underImages, QStringList{image});
    EXPECT_EQ(underAll, (QStringList{text, image}));
}
