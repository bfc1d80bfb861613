// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CString: a byte string in the system's narrow code page, which on Linux is UTF-8.
#pragma once

#include "win32.h"

#include <string>
#include <string_view>

// Keeps its bytes in one std::string and converts implicitly from and to C strings, reading a null
// pointer as empty text so that no caller gets null back.
class CString {
public:
    CString() = default;
    CString(LPCTSTR text) : m_text(text ? text : "") {}
    CString(std::string_view text) : m_text(text) {}
    CString(std::string text) : m_text(std::move(text)) {}

    CString& operator=(LPCTSTR text)
    {
        m_text = text ? text : "";
        return *this;
    }
    CString& operator+=(const CString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    friend CString operator+(CString left, const CString& right) { return left += right; }
    friend CString operator+(CString left, LPCTSTR right) { return left += CString(right); }
    friend CString operator+(LPCTSTR left, const CString& right) { return CString(left) += right; }
    friend bool operator==(const CString&, const CString&) = default;

    // Counts bytes, not characters: "あ" takes three bytes in UTF-8 and gives 3.
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    // The pointer belongs to this object and goes stale once the text changes or the object dies,
    // so don't keep one taken from a temporary.
    operator LPCTSTR() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};
