#include "image_bytes.h"

#include <algorithm>

std::span<const BYTE> CMemoryBytes::At(std::uint64_t offset, std::size_t count)
{
    if (offset >= m_bytes.size())
        return {};
    return m_bytes.subspan(std::size_t(offset), std::min<std::uint64_t>(count, m_bytes.size() - offset));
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
    if (begin >= m_block.size())
        return {};
    return std::span<const BYTE>(m_block).subspan(std::size_t(begin),
                                                  std::min<std::uint64_t>(count, m_block.size() - begin));
}

void CFileBytes::Prefetch(std::uint64_t offset, std::size_t count)
{
    count = std::min(count, MAX_BLOCK);
    if (!Holds(offset, count))
        Read(offset, count);
}

bool CFileBytes::Holds(std::uint64_t offset, std::size_t count) const
{
    if (m_block.empty() || offset < m_nBlockAt)
        return false;
    const std::uint64_t end = m_nBlockAt + m_block.size();
    return offset + count <= end || m_bEndInBlock;
}

// Continues the block when offset lies in it or right after it, and replaces
// it otherwise, so that the first reads of a file come in as one block.
void CFileBytes::Read(std::uint64_t offset, std::size_t count)
{
    const std::uint64_t end = m_nBlockAt + m_block.size();
    const bool continues = !m_block.empty() && offset >= m_nBlockAt && offset <= end &&
                           offset + count - m_nBlockAt <= MAX_BLOCK;
    const std::uint64_t from = continues ? end : offset;
    if (!continues) {
        m_block.clear();
        m_nBlockAt = offset;
    }
    const std::size_t kept = m_block.size();
    const std::size_t wanted = std::size_t(offset + count - from);
    if (m_nPosition != from)
        m_file.Seek(LONGLONG(from), CFile::begin);
    m_nPosition.reset();  // unknown until the read returns
    m_block.resize(kept + wanted);
    try {
        const UINT read = m_file.Read(m_block.data() + kept, UINT(wanted));
        m_block.resize(kept + read);
        m_nPosition = from + read;
        m_bEndInBlock = read < wanted;
    } catch (const CFileException&) {
        m_block.resize(kept);  // nothing unread is ever taken for the file's bytes
        throw;
    }
}
