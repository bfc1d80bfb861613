// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "gdi.h"

#include "qt/device_context.h"
#include "qt/qt_text.h"
#include "qt/window_host.h"
#include "wnd.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform {

namespace {

TextOutObserver& Observer()
{
    static TextOutObserver observer;
    return observer;
}

qreal RatioOf(CDC* dc) { return dc && dc->GetImpl() ? dc->GetImpl()->PixelRatio() : 1.0; }

qreal RatioOf(CWnd* wnd) { return wnd && wnd->GetHost() ? wnd->GetHost()->DevicePixelRatio() : 1.0; }

// Japanese gothic faces that stand in for a face that is not installed
// ("ＭＳ ゴシック" rarely is on Linux), in order of likeness.
const QStringList& GothicFallbacks()
{
    static const QStringList faces{"MS Gothic", "IPAGothic", "IPAexGothic", "VL Gothic", "Noto Sans Mono CJK JP",
                                   "Noto Sans CJK JP", "TakaoGothic"};
    return faces;
}

// The face if it is installed, else the first installed stand-in; only when
// none is does Qt get the whole list. Qt meets a name that is not installed by
// sorting every font of the system for a substitute, once for each script in
// the text, which costs more than all the rest of the first paint.
QStringList InstalledFace(const QString& face)
{
    const QStringList installed = QFontDatabase::families();
    QStringList wanted{face};
    wanted += GothicFallbacks();
    for (const QString& family : wanted)
        if (installed.contains(family, Qt::CaseInsensitive))
            return {family};
    return wanted;
}

}  // namespace

void SetTextOutObserver(TextOutObserver observer) { Observer() = std::move(observer); }

}  // namespace platform

using platform::DeviceContext;

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, CDC*)
{
    QFont font;
    font.setFamilies(platform::InstalledFace(platform::ToQString(faceName ? faceName : "")));
    font.setStyleHint(QFont::Monospace);
    // The size follows the screen's resolution, whatever device the font is drawn on.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    font.setPixelSize(std::max(1, int(std::lround(pointSize * dpi / 720.0))));
    m_handle = std::make_shared<platform::FontHandle>(platform::FontHandle{font});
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
    const qreal ratio = platform::RatioOf(dc);
    auto handle = std::make_shared<platform::BitmapHandle>();
    if (width > 0 && height > 0) {
        handle->image = QImage(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)), QImage::Format_RGB32);
        handle->image.setDevicePixelRatio(ratio);
    }
    m_handle = std::move(handle);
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

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    m_pImpl = std::make_unique<DeviceContext>(DeviceContext::Kind::Memory, nullptr, platform::RatioOf(dc));
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    const bool held = m_pImpl != nullptr;
    m_pImpl.reset();
    return held;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) { return m_pImpl ? m_pImpl->SelectBitmap(bitmap) : nullptr; }

CFont* CDC::SelectObject(CFont* font) { return m_pImpl ? m_pImpl->SelectFont(font) : nullptr; }

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    if (!m_pImpl)
        return;
    // Filling also makes the colour the background colour, as callers of the API expect.
    m_pImpl->m_bkColor = color;
    if (QPainter* painter = m_pImpl->Painter())
        painter->fillRect(QRect(x, y, cx, cy), platform::ToQColor(color));
}

UINT CDC::SetTextAlign(UINT) { return TA_LEFT | TA_TOP | TA_NOUPDATECP; }

COLORREF CDC::SetBkColor(COLORREF color) { return m_pImpl ? std::exchange(m_pImpl->m_bkColor, color) : 0; }

COLORREF CDC::SetTextColor(COLORREF color) { return m_pImpl ? std::exchange(m_pImpl->m_textColor, color) : 0; }

BOOL CDC::TextOut(int x, int y, LPCTSTR text, int count)
{
    if (!m_pImpl || count < 0)
        return FALSE;
    const std::string_view bytes(text, std::size_t(count));
    if (const auto& observer = platform::Observer())
        observer(x, y, bytes);
    QPainter* painter = m_pImpl->Painter();
    if (!painter)
        return TRUE;
    const QString string = platform::ToQString(bytes);
    const QFont font = m_pImpl->Font();
    const QFontMetrics metrics(font);
    // Opaque background: every character cell is filled first.
    painter->fillRect(QRect(x, y, metrics.horizontalAdvance(string), metrics.height()),
                      platform::ToQColor(m_pImpl->m_bkColor));
    painter->setFont(font);
    painter->setPen(platform::ToQColor(m_pImpl->m_textColor));
    painter->drawText(QPoint(x, y + metrics.ascent()), string);
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, DWORD)
{
    if (!m_pImpl || !source || !source->m_pImpl)
        return FALSE;
    const platform::BitmapHandle* bitmap = source->m_pImpl->SelectedBitmap();
    QPainter* painter = m_pImpl->Painter();
    if (!bitmap || bitmap->image.isNull() || !painter)
        return FALSE;
    // Only the part of the request that lies inside the source bitmap is copied.
    const qreal ratio = bitmap->image.devicePixelRatio();
    const QRect logical(0, 0, int(bitmap->image.width() / ratio), int(bitmap->image.height() / ratio));
    const QRect wanted = QRect(xSource, ySource, width, height).intersected(logical);
    if (wanted.isEmpty())
        return TRUE;
    const QRectF target(x + (wanted.x() - xSource), y + (wanted.y() - ySource), wanted.width(), wanted.height());
    const QRectF pixels(wanted.x() * ratio, wanted.y() * ratio, wanted.width() * ratio, wanted.height() * ratio);
    painter->drawImage(target, bitmap->image, pixels);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd)
{
    platform::WindowHost* host = wnd ? wnd->GetHost() : nullptr;
    m_pImpl = std::make_unique<DeviceContext>(DeviceContext::Kind::Paint, host ? host->PaintPainter() : nullptr,
                                              platform::RatioOf(wnd));
    if (host && host->TakeErase())
        wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(this)));
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd)
{
    m_pImpl = std::make_unique<DeviceContext>(DeviceContext::Kind::Client, nullptr, platform::RatioOf(wnd));
}
