// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "scroll_bar_bridge.h"

#include "layer_texts.h"
#include "message_map.h"
#include "window_host.h"
#include "wnd.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cstdlib>

namespace platform {

// Qt's own context menu would move the bar behind the application's back:
// contextMenuEvent shows one that sends codes instead.
WindowScrollBar::WindowScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    // Clicking the bar leaves the keyboard focus with the widget that had it.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, a drag changes only Qt's sliderPosition; value() keeps the application's
    // position while sliderMoved reports each step.
    setTracking(false);
}

// Works out where the thumb's top would be if its middle lay on the point, then maps that to a
// value. With a groove from 16, 200 high, and a thumb of 40, y = 116 gives 116 - 20 - 16 = 80 of a
// span of 160, so a range of 0 to 100 yields 50.
int WindowScrollBar::ValueAt(QPoint point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    const QRect thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    const int length = thumb.height();
    const int span = groove.height() - length;
    const int at = point.y() - length / 2 - groove.top();
    // Points beyond the thumb's travel give the end values. The span is floored at 0 because
    // std::clamp needs ordered bounds even when the thumb is longer than the groove.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(at, 0, std::max(span, 0)),
                                           std::max(span, 0), option.upsideDown);
}

void WindowScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first: it emits sliderReleased, so SB_THUMBPOSITION is sent before
    // SB_ENDSCROLL. The bridge is looked up only afterwards, since that handler may have destroyed
    // the window and cleared the pointer.
    QScrollBar::mouseReleaseEvent(event);
    if (m_pBridge)
        m_pBridge->OnMouseReleased();
}

void WindowScrollBar::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (m_pBridge)
        m_pBridge->OnWheel(event->angleDelta().y());
}

void WindowScrollBar::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (m_pBridge)
        m_pBridge->OnContextMenu(ValueAt(event->pos()), event->globalPos());
}

ScrollBarBridge::ScrollBarBridge(WindowScrollBar& bar, WindowHost& host) : m_bar(bar), m_host(host)
{
    m_bar.SetBridge(this);
    ShowPosition();
    m_bar.setVisible(false);
    // m_context is the receiver of these connections and the last member declared, so it is
    // destroyed first and no lambda can run on a half-destroyed bridge.
    QObject::connect(&m_bar, &QAbstractSlider::actionTriggered, &m_context, [this](int action) { OnAction(action); });
    QObject::connect(&m_bar, &QAbstractSlider::sliderMoved, &m_context,
                     [this](int position) { Send(SB_THUMBTRACK, position); });
    QObject::connect(&m_bar, &QAbstractSlider::sliderReleased, &m_context,
                     [this] { Send(SB_THUMBPOSITION, m_bar.sliderPosition()); });
}

// The bar outlives the bridge, as the frame is deleted later; with a null pointer its event
// handlers do nothing.
ScrollBarBridge::~ScrollBarBridge() { m_bar.SetBridge(nullptr); }

void ScrollBarBridge::OnAction(int action)
{
    UINT code = SB_ENDSCROLL;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    default:
        // A drag is committed on release; the thumb goes back to where the application has it.
        if (!m_bar.isSliderDown())
            m_bar.setSliderPosition(m_nPos);
        return;
    }
    // Qt has already moved sliderPosition by the step and copies it into value() after this
    // signal. Putting it back first leaves the move to the application: from 40, a line down
    // arrives here as 41 and returns to 40 until a handler calls SetPos.
    m_bar.setSliderPosition(m_nPos);
    Send(code, m_nPos);
}

// Runs after any mouse release on the bar, arrows and groove included. If no handler took up the
// dragged position, the thumb springs back to m_nPos here.
void ScrollBarBridge::OnMouseReleased()
{
    ShowPosition();
    Send(SB_ENDSCROLL, m_nPos);
}

void ScrollBarBridge::OnWheel(int angleDelta)
{
    constexpr int NOTCH = 120;
    // A turn the other way starts afresh, as a finer wheel goes back and forth.
    if ((m_nWheelRemainder > 0 && angleDelta < 0) || (m_nWheelRemainder < 0 && angleDelta > 0))
        m_nWheelRemainder = 0;
    // Three turns of 50 add up to 150: one notch is sent and 30 stays for the next turn. Division
    // truncates towards zero, so -150 likewise gives -1 notch and leaves -30.
    m_nWheelRemainder += angleDelta;
    const int notches = m_nWheelRemainder / NOTCH;
    m_nWheelRemainder -= notches * NOTCH;
    const UINT code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
    const int lines = std::abs(notches) * std::max(QApplication::wheelScrollLines(), 0);
    // A handler may destroy the window, and this bridge with it.
    const QPointer<QObject> alive(&m_context);
    for (int i = 0; i < lines && alive; ++i)
        Send(code, m_nPos);
}

// The standard menu of a window scroll bar: scroll here, the ends, a page and
// a line either way, each sending its code.
void ScrollBarBridge::OnContextMenu(int here, QPoint globalPos)
{
    // Owned by the bar, should the window go while the menu is up; otherwise gone once closed.
    auto* menu = new QMenu(&m_bar);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The value is captured when the menu opens, so the choice scrolls to the point that was
    // clicked even if the position has changed since.
    QObject::connect(menu->addAction(LayerString(LayerText::ScrollHere)), &QAction::triggered, &m_context,
                     [this, here] { ScrollTo(here); });
    struct Item {
        LayerText text;
        UINT code;
    };
    constexpr std::array<std::array<Item, 2>, 3> groups{{
        {{{LayerText::ScrollTop, SB_TOP}, {LayerText::ScrollBottom, SB_BOTTOM}}},
        {{{LayerText::ScrollPageUp, SB_PAGEUP}, {LayerText::ScrollPageDown, SB_PAGEDOWN}}},
        {{{LayerText::ScrollLineUp, SB_LINEUP}, {LayerText::ScrollLineDown, SB_LINEDOWN}}},
    }};
    for (const auto& group : groups) {
        menu->addSeparator();
        for (const Item& item : group) {
            const UINT code = item.code;
            // Unlike the code, m_nPos is read when the entry is chosen, so it is the current
            // position.
            QObject::connect(menu->addAction(LayerString(item.text)), &QAction::triggered, &m_context,
                             [this, code] { Send(code, m_nPos); });
        }
    }
    menu->popup(globalPos);
}

// The offset moves on the thumb's track; a drag's release follows.
void ScrollBarBridge::ScrollTo(int position)
{
    // Either of the first two messages may destroy the window, so the bridge is checked before
    // each further use.
    const QPointer<QObject> alive(&m_context);
    Send(SB_THUMBTRACK, position);
    if (alive)
        Send(SB_THUMBPOSITION, position);
    if (alive)
        Send(SB_ENDSCROLL, m_nPos);
}

// The handler runs before this returns and may delete the bridge, so callers touch no member
// afterwards without a check. The owner is null while the host is being destroyed, and nothing is
// sent then.
void ScrollBarBridge::Send(UINT code, int position)
{
    if (CWnd* owner = m_host.Owner())
        owner->SendMessage(WM_VSCROLL, MakeScrollParam(code, UINT(position)), 0);
}

void ScrollBarBridge::ShowPosition()
{
    // A position set in the middle of a drag would otherwise emit sliderMoved and come back as
    // another SB_THUMBTRACK. The range is set before the value because Qt clips the value to it.
    const QSignalBlocker block(m_bar);
    m_bar.setRange(m_nMin, std::max(m_nMin, m_nMax));
    m_bar.setValue(m_nPos);
    m_bar.setSliderPosition(m_nPos);
}

bool ScrollBarBridge::SetRange(int minimum, int maximum)
{
    const bool wasVisible = IsVisible();
    m_nMin = minimum;
    m_nMax = maximum;
    // A narrower range pulls the position in: 80 becomes 50 when the range shrinks to 0 to 50. A
    // maximum below the minimum counts as the minimum here, while GetRange still returns it as
    // given.
    m_nPos = std::clamp(m_nPos, m_nMin, std::max(m_nMin, m_nMax));
    ShowPosition();
    if (wasVisible == IsVisible())
        return false;
    m_bar.setVisible(IsVisible());
    return true;
}

void ScrollBarBridge::GetRange(int* minimum, int* maximum) const
{
    if (minimum)
        *minimum = m_nMin;
    if (maximum)
        *maximum = m_nMax;
}

int ScrollBarBridge::SetPos(int position)
{
    const int previous = m_nPos;
    m_nPos = std::clamp(position, m_nMin, std::max(m_nMin, m_nMax));
    ShowPosition();
    // Screen readers hear only of real moves, not of a position set again or clipped to the same
    // end.
    if (m_nPos != previous && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(&m_bar, LinesAt(m_nPos));
        QAccessible::updateAccessibility(&event);
    }
    return previous;
}

int ScrollBarBridge::LinesAt(int position) const
{
    const CWnd* owner = m_host.Owner();
    const int line = owner ? owner->GetAccessibleLineHeight() : 0;
    return line > 0 ? position / line : position;
}

void ScrollBarBridge::SetPageStep(int step)
{
    // The step is the client height, which can be 0 in a tiny window, hence the minimum of 1.
    const QSignalBlocker block(m_bar);
    m_bar.setPageStep(std::max(1, step));
}

}  // namespace platform
