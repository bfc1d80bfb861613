// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// A window's vertical scroll bar under the application's control: user
// actions become WM_VSCROLL with the API's scroll codes and move nothing by
// themselves; the thumb moves when the application sets the position. The
// wheel and the bar's context menu send the same codes.
#pragma once

#include "win32.h"

#include <QObject>
#include <QPoint>
#include <QScrollBar>

namespace platform {

class WindowHost;
class ScrollBarBridge;

class WindowScrollBar : public QScrollBar {
public:
    explicit WindowScrollBar(QWidget* parent);
    void SetBridge(ScrollBarBridge* bridge) { m_pBridge = bridge; }
    ScrollBarBridge* Bridge() const { return m_pBridge; }

    // The value whose thumb lies centred on a point of the bar.
    int ValueAt(QPoint point) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ScrollBarBridge* m_pBridge = nullptr;
};

class ScrollBarBridge {
public:
    ScrollBarBridge(WindowScrollBar& bar, WindowHost& host);
    ~ScrollBarBridge();

    // Returns whether the bar appeared or disappeared.
    bool SetRange(int minimum, int maximum);
    void GetRange(int* minimum, int* maximum) const;
    // Returns the previous position; a position outside the range goes to its nearer end.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    // The position as a screen reader hears it: in the owner's lines, where it has any.
    int LinesAt(int position) const;
    bool IsVisible() const { return m_nMax > m_nMin; }
    void SetPageStep(int step);
    void OnMouseReleased();
    // Turns wheel turns (eighths of a degree, positive away from the user)
    // into line codes: the desktop's lines per notch of 120, the remainder
    // kept for the next turn.
    void OnWheel(int angleDelta);
    // What a drag released at position sends.
    void ScrollTo(int position);
    // Shows the bar's context menu; here is the value under the click.
    void OnContextMenu(int here, QPoint globalPos);
    void Send(UINT code, int position);

private:
    void OnAction(int action);
    void ShowPosition();

    WindowScrollBar& m_bar;
    WindowHost& m_host;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nPos = 0;
    int m_nWheelRemainder = 0;
    QObject m_context;  // ends the connections with the bridge
};

}  // namespace platform
