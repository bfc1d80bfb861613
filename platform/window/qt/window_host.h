// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The Qt widgets behind one frame window: the top-level widget with its menu
// bar, the sunken client edge, the client area and the window's scroll bars.
#pragma once

#include "win32.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <memory>

class CWnd;
class QPainter;
class QWidget;
struct CREATESTRUCT;
struct MenuResource;

namespace platform {

class ClientWidget;
class FrameWidget;
class ScrollBarBridge;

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
    ClientWidget* Client() const;

    RECT ClientRect();
    RECT WindowRect() const;
    void Move(int x, int y, int width, int height);
    void Show(int cmdShow);
    // The title is shown as it stands, "[*]" included.
    void SetTitle(const QString& title);
    QString Title() const;
    void SetAcceptDrops(bool accept);

    // Painting.
    void Invalidate(bool erase);
    void Update();
    bool TakeErase();
    void BeginPaint(QPainter* painter);
    void EndPaint();
    QPainter* PaintPainter() const { return m_pPaintPainter; }
    bool IsPainting() const { return m_pPaintPainter != nullptr; }
    qreal DevicePixelRatio() const;

    ScrollBarBridge& Bar(int bar) const;

    // The owner's lines as one text, a line each, kept as they are added.
    const QString& AccessibleText();
    // Tells a screen reader of the text added since it was last read.
    void AnnounceAddedText();
    // Lays out the widgets at once and reports a changed client size as WM_SIZE.
    void SyncClientSize();
    void ReportMinimized();

private:
    CWnd* m_pOwner;
    QPointer<FrameWidget> m_pFrame;
    ClientWidget* m_pClient = nullptr;
    std::unique_ptr<ScrollBarBridge> m_pHorz;
    std::unique_ptr<ScrollBarBridge> m_pVert;
    QString m_title;
    QString m_accessibleText;
    int m_nAccessibleLines = 0;
    QSize m_reportedSize;
    bool m_bMinimized = false;
    bool m_bSyncing = false;
    bool m_bErase = false;
    bool m_bUpdatePending = false;
    QPainter* m_pPaintPainter = nullptr;
    QObject m_context;  // ends the menu's connections with the host
};

}  // namespace platform
