// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "image_bytes.h"

#include <algorithm>

// Serves ranges of an image's bytes, either straight from memory or from a file through one cached
// block. For a file, At and Prefetch ask Holds whether the block covers the range and call Read if
// not. Read extends or replaces the block once Reserve has made room, and At then hands out a view
// into it. Block, file position and length describe one file, so Reset must run when the CFile
// opens another.
std::span<const BYTE> CMemoryBytes::At(std::uint64_t offset, std::size_t count)
{
    if (offset >= m_bytes.size())
        return {};
    // The check above keeps this subtraction from wrapping below zero.
    return m_bytes.subspan(std::size_t(offset), std::min<std::uint64_t>(count, m_bytes.size() - offset));
}

void CFileBytes::Reset()
{
    m_nBlockSize = 0;
    m_nBlockAt = 0;
    m_bEndInBlock = false;
    // A first read at offset 0 then needs no Seek.
    m_nPosition = 0;
    m_nLength.reset();
}

std::uint64_t CFileBytes::Length()
{
    if (!m_nLength)
        m_nLength = m_file.GetLength();
    return *m_nLength;
}

std::span<const BYTE> CFileBytes::At(std::uint64_t offset, std::size_t count)
{
    if (!Holds(offset, count))
        Read(offset, count);
    const std::uint64_t begin = offset - m_nBlockAt;
    // Once the file's end is in the block, Holds accepts offsets past it too, and those end here.
    if (begin >= m_nBlockSize)
        return {};
    return {m_pBlock.get() + begin, std::size_t(std::min<std::uint64_t>(count, m_nBlockSize - begin))};
}

void CFileBytes::Prefetch(std::uint64_t offset, std::size_t count)
{
    count = std::min(count, MAX_BLOCK);
    if (!Holds(offset, count))
        Read(offset, count);
}

bool CFileBytes::Holds(std::uint64_t offset, std::size_t count) const
{
    // An empty block holds nothing, even if m_bEndInBlock is still set from before a read that
    // threw.
    if (m_nBlockSize == 0 || offset < m_nBlockAt)
        return false;
    return offset + count <= m_nBlockAt + m_nBlockSize || m_bEndInBlock;
}

void CFileBytes::Reserve(std::size_t size)
{
    if (size <= m_nCapacity)
        return;
    size = std::max({size, 2 * m_nCapacity, MIN_BLOCK});
    auto grown = std::make_unique_for_overwrite<BYTE[]>(size);
    // Read empties a block it replaces before calling this, so only a continued block is copied.
    std::copy_n(m_pBlock.get(), m_nBlockSize, grown.get());
    m_pBlock = std::move(grown);
    m_nCapacity = size;
}

// Continues the block when offset lies in it or right after it, and replaces
// it otherwise, so that the first reads of a file come in as one block.
void CFileBytes::Read(std::uint64_t offset, std::size_t count)
{
    const std::uint64_t end = m_nBlockAt + m_nBlockSize;
    const bool continues = m_nBlockSize != 0 && offset >= m_nBlockAt && offset <= end &&
                           offset + count - m_nBlockAt <= MAX_BLOCK;
    const std::uint64_t from = continues ? end : offset;
    if (!continues) {
        m_nBlockSize = 0;
        m_nBlockAt = offset;
    }
    // With bytes 0 to 4095 held, a request for 200 bytes at 4000 reads just the missing 104 from
    // 4096.
    const std::size_t wanted = std::size_t(offset + count - from);
    Reserve(m_nBlockSize + wanted);
    if (m_nPosition != from)
        m_file.Seek(LONGLONG(from), CFile::begin);
    m_nPosition.reset();  // unknown until the read returns
    const UINT read = m_file.Read(m_pBlock.get() + m_nBlockSize, UINT(wanted));
    m_nBlockSize += read;
    m_nPosition = from + read;
    m_bEndInBlock = read < wanted;
}
