#include "scroll_bar_bridge.h"

#include "message_map.h"
#include "window_host.h"
#include "wnd.h"

#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>

namespace platform {

WindowScrollBar::WindowScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    setFocusPolicy(Qt::NoFocus);
    // "Scroll here" and friends would move the bar behind the application's back.
    setContextMenuPolicy(Qt::NoContextMenu);
    setTracking(false);
}

void WindowScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    QScrollBar::mouseReleaseEvent(event);
    if (m_pBridge)
        m_pBridge->OnMouseReleased();
}

void WindowScrollBar::wheelEvent(QWheelEvent* event) { event->accept(); }

ScrollBarBridge::ScrollBarBridge(WindowScrollBar& bar, WindowHost& host, UINT message)
    : m_bar(bar), m_host(host), m_message(message)
{
    m_bar.SetBridge(this);
    ShowPosition();
    m_bar.setVisible(false);
    QObject::connect(&m_bar, &QAbstractSlider::actionTriggered, &m_context, [this](int action) { OnAction(action); });
    QObject::connect(&m_bar, &QAbstractSlider::sliderMoved, &m_context,
                     [this](int position) { Send(SB_THUMBTRACK, position); });
    QObject::connect(&m_bar, &QAbstractSlider::sliderReleased, &m_context,
                     [this] { Send(SB_THUMBPOSITION, m_bar.sliderPosition()); });
}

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
    m_bar.setSliderPosition(m_nPos);
    Send(code, m_nPos);
}

void ScrollBarBridge::OnMouseReleased()
{
    ShowPosition();
    Send(SB_ENDSCROLL, m_nPos);
}

void ScrollBarBridge::Send(UINT code, int position)
{
    if (CWnd* owner = m_host.Owner())
        owner->SendMessage(m_message, MakeScrollParam(code, UINT(position)), 0);
}

void ScrollBarBridge::ShowPosition()
{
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
    return previous;
}

void ScrollBarBridge::SetPageStep(int step)
{
    const QSignalBlocker block(m_bar);
    m_bar.setPageStep(std::max(1, step));
}

}  // namespace platform
