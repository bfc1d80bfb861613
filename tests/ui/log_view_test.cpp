// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The log as the user sees it: which lines are drawn where, the vertical bar
// and what scrolling and resizing do.
#include "frame_fixture.h"

#include "gdi.h"
#include "qt/desktop_setup.h"
#include "qt/gdi_objects.h"
#include "qt/widgets.h"
#include "qt/window_host.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Tests the log by recording each text the frame draws and comparing the record with the lines the
// frame holds. The fixture installs an observer for drawn text; Paint() forces one repaint and
// returns what it drew, and Expected() builds the same list from the stored lines at 12 pixels a
// row. Tests append numbered lines, scroll by message, bar, wheel or menu, and then check the
// offset m_nScrollY, which is zero or negative once the text is scrolled. The bar's range and
// position are read after a Paint(), since a scroll message alone does not show them settled.
struct Drawn {
    int y;
    std::string text;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

class LogView : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The observer captures this fixture, so TearDown() has to remove it before the object
        // goes. The x position is dropped: the tests compare only rows and text.
        platform::SetTextOutObserver([this](int, int y, std::string_view text) { m_drawn.push_back({y, std::string(text)}); });
    }
    void TearDown() override
    {
        // Removed before the base class takes the frame down, so that no late paint is recorded.
        platform::SetTextOutObserver(nullptr);
        FrameTest::TearDown();
    }
    void AppendNumbered(int count)
    {
        for (int i = 0; i < count; ++i)
            m_pFrame->AppendLine(CString("line " + std::to_string(m_pFrame->m_nLines)));
    }
    // What one paint draws once the window has settled.
    std::vector<Drawn> Paint()
    {
        ProcessEvents();
        // Cleared after the pending events have run, so what they painted does not count; the two
        // calls below then force a repaint at once.
        m_drawn.clear();
        m_pFrame->InvalidateRect(nullptr, FALSE);
        m_pFrame->UpdateWindow();
        return m_drawn;
    }
    void Scroll(UINT code, UINT position = 0)
    {
        m_pFrame->SendMessage(WM_VSCROLL, MakeScrollParam(code, position), 0);
    }
    // Lines first to end - 1, with the first at y = 0. Whole rows are expected even at an offset
    // that is no multiple of 12. end must not exceed the number of lines held.
    std::vector<Drawn> Expected(int first, int end) const
    {
        std::vector<Drawn> lines;
        for (int i = first; i < end; ++i)
            lines.push_back({(i - first) * 12, m_pFrame->m_ppLines[std::size_t(i)]->str()});
        return lines;
    }
    std::pair<int, int> Range() const
    {
        int minimum = 0, maximum = 0;
        m_pFrame->GetScrollRange(SB_VERT, &minimum, &maximum);
        return {minimum, maximum};
    }

    // In drawing order, which the comparisons with Expected() check too.
    std::vector<Drawn> m_drawn;
};

TEST_F(LogView, StartUpDrawsTheFourLinesFromTheTopWithoutABar)
{
    EXPECT_EQ(Paint(), Expected(0, 4));
    // The maximum is the offset negated, so with 192 pixels to spare it lies below the minimum.
    EXPECT_EQ(Range(), std::make_pair(0, -192));
    EXPECT_FALSE(m_pFrame->IsScrollBarVisible(SB_VERT));
}

TEST_F(LogView, TheTwentyFirstLineBringsTheBarWhichNarrowsTheClientArea)
{
    AppendNumbered(16);
    // 20 lines of 12 pixels fill the 240 exactly, which does not yet call for a bar.
    EXPECT_EQ(Paint(), Expected(0, 20));
    EXPECT_FALSE(m_pFrame->IsScrollBarVisible(SB_VERT));
    AppendNumbered(1);
    // 240 - 21 * 12 = -12: one line is pushed off the top so that the newest shows at the bottom.
    EXPECT_EQ(m_pFrame->m_nScrollY, -12);
    EXPECT_EQ(Paint(), Expected(1, 21));
    EXPECT_TRUE(m_pFrame->IsScrollBarVisible(SB_VERT));
    EXPECT_EQ(Range(), std::make_pair(0, 12));
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 12);
    // Checked only after the paint, as it is the paint that brings the bar and with it the
    // narrower client area.
    EXPECT_LT(m_pFrame->m_nWidth, 320);
    EXPECT_EQ(m_pFrame->m_nWidth, ClientWidth(*m_pFrame));
    EXPECT_EQ(m_pFrame->m_nHeight, 240);
}

TEST_F(LogView, ScrollCodesChooseTheFirstLineAndMoveTheThumb)
{
    AppendNumbered(17);
    // Brings up the bar and its range of 0 to 12 before the scroll codes are tried.
    Paint();
    Scroll(SB_LINEUP);
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);
    EXPECT_EQ(Paint(), Expected(0, 21));  // line 20 at y = 240, outside the area
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 0);

    // The thumb position is the offset with its sign turned: 12 gives -12, and the line down then
    // gives -24.
    Scroll(SB_THUMBTRACK, 12);
    Scroll(SB_LINEDOWN);
    EXPECT_EQ(m_pFrame->m_nScrollY, -24);
    EXPECT_EQ(Paint(), Expected(2, 21));
    // Scrolling may go one line past the newest, to 240 - 22 * 12 = -24, but the bar's range ends
    // at 12, so the thumb stays there while the offset is 24.
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 12);

    Scroll(SB_THUMBTRACK, 7);
    EXPECT_EQ(m_pFrame->m_nScrollY, -7);
    EXPECT_EQ(Paint(), Expected(0, 21));
}

TEST_F(LogView, PagesMoveHalfTheHeightAndStopAtBothEnds)
{
    AppendNumbered(36);  // 40 lines: bottom limit 240 - 41 * 12 = -252
    Scroll(SB_TOP);
    Scroll(SB_PAGEDOWN);
    // A page is 240 / 2 = 120. The next two would reach -240 and -360, and the last is held at
    // -252.
    EXPECT_EQ(m_pFrame->m_nScrollY, -120);
    Scroll(SB_PAGEDOWN);
    Scroll(SB_PAGEDOWN);
    EXPECT_EQ(m_pFrame->m_nScrollY, -252);
    Scroll(SB_PAGEUP);
    // -252 + 120 = -132; two more pages would reach -12 and then 108, which is held at 0.
    EXPECT_EQ(m_pFrame->m_nScrollY, -132);
    Scroll(SB_PAGEUP);
    Scroll(SB_PAGEUP);
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);
}

TEST_F(LogView, ScrollingErasesAndAppendingDoesNot)
{
    platform::WindowHost* host = m_pFrame->GetHost();
    // Drops any erase still pending from start-up, so that the next answer is about the append
    // alone.
    host->TakeErase();
    m_pFrame->AppendLine("x");
    EXPECT_FALSE(host->TakeErase());
    // This code moves nothing by itself, but the handler still clamps the offset and asks for an
    // erase. Five lines had left it at 240 - 60 = 180.
    Scroll(SB_ENDSCROLL);
    EXPECT_TRUE(host->TakeErase());
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);  // the positive offset of the append is clamped
}

TEST_F(LogView, TheBarsUserActionsScrollTheLog)
{
    AppendNumbered(36);
    Paint();
    QScrollBar* bar = VerticalBar(*m_pFrame);
    ASSERT_NE(bar, nullptr);
    const int before = m_pFrame->m_nScrollY;
    // Goes through the bar's own action instead of a message, so the link from the bar to the
    // scroll handler is tested as well. One step is one line: -240 becomes -228.
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(m_pFrame->m_nScrollY, before + 12);
    Paint();
    EXPECT_EQ(bar->value(), -m_pFrame->m_nScrollY);
}

// Three lines a notch, through the scroll handler: its clamping holds at
// both ends, the bottom one a line past the newest.
TEST_F(LogView, TheWheelScrollsThreeLinesANotchAndStopsAtBothEnds)
{
    AppendNumbered(36);  // 40 lines: offset -240 after the append, bottom limit -252
    Paint();
    // Sends one wheel event straight to the target and returns the new offset. A delta of 120 is
    // one notch, and a positive one turns towards older lines.
    const auto turn = [this](QWidget* target, int delta) {
        const QPointF at(2, 2);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        return m_pFrame->m_nScrollY;
    };
    QWidget* const log = m_pFrame->GetHost()->Client();
    EXPECT_EQ(turn(log, 120), -204);
    // The bar must scroll at the same rate as the log: both add 3 * 12 = 36 for a notch.
    EXPECT_EQ(turn(VerticalBar(*m_pFrame), 120), -168);
    // 168 / 12 = 14 is the first line. A paint takes up to 21 rows, one more than fit, hence the
    // end at 35.
    EXPECT_EQ(Paint(), Expected(14, 35));
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 168);
    for (int i = 0; i < 10; ++i)
        turn(log, 120);
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);
    EXPECT_EQ(turn(VerticalBar(*m_pFrame), -120), -36);
    for (int i = 0; i < 10; ++i)
        turn(VerticalBar(*m_pFrame), -120);
    EXPECT_EQ(m_pFrame->m_nScrollY, -252);
    // 252 / 12 = 21, so only 19 of the 40 lines are left to draw, and the last row stays empty.
    EXPECT_EQ(Paint(), Expected(21, 40));
}

// The bar's menu reaches the ends, which nothing else on the bar can, and
// the point under the click. Its items are in the session's language.
TEST_F(LogView, TheBarsMenuScrollsToTheEndsAndToThePointClicked)
{
    ASSERT_TRUE(platform::LoadQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
    AppendNumbered(36);
    Paint();
    QScrollBar* const bar = VerticalBar(*m_pFrame);
    // Opens the menu at height y of the bar, triggers the item with that text and closes the menu,
    // so that the next call finds its own popup. An item that is not there triggers nothing, which
    // the offset checked after the call has to reveal.
    const auto pick = [bar](int y, const QString& item) {
        const QPoint at(bar->width() / 2, y);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
        QCoreApplication::sendEvent(bar, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == item)
                action->trigger();
        menu->close();
    };
    pick(0, "上端");
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);
    pick(0, "下端");
    // The bottom item goes to the scroll limit of -252, a line beyond the bar's own maximum of
    // 240.
    EXPECT_EQ(m_pFrame->m_nScrollY, -252);
    pick(0, "ここにスクロール");
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);
    pick(bar->height() - 1, "ここにスクロール");
    EXPECT_EQ(m_pFrame->m_nScrollY, -240);  // the end of the bar: the offset of an append
    EXPECT_EQ(Paint(), Expected(20, 40));
    EXPECT_EQ(bar->value(), 240);
    // Translations apply to the whole application, so they are put back for the tests that follow.
    platform::LoadQtTranslations(QLocale(QLocale::C));
}

TEST_F(LogView, TheBarsMenuSpeaksTheSessionsLanguage)
{
    // Texts in menu order; an empty one is a separator, whose action has no text.
    struct Case {
        QLocale locale;
        QStringList items;
    };
    const Case cases[] = {
        {QLocale(QLocale::Japanese, QLocale::Japan),
         {"ここにスクロール", "", "上端", "下端", "", "1 ページ上へ", "1 ページ下へ", "", "上へスクロール",
          "下へスクロール"}},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {"Scroll Here", "", "Top", "Bottom", "", "Page Up", "Page Down", "", "Scroll Up", "Scroll Down"}},
        {QLocale(QLocale::German, QLocale::Germany),  // no table: English, as Qt's own texts are then
         {"Scroll Here", "", "Top", "Bottom", "", "Page Up", "Page Down", "", "Scroll Up", "Scroll Down"}},
    };
    AppendNumbered(36);
    Paint();
    QScrollBar* const bar = VerticalBar(*m_pFrame);
    // The bar is the same throughout while the language changes, so the menu's texts must be
    // looked up when it opens, not when the bar is made.
    for (const Case& c : cases) {
        platform::LoadQtTranslations(c.locale);
        const QPoint at(bar->width() / 2, 0);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
        QCoreApplication::sendEvent(bar, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (QAction* action : menu->actions())
            items << action->text();
        menu->close();
        EXPECT_EQ(items, c.items) << c.locale.name().toStdString();
    }
    platform::LoadQtTranslations(QLocale(QLocale::C));
}

// A screen reader reads the window as a frame, the log as a read-only
// terminal whose text is every line, and the bar's position in lines.
TEST_F(LogView, AScreenReaderReadsTheLogItsLinesAndTheBarsPositionInLines)
{
    platform::LoadQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    QWidget* const frame = m_pFrame->GetHost()->TopLevel();
    QAccessibleInterface* const window = QAccessible::queryAccessibleInterface(frame);
    QAccessibleInterface* const log = QAccessible::queryAccessibleInterface(m_pFrame->GetHost()->Client());
    ASSERT_TRUE(window && log && log->textInterface());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), frame->windowTitle());
    EXPECT_EQ(log->role(), QAccessible::Terminal);
    EXPECT_EQ(log->text(QAccessible::Name), "Log");
    EXPECT_TRUE(log->state().readOnly);
    // Taken before the append, so the expected text can be built as these four lines plus the new
    // ones.
    const QString startUp = log->textInterface()->text(0, log->textInterface()->characterCount());

    AppendNumbered(36);
    Paint();
    QString expected = startUp;
    for (int i = 4; i < 40; ++i)
        expected += "\nline " + QString::number(i);
    EXPECT_EQ(log->textInterface()->text(0, log->textInterface()->characterCount()), expected);
    // Four lines give three breaks: the text does not end in one, so the first appended line needs
    // a break before it.
    EXPECT_EQ(startUp.count('\n'), 3);

    QAccessibleInterface* const bar = QAccessible::queryAccessibleInterface(VerticalBar(*m_pFrame));
    ASSERT_TRUE(bar && bar->valueInterface());
    EXPECT_EQ(bar->text(QAccessible::Name), "Log position in lines");
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 20);  // 240 pixels down: 20 lines of 12
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 20);
    Scroll(SB_TOP);
    Paint();
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 0);
    platform::LoadQtTranslations(QLocale(QLocale::C));
}

// Resizing scrolls nothing, unless the window grows so that every line fits:
// then the log shows from its first line, which no bar could reach otherwise.
TEST_F(LogView, ResizingScrollsOnlyWhenEveryLineComesToFit)
{
    AppendNumbered(26);  // 30 lines, offset -120, first line 10
    Paint();
    ResizeClientTo(300);
    EXPECT_EQ(m_pFrame->m_nHeight, 300);
    EXPECT_EQ(m_pFrame->m_nScrollY, -120);
    EXPECT_EQ(Paint(), Expected(10, 30));
    EXPECT_TRUE(m_pFrame->IsScrollBarVisible(SB_VERT));

    ResizeClientTo(480);
    // 30 lines need 360 pixels, so all fit in 480 and the offset returns to 0.
    EXPECT_EQ(m_pFrame->m_nHeight, 480);
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);
    EXPECT_EQ(Paint(), Expected(0, 30));
    EXPECT_FALSE(m_pFrame->IsScrollBarVisible(SB_VERT));

    ResizeClientTo(240);  // shrinking again keeps the first line at the top
    EXPECT_EQ(m_pFrame->m_nScrollY, 0);
    EXPECT_EQ(Paint(), Expected(0, 21));
    m_pFrame->AppendLine("newest");
    EXPECT_EQ(Paint(), Expected(11, 31));
}

TEST_F(LogView, MinimisingRecordsTheReportedSizeAndRestoringBringsTheRealOneBack)
{
    QWidget* window = m_pFrame->GetHost()->TopLevel();
    window->showMinimized();
    ProcessEvents();
    // The size fields follow the minimised window down to zero; restoring must replace them, or
    // the next paint would have no area to fill.
    EXPECT_EQ(m_pFrame->m_nWidth, 0);
    EXPECT_EQ(m_pFrame->m_nHeight, 0);
    window->showNormal();
    ProcessEvents();
    EXPECT_EQ(m_pFrame->m_nWidth, 320);
    EXPECT_EQ(m_pFrame->m_nHeight, 240);
    EXPECT_EQ(Paint(), Expected(0, 4));
}

TEST_F(LogView, APaintDrawsOnlyWhatFitsHoweverLongTheLog)
{
    AppendNumbered(100000);
    // 100004 lines put the offset at a whole row, with exactly 20 lines from there to the end.
    EXPECT_EQ(Paint().size(), 20u);  // the newest line is the last
    Scroll(SB_LINEUP);
    const auto drawn = Paint();
    // One line up leaves 21 lines to the end, the most a paint draws: the 20 that fit and one
    // below the edge.
    EXPECT_EQ(drawn.size(), std::size_t(240 / 12 + 1));
    EXPECT_EQ(drawn.back().text, "line 100003");
}

TEST_F(LogView, TextIsWhiteOnBlackInAJapaneseGothicFont)
{
    Paint();
    const QImage shot = m_pFrame->GetHost()->Client()->grab().toImage();
    // Rows are counted as 12 image pixels below, which holds only if the image has one pixel for
    // each unit of the client area.
    ASSERT_EQ(shot.width(), 320);
    ASSERT_EQ(shot.height(), 240);
    // Text is antialiased: count the light pixels.
    auto whiteIn = [&](int top, int bottom) {
        int white = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < shot.width(); ++x)
                white += qGray(shot.pixel(x, y)) > 160;
        return white;
    };
    for (const int line : {0, 1, 3}) {
        EXPECT_GT(whiteIn(line * 12, line * 12 + 12), 10) << "line " << line;
    }
    EXPECT_EQ(whiteIn(24, 36), 0);  // the empty line
    // The fourth line ends at 48; starting at 50 leaves two pixels for glyphs that reach below
    // their row.
    EXPECT_EQ(whiteIn(50, 240), 0);
    EXPECT_EQ(shot.pixelColor(319, 239), QColor(Qt::black));

    const QFontInfo font(m_pFrame->m_font.GetHandle()->font);
    EXPECT_TRUE(font.family().contains("Gothic")) << font.family().toStdString();
    EXPECT_EQ(font.pixelSize(), 13);
}

}  // namespace
