// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The bytes of an image as the container readers see them: a file read in a
// few small blocks, or bytes already in memory.
#pragma once

#include "file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class CImageBytes {
public:
    virtual ~CImageBytes() = default;

    virtual std::uint64_t Length() = 0;
    // Up to count bytes from offset, fewer only where the image ends. They
    // stay valid until the next call.
    virtual std::span<const BYTE> At(std::uint64_t offset, std::size_t count) = 0;
    // Tells that the bytes from offset on are about to be asked for, so that
    // a file can read them in one go (as many as it holds in one block).
    virtual void Prefetch(std::uint64_t offset, std::size_t count) = 0;
};

class CMemoryBytes final : public CImageBytes {
public:
    explicit CMemoryBytes(std::span<const BYTE> bytes) : m_bytes(bytes) {}

    std::uint64_t Length() override { return m_bytes.size(); }
    std::span<const BYTE> At(std::uint64_t offset, std::size_t count) override;
    void Prefetch(std::uint64_t, std::size_t) override {}

private:
    std::span<const BYTE> m_bytes;
};

// An open file, read through CFile. It keeps one block: the last bytes read,
// grown by a read that continues them while it stays within MAX_BLOCK.
// Errors of the file raise CFileException.
class CFileBytes final : public CImageBytes {
public:
    explicit CFileBytes(CFile& file) : m_file(file) {}

    // Forgets the file read before, keeping the room, for the file that
    // Open has just opened on the same CFile: it stands at its start.
    void Reset();

    // The file's length when first asked after Reset: a file that changes
    // later shows in what its reads give. Asked only where a reader needs it.
    std::uint64_t Length() override;
    std::span<const BYTE> At(std::uint64_t offset, std::size_t count) override;
    // Reads at most MAX_BLOCK bytes.
    void Prefetch(std::uint64_t offset, std::size_t count) override;

    static constexpr std::size_t MAX_BLOCK = 64 * 1024;
    static constexpr std::size_t MIN_BLOCK = 4 * 1024;  // what the first read makes room for

private:
    bool Holds(std::uint64_t offset, std::size_t count) const;
    void Read(std::uint64_t offset, std::size_t count);
    // Room for size bytes in the block, keeping those it holds.
    void Reserve(std::size_t size);

    CFile& m_file;
    std::unique_ptr<BYTE[]> m_pBlock;  // left uninitialised: only bytes read are ever handed out
    std::size_t m_nCapacity = 0;
    std::size_t m_nBlockSize = 0;
    std::uint64_t m_nBlockAt = 0;
    bool m_bEndInBlock = false;                // the file ended inside the block when it was read
    std::optional<std::uint64_t> m_nPosition;  // the file's position after the last read
    std::optional<std::uint64_t> m_nLength;
};
