// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// A second floor of start-up: the empty window of qt_minimal_startup that
// also draws the four start-up lines, white on black in the Japanese gothic
// font, with plain QPainter calls. It shows what any Qt program pays to
// draw its first Japanese text: fontconfig's set-up, the font database, the
// font itself and its glyphs.
#include "reporting_window.h"

#include <QPainter>

namespace {

class TextWindow : public ReportingWindow {
protected:
    void Draw() override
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
    }
};

}  // namespace

int main(int argc, char** argv) { return RunReportingWindow<TextWindow>(argc, argv); }
