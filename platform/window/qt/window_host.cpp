// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "window_host.h"

#include "menu_bridge.h"
#include "qt_text.h"
#include "scroll_bar_bridge.h"
#include "widgets.h"
#include "wnd.h"

#include <QAccessible>
#include <QFrame>
#include <QGridLayout>
#include <QMenuBar>
#include <QVBoxLayout>

namespace platform {

namespace {

// Lays out a window and the widgets inside it at once. A hidden window's
// layouts do nothing on activate() unless invalidated first, and nested
// layouts follow only when their widget is visible, so each is activated.
void ActivateLayout(QWidget& window)
{
    QList<QWidget*> widgets{&window};
    widgets += window.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (QLayout* layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
}

}  // namespace

WindowHost::WindowHost(CWnd& owner, const CREATESTRUCT& create, const MenuResource* menu) : m_pOwner(&owner)
{
    m_pFrame = new FrameWidget(*this);
    auto* layout = new QVBoxLayout(m_pFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (menu) {
        auto* bar = new QMenuBar(m_pFrame);
        BuildMenuBar(*bar, *menu, *this, m_context);
        layout->setMenuBar(bar);
    }

    // The sunken edge that frame windows draw around their client area.
    auto* edge = new QFrame(m_pFrame);
    edge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    edge->setLineWidth(2);
    layout->addWidget(edge);
    auto* grid = new QGridLayout(edge);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    m_pClient = new ClientWidget(*this);
    grid->addWidget(m_pClient, 0, 0);
    auto* vert = new WindowScrollBar(Qt::Vertical, edge);
    auto* horz = new WindowScrollBar(Qt::Horizontal, edge);
    grid->addWidget(vert, 0, 1);
    grid->addWidget(horz, 1, 0);
    m_pVert = std::make_unique<ScrollBarBridge>(*vert, *this, WM_VSCROLL);
    m_pHorz = std::make_unique<ScrollBarBridge>(*horz, *this, WM_HSCROLL);

    SetTitle(ToQString(create.lpszName ? create.lpszName : ""));
    m_pFrame->resize(std::max(create.cx, 0), std::max(create.cy, 0));
    if (create.x != CW_USEDEFAULT)
        m_pFrame->move(create.x, create.y);
    ActivateLayout(*m_pFrame);
    // A window created hidden learns its size with its first move, resize or show.
    m_reportedSize = m_pClient->size();
}

WindowHost::~WindowHost()
{
    m_pOwner = nullptr;
    m_pVert.reset();
    m_pHorz.reset();
    if (m_pClient)
        m_pClient->Detach();
    if (m_pFrame) {
        m_pFrame->Detach();
        m_pFrame->hide();
        // The widget may be in the middle of delivering the event that destroyed the window.
        m_pFrame->deleteLater();
    }
}

QWidget* WindowHost::TopLevel() const { return m_pFrame; }
ClientWidget* WindowHost::Client() const { return m_pClient; }

RECT WindowHost::ClientRect()
{
    if (m_pFrame)
        ActivateLayout(*m_pFrame);
    if (m_bMinimized || !m_pClient)
        return {};
    return {0, 0, m_pClient->width(), m_pClient->height()};
}

RECT WindowHost::WindowRect() const
{
    if (!m_pFrame)
        return {};
    const QRect g = m_pFrame->geometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void WindowHost::Move(int x, int y, int width, int height)
{
    if (!m_pFrame)
        return;
    // Leave a window that the system has not yet placed where the system puts it.
    if (QPoint(x, y) != m_pFrame->geometry().topLeft())
        m_pFrame->move(x, y);
    m_pFrame->resize(std::max(width, 0), std::max(height, 0));
    SyncClientSize();
}

void WindowHost::Show(int cmdShow)
{
    if (!m_pFrame)
        return;
    switch (cmdShow) {
    case SW_HIDE: m_pFrame->hide(); return;
    case SW_SHOWMINIMIZED: m_pFrame->showMinimized(); break;
    case SW_SHOWMAXIMIZED: m_pFrame->showMaximized(); break;
    default: m_pFrame->show(); break;
    }
    SyncClientSize();
}

void WindowHost::SetTitle(const QString& title)
{
    m_title = title;
    if (m_pFrame)
        m_pFrame->setWindowTitle(LiteralWindowTitle(title));
}

QString WindowHost::Title() const { return m_pFrame ? m_title : QString(); }

// The whole frame takes files: Qt hands a drop to the nearest widget under
// it that accepts drops, which is the frame wherever the client area is not.
void WindowHost::SetAcceptDrops(bool accept)
{
    if (m_pClient)
        m_pClient->setAcceptDrops(accept);
    if (m_pFrame)
        m_pFrame->setAcceptDrops(accept);
}

void WindowHost::Invalidate(bool erase)
{
    m_bErase = m_bErase || erase;
    // Qt already holds the whole area for the paint to come, or paints all of
    // it anyway once the window is shown, sized or restored; asking again only
    // costs the log an update() walk for every line appended.
    if (m_bUpdatePending)
        return;
    m_bUpdatePending = true;
    if (m_pClient)
        m_pClient->update();
}

void WindowHost::Update()
{
    if (m_bUpdatePending && m_pClient && m_pClient->isVisible())
        m_pClient->repaint();
}

bool WindowHost::TakeErase() { return std::exchange(m_bErase, false); }

void WindowHost::BeginPaint(QPainter* painter)
{
    m_pPaintPainter = painter;
    m_bUpdatePending = false;
}

void WindowHost::EndPaint() { m_pPaintPainter = nullptr; }

qreal WindowHost::DevicePixelRatio() const { return m_pClient ? m_pClient->devicePixelRatioF() : 1.0; }

ScrollBarBridge& WindowHost::Bar(int bar) const { return bar == SB_HORZ ? *m_pHorz : *m_pVert; }

const QString& WindowHost::AccessibleText()
{
    if (!m_pOwner)
        return m_accessibleText;
    for (const int count = m_pOwner->GetAccessibleLineCount(); m_nAccessibleLines < count; ++m_nAccessibleLines) {
        if (m_nAccessibleLines > 0)
            m_accessibleText += '\n';
        m_accessibleText += ToQString(m_pOwner->GetAccessibleLine(m_nAccessibleLines).str());
    }
    return m_accessibleText;
}

void WindowHost::AnnounceAddedText()
{
    // Without a screen reader listening, the text is gathered once one asks.
    if (!QAccessible::isActive() || !m_pClient)
        return;
    const qsizetype known = m_accessibleText.size();
    const QString& text = AccessibleText();
    if (text.size() == known)
        return;
    QAccessibleTextInsertEvent event(m_pClient, int(known), text.mid(known));
    QAccessible::updateAccessibility(&event);
}

void WindowHost::SyncClientSize()
{
    if (!m_pFrame || !m_pClient || m_bSyncing)
        return;
    m_bSyncing = true;
    ActivateLayout(*m_pFrame);
    m_bSyncing = false;
    if (m_bMinimized && !m_pFrame->isMinimized())
        m_bMinimized = false;
    const QSize size = m_pClient->size();
    if (m_bMinimized || size == m_reportedSize)
        return;
    m_reportedSize = size;
    m_pVert->SetPageStep(size.height());
    m_pHorz->SetPageStep(size.width());
    if (m_pOwner)
        m_pOwner->SendMessage(WM_SIZE, m_pFrame->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                              MakeSizeParam(size.width(), size.height()));
}

void WindowHost::ReportMinimized()
{
    if (m_bMinimized)
        return;
    m_bMinimized = true;
    m_reportedSize = QSize(0, 0);
    if (m_pOwner)
        m_pOwner->SendMessage(WM_SIZE, SIZE_MINIMIZED, MakeSizeParam(0, 0));
}

}  // namespace platform
