// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What a CDC draws with: a Qt painter on a window's client area or on the
// image of the bitmap selected into it, and the fonts and bitmaps it takes.
// Nothing of Qt shows here, so that the framework's classes stay free of it.
#pragma once

#include "win32.h"

#include <memory>
#include <string_view>

class QPainter;

namespace platform {

struct FontHandle;    // qt/gdi_objects.h
struct BitmapHandle;  // qt/gdi_objects.h

// pointSize in tenths of a point, at the screen's resolution; a face that is
// not installed falls back to a Japanese gothic font.
std::shared_ptr<const FontHandle> MakePointFont(int pointSize, std::string_view face);
// A bitmap of width by height logical pixels at pixelRatio device pixels each;
// without pixels when either is not positive.
std::shared_ptr<BitmapHandle> MakeBitmap(int width, int height, double pixelRatio);

class DeviceContext {
public:
    enum class Kind { Paint, Client, Memory };

    // painter: the paint's own, for a Paint context; null when drawing reaches nothing.
    DeviceContext(Kind kind, QPainter* painter, double pixelRatio);
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    ~DeviceContext();

    double PixelRatio() const { return m_ratio; }
    // Only a memory context takes a bitmap, and then draws into it; returns whether it took it.
    bool SelectBitmap(std::shared_ptr<BitmapHandle> bitmap);
    void SelectFont(std::shared_ptr<const FontHandle> font);
    const BitmapHandle* SelectedBitmap() const { return m_selectedBitmap.get(); }

    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    // The cell's top-left at (x, y), each character cell filled with the background colour.
    void TextOut(int x, int y, std::string_view text);
    // Copies the part of the request that lies inside the source's bitmap.
    bool BitBlt(int x, int y, int width, int height, const DeviceContext& source, int xSource, int ySource);

    COLORREF m_bkColor = RGB(255, 255, 255);
    COLORREF m_textColor = RGB(0, 0, 0);

private:
    Kind m_kind;
    QPainter* m_pPainter;
    double m_ratio;
    // Declared before the painter that may draw into it, so that it outlives it.
    std::shared_ptr<BitmapHandle> m_selectedBitmap;
    std::unique_ptr<QPainter> m_pOwnPainter;
    std::shared_ptr<const FontHandle> m_font;
};

}  // namespace platform
