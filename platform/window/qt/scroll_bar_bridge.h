// A window scroll bar under the application's control: user actions become
// WM_VSCROLL or WM_HSCROLL with the API's scroll codes and move nothing by
// themselves; the thumb moves when the application sets the position.
#pragma once

#include "win32.h"

#include <QObject>
#include <QScrollBar>

namespace platform {

class WindowHost;
class ScrollBarBridge;

class WindowScrollBar : public QScrollBar {
public:
    WindowScrollBar(Qt::Orientation orientation, QWidget* parent);
    void SetBridge(ScrollBarBridge* bridge) { m_pBridge = bridge; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    ScrollBarBridge* m_pBridge = nullptr;
};

class ScrollBarBridge {
public:
    ScrollBarBridge(WindowScrollBar& bar, WindowHost& host, UINT message);
    ~ScrollBarBridge();

    // Returns whether the bar appeared or disappeared.
    bool SetRange(int minimum, int maximum);
    void GetRange(int* minimum, int* maximum) const;
    // Returns the previous position; a position outside the range goes to its nearer end.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    bool IsVisible() const { return m_nMax > m_nMin; }
    void SetPageStep(int step);
    void OnMouseReleased();

private:
    void OnAction(int action);
    void ShowPosition();
    void Send(UINT code, int position);

    WindowScrollBar& m_bar;
    WindowHost& m_host;
    UINT m_message;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nPos = 0;
    QObject m_context;  // ends the connections with the bridge
};

}  // namespace platform
