// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CWnd and CFrameWnd: windows whose messages reach their handlers through
// chained static message maps, and the device contexts of their client
// areas. The window itself is a Qt widget kept behind the layer.
#pragma once

#include "gdi.h"
#include "message_map.h"
#include "text.h"
#include "win32.h"

#include <memory>

struct MenuResource;

namespace platform {
class WindowHost;
}

struct CREATESTRUCT {
    LPCTSTR lpszName;
    DWORD style;
    DWORD dwExStyle;
    int x, y, cx, cy;
};

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;

// A drop-down menu while WM_INITMENUPOPUP prepares it.
class CMenu {
public:
    virtual ~CMenu() = default;
    virtual UINT GetMenuItemCount() const = 0;
    virtual UINT GetMenuItemID(int position) const = 0;
    // Returns the previous state (MF_ENABLED or MF_GRAYED).
    virtual UINT EnableMenuItem(UINT id, UINT enable) = 0;
};

class CWnd {
public:
    CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;

    // Dispatches through the message maps, then the default handling. An
    // exception that escapes a handler stops here: the generic error report
    // shows it and 0 is returned.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Whether the message maps handle this command.
    bool HandlesCommand(UINT id) const;

    bool IsWindow() const { return m_pHost != nullptr; }
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    // Moves and resizes; the new client size arrives as WM_SIZE before it returns.
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    BOOL ShowWindow(int cmdShow);
    // Paints the invalid client area at once.
    void UpdateWindow();
    // Marks the whole client area for repainting (a rectangle widens to it).
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void Invalidate(BOOL erase = TRUE) { InvalidateRect(nullptr, erase); }
    void SetWindowText(LPCTSTR text);
    CString GetWindowText() const;
    // A bar whose maximum is not above its minimum is hidden; showing or
    // hiding it resizes the client area, reported as WM_SIZE before return.
    // A window has only the vertical bar (SB_VERT): the calls for the
    // horizontal one change nothing and read an empty range at 0.
    void SetScrollRange(int bar, int minimum, int maximum, BOOL redraw = TRUE);
    void GetScrollRange(int bar, int* minimum, int* maximum) const;
    int SetScrollPos(int bar, int position, BOOL redraw = TRUE);
    int GetScrollPos(int bar) const;
    bool IsScrollBarVisible(int bar) const;
    void DragAcceptFiles(BOOL accept = TRUE);
    BOOL DestroyWindow();
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

    // What a screen reader reads as the client area's text: lines that are
    // only ever added, the newest last, and the height of one in the units of
    // the vertical bar's position. A window that draws no text has none.
    virtual int GetAccessibleLineCount() const { return 0; }
    virtual CString GetAccessibleLine(int) const { return CString(); }
    virtual int GetAccessibleLineHeight() const { return 0; }
    // Tells a screen reader that the newest line was added, so that it is read out.
    void NotifyAccessibleLineAdded();

    platform::WindowHost* GetHost() const { return m_pHost.get(); }

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called once the window is gone; a frame window deletes itself here.
    virtual void PostNcDestroy() {}

    std::unique_ptr<platform::WindowHost> m_pHost;
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd() = default;

    static const MessageMap* GetThisMessageMap();
    const MessageMap* GetMessageMap() const override;

    // Creates the window hidden with its menu; WM_CREATE is handled before
    // it returns. className and context are accepted in their usual
    // places and not used.
    BOOL Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent = nullptr,
                const MenuResource* menu = nullptr, DWORD exStyle = 0, void* context = nullptr);

protected:
    // The frame's default handling.
    void OnClose();
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    BOOL OnEraseBkgnd(CDC* dc);
    void PostNcDestroy() override;
};

// Painting of a window's client area between its construction and destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
};

// The client area of a window outside painting: a reference for compatible
// bitmaps and device contexts. Drawing through it changes nothing on screen.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
};
