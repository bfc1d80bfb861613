// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CHeapBlock: an owned block of bytes that is resized by reallocation, so
// that one block serves from use to use.
#pragma once

#include "win32.h"

#include <cstddef>
#include <cstdlib>
#include <utility>

class CHeapBlock {
public:
    CHeapBlock() = default;
    CHeapBlock(const CHeapBlock&) = delete;
    CHeapBlock& operator=(const CHeapBlock&) = delete;
    CHeapBlock(CHeapBlock&& other) noexcept
        : m_p(std::exchange(other.m_p, nullptr)), m_n(std::exchange(other.m_n, 0))
    {
    }
    ~CHeapBlock() { std::free(m_p); }

    // Resizes to exactly size bytes; the content need not survive. On failure
    // the block is released and false returned, so that a stale block is
    // never mistaken for the new one.
    bool Resize(std::size_t size)
    {
        if (size == 0) {
            Free();
            return true;
        }
        void* grown = std::realloc(m_p, size);
        if (!grown) {
            Free();
            return false;
        }
        m_p = static_cast<BYTE*>(grown);
        m_n = size;
        return true;
    }
    void Free()
    {
        std::free(m_p);
        m_p = nullptr;
        m_n = 0;
    }

    BYTE* data() const { return m_p; }
    std::size_t size() const { return m_n; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    BYTE* m_p = nullptr;
    std::size_t m_n = 0;
};
