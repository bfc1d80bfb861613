// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The window on a screen with a device pixel ratio of 2; this file is built
// into an executable of its own that makes its Qt application at that
// scale factor.
#include "frame_fixture.h"

#include "qt/gdi_objects.h"
#include "qt/widgets.h"
#include "qt/window_host.h"

#include <QImage>
#include <QSize>
#include <ostream>
#include <string>

// Found by argument-dependent lookup, so it stands beside QSize.
static void PrintTo(const QSize& size, std::ostream* os) { *os << size.width() << " x " << size.height(); }

namespace {

class HighDensity : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_EQ(m_pFrame->GetHost()->DevicePixelRatio(), 2.0) << "built for a scale factor of 2";
    }
    const QImage& BackBuffer() const { return m_pFrame->m_bitmap.GetHandle()->image; }
    QSize Client() const
    {
        RECT r{};
        m_pFrame->GetClientRect(&r);
        return {r.right, r.bottom};
    }
    QImage PaintAndGrab()
    {
        ProcessEvents();
        m_pFrame->InvalidateRect(nullptr, FALSE);
        m_pFrame->UpdateWindow();
        return m_pFrame->GetHost()->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(HighDensity, TheBackBufferHoldsTheClientAreaInDevicePixels)
{
    EXPECT_EQ(Client(), QSize(320, 240));
    EXPECT_EQ(BackBuffer().size(), QSize(640, 480));
    EXPECT_EQ(BackBuffer().devicePixelRatio(), 2.0);
}

TEST_F(HighDensity, EveryNewBackBufferIsMadeAtDeviceResolution)
{
    // The size handler makes a new buffer; once from a moved window, once from
    // the vertical bar narrowing the client area in the middle of a paint.
    RECT window{};
    m_pFrame->GetWindowRect(&window);
    m_pFrame->MoveWindow(window.left, window.top, 400, 300, TRUE);
    ProcessEvents();
    EXPECT_EQ(BackBuffer().size(), Client() * 2);
    EXPECT_NE(Client(), QSize(320, 240));

    for (int i = 0; i < 40; ++i)
        m_pFrame->AppendLine(CString("line " + std::to_string(i)));
    PaintAndGrab();
    ASSERT_TRUE(m_pFrame->IsScrollBarVisible(SB_VERT));
    EXPECT_EQ(QSize(m_pFrame->m_nWidth, m_pFrame->m_nHeight), Client());
    EXPECT_EQ(BackBuffer().size(), Client() * 2);
    EXPECT_EQ(BackBuffer().devicePixelRatio(), 2.0);
}

TEST_F(HighDensity, TextReachesTheScreenAtDeviceResolution)
{
    const QImage shot = PaintAndGrab();
    ASSERT_EQ(shot.size(), QSize(640, 480));
    struct Counts {
        int white = 0;
        int mixedBlocks = 0;  // aligned 2 × 2 blocks whose pixels are not all alike
    };
    auto countRows = [&](int top, int bottom) {
        Counts counts;
        for (int y = top; y < bottom; y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QRgb a = shot.pixel(x, y), b = shot.pixel(x + 1, y);
                const QRgb c = shot.pixel(x, y + 1), d = shot.pixel(x + 1, y + 1);
                counts.white += (qGray(a) > 160) + (qGray(b) > 160) + (qGray(c) > 160) + (qGray(d) > 160);
                counts.mixedBlocks += !(a == b && a == c && a == d);
            }
        return counts;
    };
    // A buffer of 320 × 240 pixels enlarged on the way would repeat each of
    // its pixels in a 2 × 2 block: no block of a text line would be mixed.
    for (const int line : {0, 1, 3}) {
        const Counts counts = countRows(line * 24, line * 24 + 24);
        EXPECT_GT(counts.white, 200) << "line " << line;
        EXPECT_GT(counts.mixedBlocks, 100) << "line " << line;
    }
    const Counts blank = countRows(48, 72);
    EXPECT_EQ(blank.white, 0);
    EXPECT_EQ(blank.mixedBlocks, 0);
    EXPECT_EQ(countRows(100, 480).white, 0);
    EXPECT_EQ(shot.pixelColor(639, 479), QColor(Qt::black));
}

}  // namespace
