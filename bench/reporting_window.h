// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The window of the start-up floors: a plain 320 × 240 QWidget. Right after
// its first paint has finished, the event loop reports it and closes the
// window, and the program ends.
#pragma once

#include "paint_report.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <utility>

class ReportingWindow : public QWidget {
protected:
    // What the floor draws in each paint; the empty floor draws nothing.
    virtual void Draw() {}

    void paintEvent(QPaintEvent*) final
    {
        Draw();
        if (std::exchange(m_bPainted, true))
            return;
        QTimer::singleShot(0, this, [this] {
            ReportFirstPaint();
            close();
        });
    }

private:
    bool m_bPainted = false;
};

template <class Window>
int RunReportingWindow(int argc, char** argv)
{
    QApplication application(argc, argv);
    Window window;
    window.resize(320, 240);
    window.show();
    return application.exec();
}
