// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "device_context.h"

#include "gdi.h"

#include <QGuiApplication>

namespace platform {

CBitmap* DeviceContext::SelectBitmap(CBitmap* bitmap)
{
    CBitmap* previous = m_pBitmapObject;
    if (m_kind != Kind::Memory)
        return previous;
    m_pOwnPainter.reset();
    m_pPainter = nullptr;
    m_pBitmapObject = bitmap;
    m_selectedBitmap = bitmap ? bitmap->GetHandle() : nullptr;
    if (m_selectedBitmap && !m_selectedBitmap->image.isNull()) {
        m_pOwnPainter = std::make_unique<QPainter>(&m_selectedBitmap->image);
        m_pPainter = m_pOwnPainter.get();
    }
    return previous;
}

CFont* DeviceContext::SelectFont(CFont* font)
{
    CFont* previous = m_pFontObject;
    m_pFontObject = font;
    m_font = font ? font->GetHandle() : nullptr;
    return previous;
}

QFont DeviceContext::Font() const { return m_font ? m_font->font : QGuiApplication::font(); }

}  // namespace platform
