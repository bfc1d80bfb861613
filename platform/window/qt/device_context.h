// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What a CDC, CFont and CBitmap hold: Qt painters, fonts and images.
#pragma once

#include "win32.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>

class CBitmap;
class CFont;

namespace platform {

struct FontHandle {
    QFont font;
};

struct BitmapHandle {
    QImage image;  // at the device pixel ratio of the display it is compatible with
};

class DeviceContext {
public:
    enum class Kind { Paint, Client, Memory };

    DeviceContext(Kind kind, QPainter* painter, qreal pixelRatio) : m_kind(kind), m_pPainter(painter), m_ratio(pixelRatio) {}

    qreal PixelRatio() const { return m_ratio; }
    // The painter drawing goes through; null when drawing reaches nothing.
    QPainter* Painter() const { return m_pPainter; }

    CBitmap* SelectBitmap(CBitmap* bitmap);
    CFont* SelectFont(CFont* font);
    const BitmapHandle* SelectedBitmap() const { return m_selectedBitmap.get(); }
    QFont Font() const;

    COLORREF m_bkColor = RGB(255, 255, 255);
    COLORREF m_textColor = RGB(0, 0, 0);

private:
    Kind m_kind;
    QPainter* m_pPainter;
    qreal m_ratio;
    // Declared before the painter that may draw into it, so that it outlives it.
    std::shared_ptr<BitmapHandle> m_selectedBitmap;
    std::unique_ptr<QPainter> m_pOwnPainter;
    CBitmap* m_pBitmapObject = nullptr;
    CFont* m_pFontObject = nullptr;
    std::shared_ptr<const FontHandle> m_font;
};

inline QColor ToQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

}  // namespace platform
