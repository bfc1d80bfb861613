// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The Qt widgets behind one frame window: the top-level widget with its menu
// bar, the sunken client edge, the client area and the vertical scroll bar,
// the one bar a window has. Nothing of Qt shows here beyond the names of the
// widgets, so that CWnd stays free of it.
#pragma once

#include "text.h"
#include "win32.h"

#include <memory>
#include <string_view>

class CWnd;
class QPainter;
class QString;
class QWidget;
struct CREATESTRUCT;
struct MenuResource;

namespace platform {

class ClientWidget;
class ScrollBarBridge;

// Whether any window is painting: Qt opens no box in the middle of a paint.
bool IsAnyWindowPainting();

class WindowHost {
public:
    WindowHost(CWnd& owner, const CREATESTRUCT& create, const MenuResource* menu);
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;
    // Hides the widgets and lets Qt delete them once the current event is done.
    ~WindowHost();

    // The window the widgets report to; null once the window is destroyed.
    CWnd* Owner() const { return m_pOwner; }
    QWidget* TopLevel() const;
    ClientWidget* Client() const { return m_pClient; }

    RECT ClientRect();
    RECT WindowRect() const;
    void Move(int x, int y, int width, int height);
    void Show(int cmdShow);
    bool IsVisible() const;
    // The title is shown as it stands, "[*]" included; bytes that are not
    // valid UTF-8 read back as replacement characters.
    void SetTitle(std::string_view title);
    CString Title() const;
    void SetAcceptDrops(bool accept);

    // Painting.
    void Invalidate(bool erase);
    void Update();
    bool TakeErase();
    void BeginPaint(QPainter* painter);
    void EndPaint();
    QPainter* PaintPainter() const { return m_pPaintPainter; }
    double DevicePixelRatio() const;

    // The vertical bar. Showing or hiding it resizes the client area, which
    // is reported as WM_SIZE before SetScrollRange returns.
    ScrollBarBridge& VerticalBar() const;
    void SetScrollRange(int minimum, int maximum);
    void GetScrollRange(int* minimum, int* maximum) const;
    int SetScrollPos(int position);
    int GetScrollPos() const;
    bool IsScrollBarVisible() const;

    // The owner's lines as one text, a line each, kept as they are added.
    const QString& AccessibleText();
    // Tells a screen reader of the text added since it was last read.
    void AnnounceAddedText();
    // Lays out the widgets at once and reports a changed client size as WM_SIZE.
    void SyncClientSize();
    void ReportMinimized();

private:
    struct Widgets;

    CWnd* m_pOwner;
    std::unique_ptr<Widgets> m_pWidgets;  // what holds Qt's types
    ClientWidget* m_pClient = nullptr;
    std::unique_ptr<ScrollBarBridge> m_pVert;
    int m_nAccessibleLines = 0;
    bool m_bMinimized = false;
    bool m_bSyncing = false;
    bool m_bErase = false;
    bool m_bUpdatePending = false;
    QPainter* m_pPaintPainter = nullptr;
};

}  // namespace platform
