// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "xdf_file.h"

#include <cstring>

// Sorts an image file by its boot sector, holds the whole image in memory and hands out copies of
// it and of a restored header. m_nLength ties the methods together: LoadImage sets it, CopyImage
// gives nothing while it is 0, and an unrepairable verdict or a failed reread clears it.
// RestoreHeader classifies the file again, so it can drop an image loaded earlier.
IplVerdict CXdfFile::ClassifyIpl()
{
    IplHeader block{};
    SeekToBegin();
    const UINT read = Read(block.data(), HEADER_SIZE);
    SeekToBegin();
    // A file of 20 bytes passes a span of 20, which DecideIpl calls IPL_UNKNOWN instead of
    // comparing the zero padding.
    const IplVerdict verdict = DecideIpl(std::span<const BYTE>(block.data(), read));
    if (!DescribeVerdict(verdict).repairable)
        m_nLength = 0;
    return verdict;
}

std::uint32_t CXdfFile::LoadImage()
{
    m_nLength = 0;
    SeekToBegin();
    const ULONGLONG length = GetLength();
    if (length > MAX_IMAGE_LENGTH || !m_pImage.Resize(std::size_t(length)))
        return 0;
    const UINT read = Read(m_pImage.data(), UINT(length));
    if (read == length && length >= ULONGLONG(HEADER_SIZE))
        m_nLength = std::int32_t(length);
    return read;
}

std::int32_t CXdfFile::CopyImage(BYTE* destination, std::int32_t offset, std::int32_t count) const
{
    if (m_nLength == 0)
        return 0;
    // Added in 64 bits so that a large count cannot overflow; with 1000 bytes loaded, 200 from 900
    // become 100.
    if (std::int64_t(offset) + count > m_nLength)
        count = m_nLength - offset;
    std::memcpy(destination, m_pImage.data() + offset, std::size_t(count));
    return count;
}

std::int32_t CXdfFile::RestoreHeader(BYTE* destination, std::int32_t offset, std::int32_t count)
{
    if (std::int64_t(offset) + count > HEADER_SIZE)
        count = HEADER_SIZE - offset;
    std::memcpy(destination, g_iplHeader.data() + offset, std::size_t(count));
    const IplVerdict verdict = [this] {
        try {
            return ClassifyIpl();
        } catch (const CFileException&) {
            m_nLength = 0;
            throw;
        }
    }();
    destination[VERSION_DIGIT_OFFSET] = VersionDigit(verdict);
    return count;
}
