// A second floor of start-up: the empty window of qt_minimal_startup that
// also draws the four start-up lines, white on black in the Japanese gothic
// font, with plain QPainter calls. It shows what any Qt program pays to
// draw its first Japanese text: fontconfig's set-up, the font database, the
// font itself and its glyphs.
#include "paint_report.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class TextWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        QFont font;
        font.setFamilies({"IPAGothic"});
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const char* lines[] = {"\u3000\u3000●○●○【 Kestrin 】○●○●", "Kestrin プロジェクト", "",
                               "IPL部を修復したいXDFを開いて下さい。"};
        const int ascent = painter.fontMetrics().ascent();
        for (int i = 0; i < 4; ++i)
            painter.drawText(0, i * 12 + ascent, QString::fromUtf8(lines[i]));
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
    TextWindow window;
    window.resize(320, 240);
    window.show();
    return application.exec();
}
