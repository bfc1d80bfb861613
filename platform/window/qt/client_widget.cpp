// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Painting, size changes and the wheel in a frame window's client area.
#include "widgets.h"
#include "window_host.h"

#include "scroll_bar_bridge.h"
#include "wnd.h"

#include <QPainter>
#include <QWheelEvent>

namespace platform {

ClientWidget::ClientWidget(WindowHost& host) : m_host(&host)
{
    // Every paint covers the whole area itself; what is not painted stays as it was.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(0, 0);
}

void ClientWidget::paintEvent(QPaintEvent*)
{
    if (!m_host || !m_host->Owner())
        return;
    QPainter painter(this);
    m_host->BeginPaint(&painter);
    m_host->Owner()->SendMessage(WM_PAINT);
    if (m_host)
        m_host->EndPaint();
}

void ClientWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_host && m_host->Owner())
        m_host->SyncClientSize();
}

// The wheel scrolls as the vertical bar's line codes, whether the bar shows or not.
void ClientWidget::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (m_host && m_host->Owner())
        m_host->VerticalBar().OnWheel(event->angleDelta().y());
}

}  // namespace platform
