// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The repair of one image into one copy: a step of its own, which uses only
// what it is given, so that several may run at once.
//
// The copy is made unnamed in its folder and filled from the image by the
// cheapest means the file systems offer: a clone that shares the image's
// blocks (FICLONE), else a copy inside the kernel (copy_file_range), else
// reads and writes of a few MiB, holes kept as holes. The restored header
// takes the boot sector's 36 bytes, of each disk repaired. Once complete,
// the copy is compared with the image chunk by chunk (every byte but those,
// which must be the restored headers), flushed to disk, and only then given
// its name. If the image's size or times show that it changed since it was
// opened, or it no longer reads as the copy holds it, nothing is written.
// Memory stays within three chunks, whatever the
// image's size. The repair is two steps: MakeCopy, and Complete on the copy
// made, which a caller may put off to complete several copies together.
#pragma once

#include "failure.h"
#include "folder.h"
#include "heap.h"
#include "ipl_header.h"
#include "pending_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kcheck {

class COutputs;

// A restored header and where it goes: the boot sector's first 36 bytes, at 0 in a raw image.
struct RestoredAt {
    std::uint64_t offset = 0;
    IplHeader header{};
};

struct RepairJob {
    int input = -1;                  // the image, open for reading: the descriptor its header was read from
    struct stat opened {};           // the image as it was when it was opened
    std::vector<RestoredAt> restored;  // one for each disk repaired, in the file's order
    const CFolder* folder = nullptr; // where the copy goes
    std::string name;                // the copy's name in that folder
    std::string shown;               // the copy's path, as reports give it
    bool replace = false;            // what stands at the name may be replaced (never an input)
    COutputs* outputs = nullptr;  // the inputs of the run and the copies it wrote, which are never replaced
};

// The chunks a repair reads through; one set for each repair under way.
class CRepairBuffers {
public:
    static constexpr std::size_t CHUNK = std::size_t(4) << 20;
    // Room for a chunk of up to size bytes in each; false without the memory.
    bool Reserve(std::size_t size);
    BYTE* Image() const { return m_image.data(); }       // compared: the image
    BYTE* Copy() const { return m_copy.data(); }         // compared: the copy
    BYTE* Transfer() const { return m_transfer.data(); } // copied through, where the kernel cannot copy

private:
    CHeapBlock m_image;
    CHeapBlock m_copy;
    CHeapBlock m_transfer;
};

struct RepairResult {
    bool written = false;  // the copy has its name
    std::optional<Failure> failure;
};

// A copy made and compared, unnamed, that waits to be flushed and named; many
// small copies are completed together, so that their writing to disk overlaps.
// It holds the copy's descriptor, not the image's. A copy never completed
// leaves nothing.
class CMadeCopy {
public:
    explicit CMadeCopy(const RepairJob& job) : m_job(job) {}
    // Flushes the copy to disk, where Complete would; a copy that cannot be
    // flushed is gone. Copies made on several threads are flushed there,
    // and named one after the other.
    std::optional<Failure> Flush();
    // Flushes the copy, unless done, and gives it its name, after one more
    // look at what stands there.
    RepairResult Complete();

private:
    friend std::optional<Failure> MakeCopy(const RepairJob&, CRepairBuffers&, std::unique_ptr<CMadeCopy>&);
    Failure Discard(Failure reason);

    RepairJob m_job;
    CPendingFile m_file;
    struct stat m_made {};  // the copy's identity, which no later copy of the run replaces
    bool m_bFlushed = false;
};

// Makes the copy and compares it with the image: the failure, or the copy made.
std::optional<Failure> MakeCopy(const RepairJob& job, CRepairBuffers& buffers, std::unique_ptr<CMadeCopy>& made);

}  // namespace kcheck
