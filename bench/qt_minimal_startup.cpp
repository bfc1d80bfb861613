// The floor of start-up: the least a Qt Widgets program does to show a
// 320 × 240 window. Right after its first paint has finished, the event loop
// reports it and closes the window, and the program ends.
#include "paint_report.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class EmptyWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_bPainted)
            return;
        m_bPainted = true;
        QTimer::singleShot(0, this, [this] {
            ReportFirstPaint();
            close();
        });
    }

private:
    bool m_bPainted = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    EmptyWindow window;
    window.resize(320, 240);
    window.show();
    return application.exec();
}
