// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The two widgets of a frame window that turn Qt events into messages.
#pragma once

#include <QWidget>

namespace platform {

class WindowHost;

// The top-level window: close box, minimising, and files dropped anywhere
// on it (menu bar, scroll bars, edge) that the client area does not take.
class FrameWidget : public QWidget {
public:
    explicit FrameWidget(WindowHost& host) : m_host(&host) {}
    void Detach() { m_host = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    WindowHost* m_host;
};

// The client area: painting, size changes, the wheel and dropped files.
class ClientWidget : public QWidget {
public:
    explicit ClientWidget(WindowHost& host);
    void Detach() { m_host = nullptr; }
    WindowHost* Host() const { return m_host; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    WindowHost* m_host;
};

}  // namespace platform
