// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "gdi.h"

#include "qt/device_context.h"

#include <utility>

namespace platform {

namespace {

// Forwards CDC's drawing calls to the DeviceContext it owns, while fonts and bitmaps hold shared
// handles that are passed on when they are selected. Without a DeviceContext, drawing does nothing
// or returns FALSE. CDC also remembers the last CBitmap and CFont selected, so that SelectObject
// can return the previous one for the caller to restore. One observer, shared by all device
// contexts, sees each text before it is drawn.
TextOutObserver& Observer()
{
    static TextOutObserver observer;
    return observer;
}

double RatioOf(const CDC* dc) { return dc && dc->GetImpl() ? dc->GetImpl()->PixelRatio() : 1.0; }

}  // namespace

void SetTextOutObserver(TextOutObserver observer) { Observer() = std::move(observer); }

}  // namespace platform

using platform::DeviceContext;

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, CDC*)
{
    m_handle = platform::MakePointFont(pointSize, faceName ? faceName : "");
    return TRUE;
}

BOOL CFont::DeleteObject()
{
    const bool held = m_handle != nullptr;
    m_handle.reset();
    return held;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    m_handle = platform::MakeBitmap(width, height, platform::RatioOf(dc));
    return TRUE;
}

BOOL CBitmap::DeleteObject()
{
    const bool held = m_handle != nullptr;
    m_handle.reset();
    return held;
}

CDC::CDC() = default;
CDC::~CDC() = default;

void CDC::Attach(std::unique_ptr<DeviceContext> impl)
{
    // The remembered selections belong to the old context; if kept, the next SelectObject would
    // return them as if they had been selected into the new one.
    m_pImpl = std::move(impl);
    m_pBitmap = nullptr;
    m_pFont = nullptr;
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    Attach(std::make_unique<DeviceContext>(DeviceContext::Kind::Memory, nullptr, platform::RatioOf(dc)));
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    const bool held = m_pImpl != nullptr;
    Attach(nullptr);
    return held;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    // On refusal the selection stays and the bitmap still selected is returned, so the result
    // alone does not tell refusal from success.
    if (!m_pImpl || !m_pImpl->SelectBitmap(bitmap ? bitmap->GetHandle() : nullptr))
        return m_pBitmap;
    return std::exchange(m_pBitmap, bitmap);
}

CFont* CDC::SelectObject(CFont* font)
{
    if (!m_pImpl)
        return nullptr;
    m_pImpl->SelectFont(font ? font->GetHandle() : nullptr);
    return std::exchange(m_pFont, font);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    if (m_pImpl)
        m_pImpl->FillSolidRect(x, y, cx, cy, color);
}

UINT CDC::SetTextAlign(UINT) { return TA_LEFT | TA_TOP | TA_NOUPDATECP; }

// Without a context the result is 0, the same value as black.
COLORREF CDC::SetBkColor(COLORREF color) { return m_pImpl ? std::exchange(m_pImpl->m_bkColor, color) : 0; }

COLORREF CDC::SetTextColor(COLORREF color) { return m_pImpl ? std::exchange(m_pImpl->m_textColor, color) : 0; }

BOOL CDC::TextOut(int x, int y, LPCTSTR text, int count)
{
    if (!m_pImpl || count < 0)
        return FALSE;
    // The text needs no NUL, but count bytes must be readable.
    const std::string_view bytes(text, std::size_t(count));
    if (const auto& observer = platform::Observer())
        observer(x, y, bytes);
    m_pImpl->TextOut(x, y, bytes);
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, DWORD)
{
    if (!m_pImpl || !source || !source->m_pImpl)
        return FALSE;
    return m_pImpl->BitBlt(x, y, width, height, *source->m_pImpl, xSource, ySource);
}
