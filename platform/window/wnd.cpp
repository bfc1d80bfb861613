// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "wnd.h"

#include "app.h"
#include "dialogs.h"
#include "qt/desktop_setup.h"
#include "qt/device_context.h"
#include "qt/window_host.h"

// Searches this class's entries before those of its base, so a derived handler hides the inherited
// one, and the first match within a map wins. The command id counts only for WM_COMMAND.
const MessageMapEntry* MessageMap::Find(UINT message, UINT commandId) const
{
    for (const MessageMap* map = this; map; map = map->m_base)
        for (const MessageMapEntry& entry : map->m_entries)
            if (entry.message == message && (message != WM_COMMAND || entry.commandId == commandId))
                return &entry;
    return nullptr;
}

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

const MessageMap* CWnd::GetThisMessageMap()
{
    // The null base ends the search in Find.
    static const MessageMap map{nullptr, {}};
    return &map;
}

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages are often sent from inside Qt's event handlers, which exceptions must not cross, so
    // a failing handler is reported here and its result is 0.
    try {
        // The command id is the low 16 bits: a wParam of 0x18003 looks up 0x8003.
        const UINT id = message == WM_COMMAND ? UINT(wParam & 0xFFFF) : 0;
        if (const MessageMapEntry* entry = GetMessageMap()->Find(message, id))
            return entry->invoke(*this, entry->handler, Message{message, wParam, lParam});
        return DefWindowProc(message, wParam, lParam);
    } catch (...) {
        platform::ReportError(this, platform::DescribeCurrentException());
        return 0;
    }
}

bool CWnd::HandlesCommand(UINT id) const { return GetMessageMap()->Find(WM_COMMAND, id) != nullptr; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM)
{
    if (message == WM_PAINT) {
        // Validates the area; erases it when asked to.
        CPaintDC dc(this);
    }
    return 0;
}

void CWnd::GetClientRect(LPRECT rect) const
{
    *rect = m_pHost ? m_pHost->ClientRect() : RECT{};
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    *rect = m_pHost ? m_pHost->WindowRect() : RECT{};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    if (!m_pHost)
        return;
    m_pHost->Move(x, y, width, height);
    if (repaint)
        InvalidateRect(nullptr, TRUE);
}

// Returns whether the window was visible before the call, so the state is read before Show changes
// it.
BOOL CWnd::ShowWindow(int cmdShow)
{
    if (!m_pHost)
        return FALSE;
    const bool wasVisible = m_pHost->IsVisible();
    m_pHost->Show(cmdShow);
    return wasVisible;
}

// Paints at once, but only if an invalidation is pending and the client area is visible.
void CWnd::UpdateWindow()
{
    if (m_pHost)
        m_pHost->Update();
}

// The rectangle is ignored and the whole client area is invalidated. A request to erase stays in
// force until a paint takes it, even if later calls pass FALSE.
void CWnd::InvalidateRect(LPCRECT, BOOL erase)
{
    if (m_pHost)
        m_pHost->Invalidate(erase != FALSE);
}

void CWnd::NotifyAccessibleLineAdded()
{
    if (m_pHost)
        m_pHost->AnnounceAddedText();
}

void CWnd::SetWindowText(LPCTSTR text)
{
    if (m_pHost)
        m_pHost->SetTitle(text ? text : "");
}

CString CWnd::GetWindowText() const { return m_pHost ? m_pHost->Title() : CString(); }

// Only the vertical bar exists; others are ignored. If the bar appears or disappears, WM_SIZE can
// reach the window before this returns.
void CWnd::SetScrollRange(int bar, int minimum, int maximum, BOOL)
{
    if (m_pHost && bar == SB_VERT)
        m_pHost->SetScrollRange(minimum, maximum);
}

void CWnd::GetScrollRange(int bar, int* minimum, int* maximum) const
{
    if (m_pHost && bar == SB_VERT) {
        m_pHost->GetScrollRange(minimum, maximum);
        return;
    }
    if (minimum)
        *minimum = 0;
    if (maximum)
        *maximum = 0;
}

// Returns the previous position, or 0 for a bar the window does not have.
int CWnd::SetScrollPos(int bar, int position, BOOL)
{
    return m_pHost && bar == SB_VERT ? m_pHost->SetScrollPos(position) : 0;
}

int CWnd::GetScrollPos(int bar) const { return m_pHost && bar == SB_VERT ? m_pHost->GetScrollPos() : 0; }

bool CWnd::IsScrollBarVisible(int bar) const { return m_pHost && bar == SB_VERT && m_pHost->IsScrollBarVisible(); }

void CWnd::DragAcceptFiles(BOOL accept)
{
    if (m_pHost)
        m_pHost->SetAcceptDrops(accept != FALSE);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_pHost)
        return FALSE;
    // The host still exists during WM_DESTROY, so handlers can read the title, size or scroll
    // position for the last time.
    SendMessage(WM_DESTROY);
    m_pHost.reset();
    CWinApp* app = AfxGetApp();
    // The application's pointer is cleared before PostNcDestroy, which may delete the object it
    // points to.
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        app->PostQuitMessage(0);
    }
    // Must come last: a frame window deletes itself here, so no member may be used afterwards.
    PostNcDestroy();
    return TRUE;
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type)
{
    return AfxMessageBox(this, text, caption, type);
}

const MessageMap* CFrameWnd::GetThisMessageMap()
{
    // As a local static the map is built on first use, after the base map it points to, whatever
    // the order of static initialisation.
    static const MessageMap map{CWnd::GetThisMessageMap(), {
        OnWmClose(&CFrameWnd::OnClose),
        OnWmInitMenuPopup(&CFrameWnd::OnInitMenuPopup),
        OnWmEraseBkgnd(&CFrameWnd::OnEraseBkgnd),
    }};
    return &map;
}

const MessageMap* CFrameWnd::GetMessageMap() const { return GetThisMessageMap(); }

// The host is in place before WM_CREATE, so that handler can already size, title or scroll the
// window. If it returns -1, DestroyWindow deletes this object, and the caller must not use it
// after FALSE.
BOOL CFrameWnd::Create(LPCTSTR, LPCTSTR title, DWORD style, const RECT& rect, CWnd*, const MenuResource* menu,
                       DWORD exStyle, void*)
{
    // The edges become a position and a size: left 100 and right 740 give a width of 640.
    CREATESTRUCT create{title, style, exStyle | WS_EX_CLIENTEDGE, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top};
    m_pHost = std::make_unique<platform::WindowHost>(*this, create, menu);
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

void CFrameWnd::OnClose() { DestroyWindow(); }

// Greys each entry whose command has no handler in the message maps, by looking it up without
// running it.
void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT, BOOL)
{
    for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
        const UINT id = popup->GetMenuItemID(int(i));
        popup->EnableMenuItem(id, MF_BYCOMMAND | (HandlesCommand(id) ? MF_ENABLED : MF_GRAYED));
    }
}

BOOL CFrameWnd::OnEraseBkgnd(CDC* dc)
{
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(0, 0, client.right, client.bottom, platform::WindowColour());
    return TRUE;
}

// A frame window's object lives exactly as long as its window.
void CFrameWnd::PostNcDestroy() { delete this; }

namespace {

double RatioOf(const CWnd* wnd) { return wnd && wnd->GetHost() ? wnd->GetHost()->DevicePixelRatio() : 1.0; }

}  // namespace

// The window erases its background first when an invalidation asked for it.
CPaintDC::CPaintDC(CWnd* wnd)
{
    platform::WindowHost* host = wnd ? wnd->GetHost() : nullptr;
    // The context is attached before the erase below, whose handler draws through it. Outside a
    // paint the host has no painter, and null is passed.
    Attach(std::make_unique<platform::DeviceContext>(platform::DeviceContext::Kind::Paint,
                                                     host ? host->PaintPainter() : nullptr, RatioOf(wnd)));
    // TakeErase clears the request, so a second paint context in the same paint does not wipe what
    // was drawn. The cast to CDC comes first because wParam carries a bare address that is read
    // back as that base type.
    if (host && host->TakeErase())
        wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(this)));
}

CPaintDC::~CPaintDC() = default;

// Gets no painter, even during a paint, and leaves a pending erase for the next CPaintDC.
CClientDC::CClientDC(CWnd* wnd)
{
    Attach(std::make_unique<platform::DeviceContext>(platform::DeviceContext::Kind::Client, nullptr, RatioOf(wnd)));
}
