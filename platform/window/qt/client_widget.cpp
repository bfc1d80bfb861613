// Painting and size changes of a frame window's client area.
#include "widgets.h"
#include "window_host.h"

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

// The wheel scrolls nothing: the application moves the log only through its bar.
void ClientWidget::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace platform
