// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What a desktop shows of the window: titles as they stand, files dropped
// anywhere on the frame, the program's icon on every window.
#include "flows.h"

#include "qt/widgets.h"
#include "qt/window_host.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QWindow>

namespace {

using namespace uitest;
using testutil::Image;

// Texts that Qt would not show as they stand unless told: its modified
// marker, a mnemonic, markup, control characters, bytes that are not UTF-8.
const std::vector<std::string> g_literalTexts{
    "a[*]b.xdf", "[*][*]x[*]", "[[*]*]", "&Save &&", "<b>bold</b> <u>under</u>", "two\nlines", "a\tb",
    "not \xff\xfe UTF-8 \xe3\x81",
};

using Desktop = Flows;

TEST_F(Desktop, TitlesAreShownAsTheyStand)
{
    QWindow* const window = m_pFrame->GetHost()->TopLevel()->windowHandle();
    ASSERT_NE(window, nullptr);
    for (const std::string& text : g_literalTexts) {
        m_pFrame->SetWindowText(text.c_str());
        const QString shown = QString::fromUtf8(text.c_str());  // replacement characters where not UTF-8
        EXPECT_EQ(window->title(), shown) << text;
        EXPECT_EQ(Title(), shown.toStdString()) << text;
    }
}

TEST_F(Desktop, AnOpenedFileIsNamedInTheTitleAsItStands)
{
    AnalyseGood(m_folder.Write("a[*]b<i>.xdf", Image('2', 4096)));
    EXPECT_EQ(m_pFrame->GetHost()->TopLevel()->windowHandle()->title().toStdString(), NO_NAME_TITLE + "a[*]b<i>.xdf");
}

// A drop goes where Qt's window sends it: the widget under the point that
// takes drops, or the nearest one above it.
class DropAnywhere : public Desktop {
protected:
    bool DropAt(QWidget* widget, QPoint at, const std::string& path)
    {
        return DropUris(widget, at, "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
    }
    bool DropUris(QWidget* widget, QPoint at, const QByteArray& uris)
    {
        QMimeData mime;
        mime.setData("text/uri-list", uris);
        QWidget* const frame = m_pFrame->GetHost()->TopLevel();
        const QPoint point = widget->mapTo(frame, at);
        QWindow* const window = frame->windowHandle();
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }
};

TEST_F(DropAnywhere, FilesDroppedOnTheMenuBarTheBarTheEdgeOrTheLogAreAnalysed)
{
    for (int i = 0; i < 30; ++i)
        m_pFrame->AppendLine("");
    m_pFrame->UpdateWindow();
    ProcessEvents();
    m_nSeen = Lines().size();
    QWidget* const frame = m_pFrame->GetHost()->TopLevel();
    QScrollBar* bar = nullptr;
    for (auto* b : frame->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical)
            bar = b;
    ASSERT_TRUE(bar && bar->isVisible());
    QWidget* const menuBar = frame->findChild<QMenuBar*>();
    QWidget* const edge = frame->findChild<QFrame*>();
    ASSERT_TRUE(menuBar && edge);
    QWidget* const log = m_pFrame->GetHost()->Client();

    struct Place { const char* name; QWidget* widget; QPoint at; };
    const Place places[] = {
        {"menu bar", menuBar, QPoint(menuBar->width() - 5, menuBar->height() / 2)},  // beside ファイル
        {"scroll bar", bar, bar->rect().center()},
        {"edge", edge, QPoint(edge->width() / 2, 0)},
        {"log", log, log->rect().center()},
    };
    for (const Place& place : places) {
        const std::string path = m_folder.Write(std::string(place.name) + ".xdf", Image('1', 2048));
        EXPECT_TRUE(DropAt(place.widget, place.at, path)) << place.name;
        EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_OK)) << place.name;
        TakeBoxes();
        EXPECT_EQ(Title(), NO_NAME_TITLE + place.name + ".xdf");
    }
}

// A file manager's drop of files it reaches remotely (sftp://) is a file that
// cannot be opened, as a local one would be, not a drop that does nothing.
TEST_F(DropAnywhere, ADropOfOnlyRemoteFilesSaysTheFileCannotBeOpened)
{
    QWidget* const log = m_pFrame->GetHost()->Client();
    EXPECT_TRUE(DropUris(log, log->rect().center(), "sftp://host/images/GAME01.XDF\r\n"));
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{CANNOT_OPEN, ERROR_CAPTION, MB_OK, BASE_TITLE}}));
}

// A screen reader hears the menus by their names; the mnemonic is the item's shortcut.
TEST_F(Desktop, MenuItemsAreNamedWithoutTheirMnemonics)
{
    auto* bar = m_pFrame->GetHost()->TopLevel()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* const menuBar = QAccessible::queryAccessibleInterface(bar);
    ASSERT_TRUE(menuBar && menuBar->childCount() == 1);
    QAccessibleInterface* const file = menuBar->child(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text(QAccessible::Name), "ファイル");
    EXPECT_EQ(file->role(), QAccessible::MenuItem);
    QAccessibleInterface* const dropDown = QAccessible::queryAccessibleInterface(bar->actions()[0]->menu());
    ASSERT_TRUE(dropDown && dropDown->childCount() == 3);
    struct Item {
        QString name;
        QString shortcut;
    };
    const Item items[] = {{"開く", "Alt+O"}, {"保存", "Alt+S"}, {"終了", "Alt+X"}};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* const item = dropDown->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), items[i].name);
        EXPECT_EQ(item->text(QAccessible::Accelerator), items[i].shortcut);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_EQ(item->parent()->object(), bar->actions()[0]->menu());
    }
}

// Every window carries the icon, at the sizes rendered from the program's SVG.
TEST_F(Desktop, EveryWindowHasTheProgramsIcon)
{
    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    const QImage picture = icon.pixmap(48).toImage();
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            opaque += qAlpha(picture.pixel(x, y)) > 0;
    EXPECT_GT(opaque, 48 * 48 / 4);

    EXPECT_EQ(m_pFrame->GetHost()->TopLevel()->windowIcon().cacheKey(), icon.cacheKey());
    QMessageBox box(m_pFrame->GetHost()->TopLevel());
    EXPECT_EQ(box.windowIcon().cacheKey(), icon.cacheKey());
}

}  // namespace
