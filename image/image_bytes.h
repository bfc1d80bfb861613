// The bytes of an image as the container readers see them: a file read in a
// few small blocks, or bytes already in memory.
#pragma once

#include "file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CImageBytes {
public:
    virtual ~CImageBytes() = default;

    virtual std::uint64_t Length() = 0;
    // Up to count bytes from offset, fewer only where the image ends. They
    // stay valid until the next call.
    virtual std::span<const BYTE> At(std::uint64_t offset, std::size_t count) = 0;
    // Tells that the bytes from offset on are about to be asked for, so that
    // a file can read them in one go.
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

    std::uint64_t Length() override;
    std::span<const BYTE> At(std::uint64_t offset, std::size_t count) override;
    // Reads at most MAX_BLOCK bytes.
    void Prefetch(std::uint64_t offset, std::size_t count) override;

    static constexpr std::size_t MAX_BLOCK = 64 * 1024;

private:
    bool Holds(std::uint64_t offset, std::size_t count) const;
    void Read(std::uint64_t offset, std::size_t count);

    CFile& m_file;
    std::vector<BYTE> m_block;
    std::uint64_t m_nBlockAt = 0;
    bool m_bEndInBlock = false;                // the file ended inside the block when it was read
    std::optional<std::uint64_t> m_nPosition;  // the file's position after the last read
    std::optional<std::uint64_t> m_nLength;
};
