// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "device_context.h"

#include "gdi_objects.h"
#include "qt_text.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

QColor ToQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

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

std::shared_ptr<const FontHandle> MakePointFont(int pointSize, std::string_view face)
{
    QFont font;
    font.setFamilies(InstalledFace(ToQString(face)));
    font.setStyleHint(QFont::Monospace);
    // The size follows the screen's resolution, whatever device the font is drawn on.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    font.setPixelSize(std::max(1, int(std::lround(pointSize * dpi / 720.0))));
    return std::make_shared<FontHandle>(FontHandle{font});
}

std::shared_ptr<BitmapHandle> MakeBitmap(int width, int height, double pixelRatio)
{
    auto handle = std::make_shared<BitmapHandle>();
    if (width > 0 && height > 0) {
        handle->image = QImage(int(std::ceil(width * pixelRatio)), int(std::ceil(height * pixelRatio)),
                               QImage::Format_RGB32);
        handle->image.setDevicePixelRatio(pixelRatio);
    }
    return handle;
}

DeviceContext::DeviceContext(Kind kind, QPainter* painter, double pixelRatio)
    : m_kind(kind), m_pPainter(painter), m_ratio(pixelRatio)
{
}

DeviceContext::~DeviceContext() = default;

bool DeviceContext::SelectBitmap(std::shared_ptr<BitmapHandle> bitmap)
{
    if (m_kind != Kind::Memory)
        return false;
    m_pOwnPainter.reset();
    m_pPainter = nullptr;
    m_selectedBitmap = std::move(bitmap);
    if (m_selectedBitmap && !m_selectedBitmap->image.isNull()) {
        m_pOwnPainter = std::make_unique<QPainter>(&m_selectedBitmap->image);
        m_pPainter = m_pOwnPainter.get();
    }
    return true;
}

void DeviceContext::SelectFont(std::shared_ptr<const FontHandle> font) { m_font = std::move(font); }

void DeviceContext::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    // Filling also makes the colour the background colour, as callers of the API expect.
    m_bkColor = color;
    if (m_pPainter)
        m_pPainter->fillRect(QRect(x, y, cx, cy), ToQColor(color));
}

void DeviceContext::TextOut(int x, int y, std::string_view text)
{
    if (!m_pPainter)
        return;
    const QString string = ToQString(text);
    const QFont font = m_font ? m_font->font : QGuiApplication::font();
    const QFontMetrics metrics(font);
    // Opaque background: every character cell is filled first.
    m_pPainter->fillRect(QRect(x, y, metrics.horizontalAdvance(string), metrics.height()), ToQColor(m_bkColor));
    m_pPainter->setFont(font);
    m_pPainter->setPen(ToQColor(m_textColor));
    m_pPainter->drawText(QPoint(x, y + metrics.ascent()), string);
}

bool DeviceContext::BitBlt(int x, int y, int width, int height, const DeviceContext& source, int xSource, int ySource)
{
    const BitmapHandle* bitmap = source.SelectedBitmap();
    if (!bitmap || bitmap->image.isNull() || !m_pPainter)
        return false;
    const qreal ratio = bitmap->image.devicePixelRatio();
    const QRect logical(0, 0, int(bitmap->image.width() / ratio), int(bitmap->image.height() / ratio));
    const QRect wanted = QRect(xSource, ySource, width, height).intersected(logical);
    if (wanted.isEmpty())
        return true;
    const QRectF target(x + (wanted.x() - xSource), y + (wanted.y() - ySource), wanted.width(), wanted.height());
    const QRectF pixels(wanted.x() * ratio, wanted.y() * ratio, wanted.width() * ratio, wanted.height() * ratio);
    m_pPainter->drawImage(target, bitmap->image, pixels);
    return true;
}

}  // namespace platform
