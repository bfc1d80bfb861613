// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The window layer's promises: synchronous notifications, painting, scroll
// bars under the application's control, menus, errors that stop at dispatch
// and windows that delete themselves.
#include "frame_fixture.h"

#include "drop.h"
#include "file.h"
#include "gdi.h"
#include "menu_resource.h"
#include "qt/desktop_setup.h"
#include "qt/gdi_objects.h"
#include "qt/widgets.h"
#include "qt/window_host.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace {

// ID_HANDLED and ID_THROWS have entries in ProbeFrame's message map and ID_UNHANDLED has none. The
// drop-down test rests on that difference.
constexpr UINT ID_HANDLED = 100;
constexpr UINT ID_UNHANDLED = 101;
constexpr UINT ID_THROWS = 102;

// The order matters: the drop-down test finds these items by position, 0, 1 and 2.
constexpr std::array<MenuItemResource, 3> g_items{{{"&Handled", ID_HANDLED}, {"&Unhandled", ID_UNHANDLED}, {"&Throws", ID_THROWS}}};
constexpr std::array<PopupMenuResource, 1> g_popups{{{"&Probe", g_items}}};
constexpr MenuResource g_menu{1, g_popups};

// Records every message it handles as a line of text.
class ProbeFrame : public CFrameWnd {
public:
    // Both references are kept for the frame's whole life, so their targets must outlive it.
    // Create runs in the constructor body, where virtual calls already reach ProbeFrame's own
    // GetMessageMap. That is how "create Probe" gets into the log ahead of "created".
    ProbeFrame(std::vector<std::string>& events, bool& deleted) : m_events(events), m_deleted(deleted)
    {
        // The position is left to the default, and the size is carried as a difference: right
        // minus left is 300, bottom minus top is 200.
        const RECT rect{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + 300, CW_USEDEFAULT + 200};
        Create(nullptr, "Probe", WS_OVERLAPPEDWINDOW, rect, nullptr, &g_menu);
        m_events.push_back("created");
    }
    // The flag lives outside the object, so it can still be read once the frame has deleted
    // itself.
    ~ProbeFrame() override { m_deleted = true; }

    // The map is built on the first call and then shared by all frames of this class. It names
    // CFrameWnd's map as its base, so messages without an entry here still have the base class's
    // handling.
    const MessageMap* GetMessageMap() const override
    {
        static const MessageMap map{CFrameWnd::GetThisMessageMap(), {
            OnWmCreate(&ProbeFrame::OnCreate),
            OnWmSize(&ProbeFrame::OnSize),
            OnWmPaint(&ProbeFrame::OnPaint),
            OnWmEraseBkgnd(&ProbeFrame::OnEraseBkgnd),
            OnWmVScroll(&ProbeFrame::OnVScroll),
            OnCommand(ID_HANDLED, &ProbeFrame::OnHandled),
            OnCommand(ID_THROWS, &ProbeFrame::OnThrows),
        }};
        return &map;
    }

    int OnCreate(LPCREATESTRUCT create)
    {
        m_events.push_back(std::string("create ") + create->lpszName);
        return 0;
    }
    void OnSize(UINT type, int cx, int cy)
    {
        // The text is "size", the type, then width x height. The tests meet type 0 for a normal
        // window and type 1 for a minimised one, as in "size 1 0x0".
        m_events.push_back("size " + std::to_string(type) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnPaint()
    {
        CPaintDC dc(this);
        // After DestroyWindow no member may be touched, so the return follows at once. The
        // destructor of dc runs on that return, when the frame is already gone.
        if (destroyInPaint) {
            DestroyWindow();  // deletes this object
            return;
        }
        m_events.push_back("paint");
        // The range is set between the two log lines, so a size message sent from inside the call
        // lands between "paint" and "paint end".
        if (paintRange)
            SetScrollRange(SB_VERT, 0, *paintRange, TRUE);
        // A throw skips "paint end", so the log of a failed paint stops at "paint".
        if (throwInPaint)
            throw std::runtime_error("paint failed");
        m_events.push_back("paint end");
    }
    BOOL OnEraseBkgnd(CDC* dc)
    {
        // Only the log line is added; the base class still does the erasing and gives the result.
        m_events.push_back("erase");
        return CFrameWnd::OnEraseBkgnd(dc);
    }
    void OnVScroll(UINT code, UINT position, CScrollBar*)
    {
        m_events.push_back("vscroll " + std::to_string(code) + " " + std::to_string(position));
    }
    void OnHandled() { m_events.push_back("handled"); }
    // The error carries a path and a system error number, and the report test looks for the traces
    // of both in the box's text.
    void OnThrows() { throw CFileException(CFileException::diskFull, ENOSPC, "/data/GAME01.XDF"); }

    // While this is empty a paint leaves the scroll range alone; once set, each paint that gets
    // that far applies it again.
    std::optional<int> paintRange;
    bool throwInPaint = false;
    bool destroyInPaint = false;

private:
    std::vector<std::string>& m_events;
    bool& m_deleted;
};

// The fixture makes the frame with new but never deletes it: DestroyWindow makes the frame delete
// itself. The log and the flag are fixture members, so they are still there when that happens in
// TearDown.
class WindowLayer : public testing::Test {
protected:
    void SetUp() override { m_pFrame = new ProbeFrame(m_events, m_deleted); }
    void TearDown() override
    {
        // m_pFrame is not cleared when the frame goes, so m_deleted is what tells whether the
        // pointer may still be used.
        if (!m_deleted)
            m_pFrame->DestroyWindow();
        // Events left over from the destruction are handled here, before the next test makes its
        // own frame.
        ProcessEvents();
    }
    // The log is cleared after the events of showing have run, so a test that starts with Show
    // compares only what it causes itself.
    void Show()
    {
        m_pFrame->ShowWindow(SW_SHOWNORMAL);
        ProcessEvents();
        m_events.clear();
    }
    // Gives the line OnSize would record for the present client area. It fits a window that is not
    // minimised, since the type is fixed at 0. The client rectangle starts at 0,0, so right and
    // bottom are the width and height.
    std::string SizeEvent() const
    {
        RECT r{};
        m_pFrame->GetClientRect(&r);
        return "size 0 " + std::to_string(r.right) + "x" + std::to_string(r.bottom);
    }

    // Message boxes are recorded in boxes instead of waiting for a user, and duringBox runs while
    // one counts as open.
    ScriptedDialogs m_dialogs;
    std::vector<std::string> m_events;
    bool m_deleted = false;
    ProbeFrame* m_pFrame = nullptr;
};

TEST_F(WindowLayer, CreateHandlesWmCreateBeforeReturningAndSendsNoSizeWhileHidden)
{
    // The whole log is compared, so a stray size message from the hidden window would fail here
    // too.
    EXPECT_EQ(m_events, (std::vector<std::string>{"create Probe", "created"}));
    EXPECT_EQ(m_pFrame->GetWindowText().str(), "Probe");
}

TEST_F(WindowLayer, MoveWindowReportsTheNewClientSizeBeforeReturning)
{
    RECT window{};
    m_pFrame->GetWindowRect(&window);
    m_pFrame->MoveWindow(window.left, window.top, 400, 300, TRUE);
    // No events are processed after MoveWindow, so the size message must have been sent inside the
    // call. A queued one would not be in the log yet.
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.back(), SizeEvent());
    RECT moved{};
    m_pFrame->GetWindowRect(&moved);
    // The 400 x 300 asked for is the outer size of the window, while the size message above
    // carries the client area's.
    EXPECT_EQ(moved.right - moved.left, 400);
    EXPECT_EQ(moved.bottom - moved.top, 300);
}

TEST_F(WindowLayer, InvalidationsCoalesceIntoOnePaintAndEraseOnlyWhenAsked)
{
    Show();
    m_pFrame->InvalidateRect(nullptr, FALSE);
    m_pFrame->InvalidateRect(nullptr, FALSE);
    m_pFrame->InvalidateRect(nullptr, FALSE);
    ProcessEvents();
    EXPECT_EQ(m_events, (std::vector<std::string>{"paint", "paint end"}));

    m_events.clear();
    // One request to erase is enough: the FALSE and the TRUE merge into one paint, and the erase
    // comes before it.
    m_pFrame->InvalidateRect(nullptr, FALSE);
    m_pFrame->InvalidateRect(nullptr, TRUE);
    ProcessEvents();
    EXPECT_EQ(m_events, (std::vector<std::string>{"erase", "paint", "paint end"}));
}

// An invalidation that Qt cannot paint yet must not keep later ones from painting.
TEST_F(WindowLayer, InvalidationsWhileHiddenOrMinimisedDoNotSwallowLaterPaints)
{
    // Gives the number of paints one invalidation leads to. Whole lines are compared, so "paint
    // end" is not counted.
    const auto paintsAfterInvalidating = [this] {
        m_events.clear();
        m_pFrame->InvalidateRect(nullptr, FALSE);
        ProcessEvents();
        return std::count(m_events.begin(), m_events.end(), "paint");
    };
    EXPECT_EQ(paintsAfterInvalidating(), 0);  // hidden
    Show();
    EXPECT_EQ(paintsAfterInvalidating(), 1);

    m_pFrame->GetHost()->TopLevel()->showMinimized();
    ProcessEvents();
    // The count is ignored here. The call is made for its invalidation of a minimised window,
    // which must not block the paint counted after the restore.
    paintsAfterInvalidating();
    m_pFrame->GetHost()->TopLevel()->showNormal();
    ProcessEvents();
    EXPECT_EQ(paintsAfterInvalidating(), 1);
}

TEST_F(WindowLayer, UpdateWindowPaintsAtOnce)
{
    Show();
    m_pFrame->InvalidateRect(nullptr, FALSE);
    // The event loop does not run between this call and the check, so the paint has to happen
    // inside UpdateWindow.
    m_pFrame->UpdateWindow();
    EXPECT_EQ(m_events, (std::vector<std::string>{"paint", "paint end"}));
    m_events.clear();
    m_pFrame->UpdateWindow();  // nothing invalid: no paint
    EXPECT_TRUE(m_events.empty());
}

TEST_F(WindowLayer, ShowingTheVerticalBarNarrowsTheClientBeforeSetScrollRangeReturns)
{
    Show();
    const int wide = ClientWidth(*m_pFrame);
    m_pFrame->SetScrollRange(SB_VERT, 0, 12, TRUE);
    EXPECT_TRUE(m_pFrame->IsScrollBarVisible(SB_VERT));
    EXPECT_LT(ClientWidth(*m_pFrame), wide);
    // The log holds one size message and nothing else, and its width is already the narrowed one.
    EXPECT_EQ(m_events, (std::vector<std::string>{SizeEvent()}));

    m_events.clear();
    // A range from 0 to 0 leaves nothing to scroll, so the bar goes away and the client gets its
    // full width back.
    m_pFrame->SetScrollRange(SB_VERT, 0, 0, TRUE);
    EXPECT_FALSE(m_pFrame->IsScrollBarVisible(SB_VERT));
    EXPECT_EQ(ClientWidth(*m_pFrame), wide);
    EXPECT_EQ(m_events, (std::vector<std::string>{SizeEvent()}));
}

// A window has the vertical bar only: the calls for the horizontal one
// change nothing, the vertical bar and the client area included.
TEST_F(WindowLayer, TheHorizontalBarsCallsChangeNothing)
{
    Show();
    // The vertical bar gets a range and a position that differ from the horizontal values below. A
    // horizontal call that reached it by mistake would then show.
    m_pFrame->SetScrollRange(SB_VERT, 0, 40, TRUE);
    m_pFrame->SetScrollPos(SB_VERT, 25, TRUE);
    RECT before{};
    m_pFrame->GetClientRect(&before);
    m_events.clear();

    m_pFrame->SetScrollRange(SB_HORZ, 0, 100, TRUE);
    EXPECT_EQ(m_pFrame->SetScrollPos(SB_HORZ, 60, TRUE), 0);
    // Starting at -1 shows that GetScrollRange really writes the zeros.
    int minimum = -1, maximum = -1;
    m_pFrame->GetScrollRange(SB_HORZ, &minimum, &maximum);
    EXPECT_EQ(std::make_pair(minimum, maximum), std::make_pair(0, 0));
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_HORZ), 0);
    EXPECT_FALSE(m_pFrame->IsScrollBarVisible(SB_HORZ));
    EXPECT_TRUE(m_events.empty());
    RECT after{};
    m_pFrame->GetClientRect(&after);
    EXPECT_EQ(std::make_pair(after.right, after.bottom), std::make_pair(before.right, before.bottom));

    m_pFrame->GetScrollRange(SB_VERT, &minimum, &maximum);
    EXPECT_EQ(std::make_pair(minimum, maximum), std::make_pair(0, 40));
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 25);
    // No hidden second bar exists either: the window's whole widget tree holds one QScrollBar.
    EXPECT_EQ(m_pFrame->GetHost()->TopLevel()->findChildren<QScrollBar*>().size(), 1);
}

TEST_F(WindowLayer, TheSizeChangeOfABarShownInAPaintArrivesInsideThePaint)
{
    Show();
    m_pFrame->paintRange = 50;
    m_pFrame->InvalidateRect(nullptr, FALSE);
    m_pFrame->UpdateWindow();
    // Three lines in all: the size message falls between the paint's start and end, and no second
    // paint starts inside the first.
    ASSERT_EQ(m_events.size(), 3u);
    EXPECT_EQ(m_events[0], "paint");
    EXPECT_EQ(m_events[1], SizeEvent());
    EXPECT_EQ(m_events[2], "paint end");
}

TEST_F(WindowLayer, ScrollPositionIsClampedToTheRange)
{
    Show();
    // With the range 0 to 40, 100 becomes 40 and -5 becomes 0. Later the position is 30 and the
    // range shrinks to 0 to 20, which pulls the position down to 20 without a call to
    // SetScrollPos.
    m_pFrame->SetScrollRange(SB_VERT, 0, 40, TRUE);
    m_pFrame->SetScrollPos(SB_VERT, 100, TRUE);
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 40);
    m_pFrame->SetScrollPos(SB_VERT, -5, TRUE);
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 0);
    m_pFrame->SetScrollPos(SB_VERT, 30, TRUE);
    m_pFrame->SetScrollRange(SB_VERT, 0, 20, TRUE);
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 20);
}

TEST_F(WindowLayer, BarActionsSendScrollCodesAndMoveNothingByThemselves)
{
    Show();
    m_pFrame->SetScrollRange(SB_VERT, 0, 100, TRUE);
    m_pFrame->SetScrollPos(SB_VERT, 30, TRUE);
    m_events.clear();
    QScrollBar* bar = VerticalBar(*m_pFrame);
    ASSERT_NE(bar, nullptr);

    struct Case { QAbstractSlider::SliderAction action; const char* event; };
    // The first number is the scroll code, the second the position, which stays 30 because
    // ProbeFrame's handler only records. Qt moves sliderPosition before it announces an action, so
    // the loop checks that as well as value.
    for (const Case c : {Case{QAbstractSlider::SliderSingleStepSub, "vscroll 0 30"},
                         {QAbstractSlider::SliderSingleStepAdd, "vscroll 1 30"},
                         {QAbstractSlider::SliderPageStepSub, "vscroll 2 30"},
                         {QAbstractSlider::SliderPageStepAdd, "vscroll 3 30"},
                         {QAbstractSlider::SliderToMinimum, "vscroll 6 30"},
                         {QAbstractSlider::SliderToMaximum, "vscroll 7 30"}}) {
        m_events.clear();
        bar->triggerAction(c.action);
        EXPECT_EQ(m_events, (std::vector<std::string>{c.event}));
        EXPECT_EQ(bar->value(), 30);
        EXPECT_EQ(bar->sliderPosition(), 30);
    }

    // A drag reports the thumb's track and its release; the thumb then stays where the application has it.
    m_events.clear();
    // While the slider is down, moving it to 64 gives code 5 with 64, and letting go gives code 4
    // with the same 64. Neither changes the position the application set, so the thumb is back at
    // 30 afterwards.
    bar->setSliderDown(true);
    bar->setSliderPosition(64);
    bar->setSliderDown(false);
    EXPECT_EQ(m_events, (std::vector<std::string>{"vscroll 5 64", "vscroll 4 64"}));
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(m_pFrame->GetScrollPos(SB_VERT), 30);

    m_events.clear();
    // The drag above was driven through the slider's own methods, so no mouse event reached the
    // bar. A real button release sends code 8, the end of scrolling, with the application's
    // position.
    const QPointF inside(bar->width() / 2.0, bar->height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, bar->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &release);
    EXPECT_EQ(m_events, (std::vector<std::string>{"vscroll 8 30"}));
}

// A notch is 120 eighths of a degree; each gives the desktop's lines per
// notch as line codes, over the client area and over the bar alike, and the
// bar moves only when the application says.
TEST_F(WindowLayer, TheWheelSendsLineCodesPerNotchOverTheClientAndTheBar)
{
    Show();
    m_pFrame->SetScrollRange(SB_VERT, 0, 100, TRUE);
    m_pFrame->SetScrollPos(SB_VERT, 30, TRUE);
    ProcessEvents();
    QWidget* const client = m_pFrame->GetHost()->Client();
    QWidget* const bar = VerticalBar(*m_pFrame);
    // Sends one wheel event straight to the target widget and returns the lines it caused.
    // sendEvent delivers before it returns, so no event loop is needed.
    const auto turn = [this](QWidget* target, QPoint delta) {
        m_events.clear();
        const QPointF at(2, 2);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        return m_events;
    };
    const std::vector<std::string> up(3, "vscroll 0 30");
    const std::vector<std::string> down(3, "vscroll 1 30");
    const std::vector<std::string> none;
    // The expected lists have three lines per notch, so the test stops here if the setting is not
    // 3.
    ASSERT_EQ(QApplication::wheelScrollLines(), 3);
    EXPECT_EQ(turn(client, {0, 120}), up);
    EXPECT_EQ(turn(bar, {0, -120}), down);
    // The client and the bar share one remainder: 60 over the client and 60 over the bar make 120,
    // a full notch, and its three codes come with the second event.
    EXPECT_EQ(turn(client, {0, 60}), none);  // half a notch waits for the other half
    EXPECT_EQ(turn(bar, {0, 60}), up);
    // Here 90 is held back as less than a notch. Turning to -90 drops it and holds -90, and a
    // further -30 makes -120, one notch down. Were the 90 merely added in, the sum after the three
    // turns would be -30 and nothing would be sent.
    EXPECT_EQ(turn(client, {0, 90}), none);
    EXPECT_EQ(turn(client, {0, -90}), none);  // the other way starts afresh
    EXPECT_EQ(turn(client, {0, -30}), down);
    EXPECT_EQ(turn(client, {120, 0}), none);  // sideways moves nothing
    // -240 is two notches at three lines each, hence six codes from a single event.
    std::vector<std::string> twoNotches(6, "vscroll 1 30");
    EXPECT_EQ(turn(client, {0, -240}), twoNotches);

    // The setting belongs to the whole application, so it is put back to 3 after this check for
    // the tests that follow.
    QApplication::setWheelScrollLines(1);
    EXPECT_EQ(turn(bar, {0, 120}), std::vector<std::string>{"vscroll 0 30"});
    QApplication::setWheelScrollLines(3);
    EXPECT_EQ(VerticalBar(*m_pFrame)->value(), 30);
    EXPECT_EQ(VerticalBar(*m_pFrame)->sliderPosition(), 30);
}

// The bar's context menu, in Japanese, with each item's code; "scroll here"
// sends what a drag released at the point under the click sends.
TEST_F(WindowLayer, TheBarsContextMenuSendsEachItemsCode)
{
    // Translations also apply to the whole process, which is why the test ends by loading the C
    // locale.
    ASSERT_TRUE(platform::LoadQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
    Show();
    m_pFrame->SetScrollRange(SB_VERT, 0, 100, TRUE);
    m_pFrame->SetScrollPos(SB_VERT, 30, TRUE);
    ProcessEvents();
    QScrollBar* const bar = VerticalBar(*m_pFrame);
    ASSERT_NE(bar, nullptr);
    // Opens the menu at y on the bar, picks the item with this text (none:
    // only reads the menu) and gives the items' texts, a separator as "-".
    const auto pick = [this, bar](int y, const QString& item) {
        m_events.clear();
        const QPoint at(bar->width() / 2, y);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
        // The menu must be up when sendEvent returns, for the lines below read it and pick from
        // it. A menu that ran its own loop would keep the test waiting here.
        QCoreApplication::sendEvent(bar, &event);
        QStringList texts;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without a menu there is nothing to walk through, so the failure is noted and an empty
        // list returned instead of using a null pointer.
        if (!menu) {
            ADD_FAILURE() << "no menu came up";
            return texts;
        }
        for (QAction* action : menu->actions()) {
            texts << (action->isSeparator() ? QString("-") : action->text());
            if (action->text() == item)
                action->trigger();
        }
        // Triggering an action from code does not close the menu, so it is closed by hand.
        // Otherwise the next call could find this one as the active popup.
        menu->close();
        ProcessEvents();
        return texts;
    };
    EXPECT_EQ(pick(bar->height() / 2, ""),
              (QStringList{"ここにスクロール", "-", "上端", "下端", "-", "1 ページ上へ", "1 ページ下へ", "-",
                           "上へスクロール", "下へスクロール"}));
    EXPECT_TRUE(m_events.empty());

    struct Case { const char* item; std::string event; };
    for (const Case& c : {Case{"上端", "vscroll 6 30"}, {"下端", "vscroll 7 30"}, {"1 ページ上へ", "vscroll 2 30"},
                          {"1 ページ下へ", "vscroll 3 30"}, {"上へスクロール", "vscroll 0 30"},
                          {"下へスクロール", "vscroll 1 30"}}) {
        pick(bar->height() / 2, c.item);
        EXPECT_EQ(m_events, std::vector<std::string>{c.event}) << c.item;
    }

    // Near the ends of the groove the thumb goes to the ends of the range; in the middle, half way.
    struct Here { int y; int position; };
    // On a range of 0 to 100, the top pixel gives 0, the bottom one 100 and the middle 50. Each
    // pick sends code 5 and code 4 with that position, then code 8 with 30, since the application
    // did not follow the move.
    for (const Here h : {Here{0, 0}, {bar->height() - 1, 100}, {bar->height() / 2, 50}}) {
        pick(h.y, "ここにスクロール");
        const std::string at = std::to_string(h.position);
        EXPECT_EQ(m_events, (std::vector<std::string>{"vscroll 5 " + at, "vscroll 4 " + at, "vscroll 8 30"})) << h.y;
    }
    EXPECT_EQ(bar->value(), 30);
    platform::LoadQtTranslations(QLocale(QLocale::C));
}

TEST_F(WindowLayer, DropDownEnablesExactlyTheItemsWithHandlers)
{
    auto* bar = m_pFrame->GetHost()->TopLevel()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* menu = bar->actions()[0]->menu();
    // The items are enabled or disabled when the menu is about to show, so the signal is emitted
    // by hand and the menu need not open.
    emit menu->aboutToShow();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isEnabled());
    actions[0]->trigger();
    EXPECT_EQ(m_events.back(), "handled");
}

TEST_F(WindowLayer, AnErrorEscapingAHandlerIsReportedAndTheWindowGoesOn)
{
    Show();
    // SendMessage returns normally although the handler throws: the error is caught at dispatch
    // and turned into a box.
    m_pFrame->SendMessage(WM_COMMAND, ID_THROWS);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    const RecordedBox& box = m_dialogs.boxes[0];
    // The caption is the name main gave to its CWinApp.
    EXPECT_EQ(box.caption, "kestrin");
    EXPECT_EQ(box.type, MB_OK | MB_ICONSTOP);
    EXPECT_NE(box.text.find("/data/GAME01.XDF"), std::string::npos);
    EXPECT_NE(box.text.find("ディスクの空き容量が足りません。"), std::string::npos);
    // A command after the error still reaches its handler, so the failed one has left the window
    // working.
    m_pFrame->SendMessage(WM_COMMAND, ID_HANDLED);
    EXPECT_EQ(m_events.back(), "handled");
}

TEST_F(WindowLayer, AnErrorInAPaintIsReportedAfterThePaintAndPaintingGoesOn)
{
    Show();
    m_pFrame->throwInPaint = true;
    m_pFrame->InvalidateRect(nullptr, FALSE);
    m_pFrame->UpdateWindow();
    // The error is held back while the paint runs: UpdateWindow has returned, yet no box is open.
    // The report comes once events are processed.
    EXPECT_TRUE(m_dialogs.boxes.empty());
    ProcessEvents();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_NE(m_dialogs.boxes[0].text.find("paint failed"), std::string::npos);

    m_pFrame->throwInPaint = false;
    m_events.clear();
    // The failed paint must have been ended properly, or this invalidation would lead to no new
    // paint.
    m_pFrame->InvalidateRect(nullptr, FALSE);
    ProcessEvents();
    EXPECT_EQ(m_events, (std::vector<std::string>{"paint", "paint end"}));
}

// A window destroyed by its own paint handler ends its paint: a report then
// opens at once instead of waiting for a paint that is over.
TEST_F(WindowLayer, AWindowDestroyedInItsPaintLeavesReportsFreeToOpen)
{
    Show();
    m_pFrame->destroyInPaint = true;
    m_pFrame->InvalidateRect(nullptr, FALSE);
    m_pFrame->UpdateWindow();
    // From here on m_pFrame points at a deleted object. The test stops if the flag is not set, and
    // otherwise uses the pointer no more.
    ASSERT_TRUE(m_deleted);
    // No events are processed before the check, so the box has to open inside this call.
    platform::ReportError(nullptr, CString("after the paint"));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "after the paint");
}

// Counts the events that carry queued calls and timers, for every object.
class QueuedCalls : public QObject {
public:
    // A filter on the application object sees events before their receivers do. It must be removed
    // again in the destructor, while the object still exists.
    QueuedCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MetaCall || event->type() == QEvent::Timer;
        // Returning false lets the event go on to its receiver, so counting changes nothing.
        return false;
    }
    int count = 0;
};

TEST_F(WindowLayer, AnErrorWhileAReportIsUpWaitsForItWithoutSpinningTheLoop)
{
    Show();
    // The -1 would remain if the callback never ran, and the check for 0 below would then fail.
    int queued = -1;
    m_dialogs.duringBox = [&] {
        // The callback also runs for the second box, where it must not raise a third error.
        if (m_dialogs.boxes.size() != 1)
            return;
        m_pFrame->SendMessage(WM_COMMAND, ID_THROWS);  // a second error while the first box is up
        QueuedCalls calls;
        // A report that waited by posting itself again or by a timer would be counted in these
        // passes, so the count must stay 0.
        for (int pass = 0; pass < 50; ++pass)
            QCoreApplication::processEvents();
        queued = calls.count;
        EXPECT_EQ(m_dialogs.boxes.size(), 1u) << "the second report waits for the first";
    };
    m_pFrame->SendMessage(WM_COMMAND, ID_THROWS);
    EXPECT_EQ(queued, 0) << "the loop was woken while the box was up";
    // Both boxes are done when SendMessage returns: the second opens once the first has closed,
    // without a further turn of the loop here.
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, m_dialogs.boxes[0].text);
}

TEST_F(WindowLayer, TheCloseBoxDestroysTheWindowDeletesItsObjectAndEndsTheLoop)
{
    // The frame becomes the main window of this local application object, so the quit and the
    // cleared pointer can be read from it.
    CWinApp app("probe");
    app.m_pMainWnd = m_pFrame;
    Show();
    // Everything checked below must happen inside close, since no events are processed in between.
    m_pFrame->GetHost()->TopLevel()->close();
    EXPECT_TRUE(m_deleted);
    EXPECT_TRUE(app.IsQuitPosted());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_TRUE(m_dialogs.boxes.empty());  // nothing asked
}

TEST_F(WindowLayer, MinimisingReportsAnEmptyClientAndRestoringTheRealOne)
{
    Show();
    // The size is taken before minimising, because the client area is reported as 0x0 until the
    // window is restored.
    const std::string restored = SizeEvent();
    m_pFrame->GetHost()->TopLevel()->showMinimized();
    ProcessEvents();
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.front(), "size 1 0x0");
    m_events.clear();
    m_pFrame->GetHost()->TopLevel()->showNormal();
    ProcessEvents();
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.front(), restored);
}

TEST(Bitmaps, ASelectedBitmapOutlivesItsObjectUntilTheContextLetsGo)
{
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(nullptr, 8, 8);
    const auto first = bitmap.GetHandle();
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    memory.SelectObject(&bitmap);
    // The bitmap object lets go of its 8 x 8 image and takes a new one of 16 x 16, while the
    // context still has the old one selected. The fill must therefore land in the old image, and
    // the new one keeps its own size.
    bitmap.DeleteObject();
    bitmap.CreateCompatibleBitmap(nullptr, 16, 16);
    memory.FillSolidRect(0, 0, 8, 8, RGB(255, 0, 0));
    // The context is deleted before the pixel is read, so the drawing is finished and the image
    // released by then.
    memory.DeleteDC();
    EXPECT_EQ(first->image.pixelColor(4, 4), QColor(255, 0, 0));
    EXPECT_EQ(bitmap.GetHandle()->image.width(), 16);
}

TEST(Fonts, AnInstalledFaceIsTakenAndAMissingOneFallsBackToAJapaneseGothic)
{
    // The first two faces must be installed where the tests run. For the third, any family with
    // "Gothic" in its name will do.
    const std::array<std::pair<const char*, const char*>, 3> cases{{
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"IPAGothic", "IPAGothic"},
        {"ＭＳ ゴシック", "Gothic"},  // not installed here
    }};
    for (const auto& [face, family] : cases) {
        CFont font;
        // The size is in tenths of a point, so 100 asks for 10 points.
        font.CreatePointFont(100, face);
        // QFontInfo tells which font is really used, whereas the QFont itself would only repeat
        // the name asked for.
        const QString chosen = QFontInfo(font.GetHandle()->font).family();
        EXPECT_TRUE(chosen.contains(family)) << face << " gave " << chosen.toStdString();
    }
}

TEST(Drops, QueryCopiesWholePathsOrNothing)
{
    DropFiles drop{{"/a/first.XDF", "/b/second.XDF"}};
    // The first path has 12 characters and needs 13 bytes with its NUL, so it fits in 16.
    char buffer[16];
    EXPECT_EQ(DragQueryFile(&drop, DRAG_QUERY_COUNT, nullptr, 0), 2u);
    // Without a buffer the call gives the path's length, not counting the NUL.
    EXPECT_EQ(DragQueryFile(&drop, 0, nullptr, 0), 12u);
    EXPECT_EQ(DragQueryFile(&drop, 0, buffer, sizeof buffer), 12u);
    EXPECT_STREQ(buffer, "/a/first.XDF");
    char small[13];
    // A path that does not fit is not cut short: the result is 0 and the buffer holds an empty
    // string.
    EXPECT_EQ(DragQueryFile(&drop, 1, small, sizeof small), 0u);  // 13 bytes and its NUL do not fit
    EXPECT_STREQ(small, "");
    // Index 2 is one past the last of the two paths and gives 0, like a path that does not fit.
    EXPECT_EQ(DragQueryFile(&drop, 2, buffer, sizeof buffer), 0u);
    DragFinish(&drop);
    // After DragFinish even the index that worked before gives 0.
    EXPECT_EQ(DragQueryFile(&drop, 0, buffer, sizeof buffer), 0u);
}

}  // namespace
