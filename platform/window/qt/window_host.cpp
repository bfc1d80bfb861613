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
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPointer>
#include <QSize>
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

int g_nPaints = 0;  // paints under way, of every window

}  // namespace

bool IsAnyWindowPainting() { return g_nPaints > 0; }

struct WindowHost::Widgets {
    QPointer<FrameWidget> frame;
    QString title;
    QString accessibleText;
    QSize reportedSize;
    QObject context;  // ends the menu's connections with the host
};

WindowHost::WindowHost(CWnd& owner, const CREATESTRUCT& create, const MenuResource* menu)
    : m_pOwner(&owner), m_pWidgets(std::make_unique<Widgets>())
{
    auto* frame = new FrameWidget(*this);
    m_pWidgets->frame = frame;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (menu) {
        auto* bar = new QMenuBar(frame);
        BuildMenuBar(*bar, *menu, *this, m_pWidgets->context);
        layout->setMenuBar(bar);
    }

    // The sunken edge that frame windows draw around their client area.
    auto* edge = new QFrame(frame);
    edge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    edge->setLineWidth(2);
    layout->addWidget(edge);
    auto* row = new QHBoxLayout(edge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_pClient = new ClientWidget(*this);
    row->addWidget(m_pClient);
    auto* vert = new WindowScrollBar(edge);
    row->addWidget(vert);
    m_pVert = std::make_unique<ScrollBarBridge>(*vert, *this);

    SetTitle(create.lpszName ? create.lpszName : "");
    frame->resize(std::max(create.cx, 0), std::max(create.cy, 0));
    if (create.x != CW_USEDEFAULT)
        frame->move(create.x, create.y);
    ActivateLayout(*frame);
    // A window created hidden learns its size with its first move, resize or show.
    m_pWidgets->reportedSize = m_pClient->size();
}

WindowHost::~WindowHost()
{
    EndPaint();  // a window destroyed by its own paint handler
    m_pOwner = nullptr;
    m_pVert.reset();
    if (m_pClient)
        m_pClient->Detach();
    if (FrameWidget* frame = m_pWidgets->frame) {
        frame->Detach();
        frame->hide();
        // The widget may be in the middle of delivering the event that destroyed the window.
        frame->deleteLater();
    }
}

QWidget* WindowHost::TopLevel() const { return m_pWidgets->frame; }

RECT WindowHost::ClientRect()
{
    if (QWidget* frame = TopLevel())
        ActivateLayout(*frame);
    if (m_bMinimized || !m_pClient)
        return {};
    return {0, 0, m_pClient->width(), m_pClient->height()};
}

RECT WindowHost::WindowRect() const
{
    const QWidget* frame = TopLevel();
    if (!frame)
        return {};
    const QRect g = frame->geometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void WindowHost::Move(int x, int y, int width, int height)
{
    QWidget* frame = TopLevel();
    if (!frame)
        return;
    // Leave a window that the system has not yet placed where the system puts it.
    if (QPoint(x, y) != frame->geometry().topLeft())
        frame->move(x, y);
    frame->resize(std::max(width, 0), std::max(height, 0));
    SyncClientSize();
}

void WindowHost::Show(int cmdShow)
{
    QWidget* frame = TopLevel();
    if (!frame)
        return;
    switch (cmdShow) {
    case SW_HIDE: frame->hide(); return;
    case SW_SHOWMINIMIZED: frame->showMinimized(); break;
    case SW_SHOWMAXIMIZED: frame->showMaximized(); break;
    default: frame->show(); break;
    }
    SyncClientSize();
}

bool WindowHost::IsVisible() const { return TopLevel() && TopLevel()->isVisible(); }

void WindowHost::SetTitle(std::string_view title)
{
    m_pWidgets->title = ToQString(title);
    if (QWidget* frame = TopLevel())
        frame->setWindowTitle(LiteralWindowTitle(m_pWidgets->title));
}

CString WindowHost::Title() const { return TopLevel() ? FromQString(m_pWidgets->title) : CString(); }

// The whole frame takes files: Qt hands a drop to the nearest widget under
// it that accepts drops, which is the frame wherever the client area is not.
void WindowHost::SetAcceptDrops(bool accept)
{
    if (m_pClient)
        m_pClient->setAcceptDrops(accept);
    if (QWidget* frame = TopLevel())
        frame->setAcceptDrops(accept);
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
    EndPaint();
    m_pPaintPainter = painter;
    ++g_nPaints;
    m_bUpdatePending = false;
}

void WindowHost::EndPaint()
{
    if (std::exchange(m_pPaintPainter, nullptr))
        --g_nPaints;
}

double WindowHost::DevicePixelRatio() const { return m_pClient ? m_pClient->devicePixelRatioF() : 1.0; }

ScrollBarBridge& WindowHost::VerticalBar() const { return *m_pVert; }

void WindowHost::SetScrollRange(int minimum, int maximum)
{
    if (m_pVert->SetRange(minimum, maximum))
        SyncClientSize();
}

void WindowHost::GetScrollRange(int* minimum, int* maximum) const { m_pVert->GetRange(minimum, maximum); }

int WindowHost::SetScrollPos(int position) { return m_pVert->SetPos(position); }

int WindowHost::GetScrollPos() const { return m_pVert->GetPos(); }

bool WindowHost::IsScrollBarVisible() const { return m_pVert->IsVisible(); }

const QString& WindowHost::AccessibleText()
{
    QString& text = m_pWidgets->accessibleText;
    if (!m_pOwner)
        return text;
    for (const int count = m_pOwner->GetAccessibleLineCount(); m_nAccessibleLines < count; ++m_nAccessibleLines) {
        if (m_nAccessibleLines > 0)
            text += '\n';
        text += ToQString(m_pOwner->GetAccessibleLine(m_nAccessibleLines).str());
    }
    return text;
}

void WindowHost::AnnounceAddedText()
{
    // Without a screen reader listening, the text is gathered once one asks.
    if (!QAccessible::isActive() || !m_pClient)
        return;
    const qsizetype known = m_pWidgets->accessibleText.size();
    const QString& text = AccessibleText();
    if (text.size() == known)
        return;
    QAccessibleTextInsertEvent event(m_pClient, int(known), text.mid(known));
    QAccessible::updateAccessibility(&event);
}

void WindowHost::SyncClientSize()
{
    QWidget* frame = TopLevel();
    if (!frame || !m_pClient || m_bSyncing)
        return;
    m_bSyncing = true;
    ActivateLayout(*frame);
    m_bSyncing = false;
    if (m_bMinimized && !frame->isMinimized())
        m_bMinimized = false;
    const QSize size = m_pClient->size();
    if (m_bMinimized || size == m_pWidgets->reportedSize)
        return;
    m_pWidgets->reportedSize = size;
    m_pVert->SetPageStep(size.height());
    if (m_pOwner)
        m_pOwner->SendMessage(WM_SIZE, frame->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                              MakeSizeParam(size.width(), size.height()));
}

void WindowHost::ReportMinimized()
{
    if (m_bMinimized)
        return;
    m_bMinimized = true;
    m_pWidgets->reportedSize = QSize(0, 0);
    if (m_pOwner)
        m_pOwner->SendMessage(WM_SIZE, SIZE_MINIMIZED, MakeSizeParam(0, 0));
}

}  // namespace platform
