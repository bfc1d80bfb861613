// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Device contexts, fonts and bitmaps. A bitmap's pixels live as long as a
// device context holds it selected, even when its CBitmap lets go of them.
// Drawing knows nothing of windows: a window's own device contexts, CPaintDC
// and CClientDC, come with CWnd in wnd.h.
#pragma once

#include "win32.h"

#include <functional>
#include <memory>
#include <string_view>

namespace platform {
struct FontHandle;
struct BitmapHandle;
class DeviceContext;
}

class CGdiObject {
public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject() = default;
    // Releases what the object holds, if anything.
    virtual BOOL DeleteObject() = 0;
};

class CFont : public CGdiObject {
public:
    // pointSize in tenths of a point, at the screen's resolution. A face that
    // is not installed falls back to a Japanese gothic font.
    BOOL CreatePointFont(int pointSize, LPCTSTR faceName, class CDC* dc = nullptr);
    BOOL DeleteObject() override;
    const std::shared_ptr<const platform::FontHandle>& GetHandle() const { return m_handle; }

private:
    std::shared_ptr<const platform::FontHandle> m_handle;
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    BOOL DeleteObject() override;
    const std::shared_ptr<platform::BitmapHandle>& GetHandle() const { return m_handle; }

private:
    std::shared_ptr<platform::BitmapHandle> m_handle;
};

class CDC {
public:
    CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    // A memory device context that draws into the bitmap selected into it.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    CBitmap* SelectObject(CBitmap* bitmap);
    CFont* SelectObject(CFont* font);

    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    // Text is drawn from its cell's top-left corner and moves no current
    // position, the one alignment the layer draws; returns that alignment.
    UINT SetTextAlign(UINT flags);
    COLORREF SetBkColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    // Draws count bytes of UTF-8 text with the cell's top-left at (x, y),
    // filling each character cell with the background colour.
    BOOL TextOut(int x, int y, LPCTSTR text, int count);
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, DWORD rop);

    platform::DeviceContext* GetImpl() const { return m_pImpl.get(); }

protected:
    // Puts a context in place of the one held, with nothing selected into it.
    void Attach(std::unique_ptr<platform::DeviceContext> impl);

private:
    std::unique_ptr<platform::DeviceContext> m_pImpl;
    CBitmap* m_pBitmap = nullptr;
    CFont* m_pFont = nullptr;
};

namespace platform {

// What a TextOut drew, for tests that count and place lines.
using TextOutObserver = std::function<void(int x, int y, std::string_view text)>;
void SetTextOutObserver(TextOutObserver observer);

}  // namespace platform
