// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CXdfFile: an XDF image opened for reading. It classifies the boot sector,
// loads the whole image and writes the restored header into a caller's copy.
#pragma once

#include "file.h"
#include "heap.h"
#include "ipl_header.h"

#include <cstdint>

class CXdfFile : public CFile {
public:
    CXdfFile() = default;
    ~CXdfFile() override = default;

    // Reads the first HEADER_SIZE bytes and applies the decision rule. The
    // file is left at its start; a verdict of IPL_UNKNOWN or IPL_V3_OR_LATER
    // drops the loaded image.
    IplVerdict ClassifyIpl();
    // Reads the whole file in one read. Returns the number of bytes read; the
    // image counts as loaded only when that is the whole file.
    std::uint32_t LoadImage();
    std::int32_t GetImageLength() const { return m_nLength; }
    // Forgets the loaded image, for a caller that cannot use it.
    void DropImage() { m_nLength = 0; }
    // Copies up to count bytes of the image from offset to the start of destination.
    std::int32_t CopyImage(BYTE* destination, std::int32_t offset, std::int32_t count) const;
    std::int32_t GetHeaderSize() const { return HEADER_SIZE; }
    // Copies up to count bytes of the reference header from offset to the
    // start of destination, then writes at byte 14 the version digit of the
    // file's verdict as it reads now. If the file cannot be read again, the
    // loaded image is dropped, so a header without its digit is never saved.
    std::int32_t RestoreHeader(BYTE* destination, std::int32_t offset, std::int32_t count);

    // The longest file an image can be.
    static constexpr std::uint64_t MAX_IMAGE_LENGTH = INT32_MAX;

private:
    std::int32_t m_nLength = 0;  // 0: nothing loaded
    CHeapBlock m_pImage;
};
