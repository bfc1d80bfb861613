// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The close box and minimising of a frame window.
#include "widgets.h"
#include "window_host.h"

#include "wnd.h"

#include <QCloseEvent>
#include <QEvent>

namespace platform {

void FrameWidget::closeEvent(QCloseEvent* event)
{
    // The window decides through WM_CLOSE; its default handling destroys it.
    event->ignore();
    if (m_host && m_host->Owner())
        m_host->Owner()->SendMessage(WM_CLOSE);
}

void FrameWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_host || !m_host->Owner())
        return;
    if (isMinimized())
        m_host->ReportMinimized();
    else
        m_host->SyncClientSize();
}

}  // namespace platform
