// The repair of one image into one copy: a step of its own, which uses only
// what it is given, so that several may run at once.
//
// The copy is made unnamed in its folder and filled from the image by the
// cheapest means the file systems offer: a clone that shares the image's
// blocks (FICLONE), else a copy inside the kernel (copy_file_range), else
// reads and writes of a few MiB, holes kept as holes. The restored header is
// then written over the boot sector's 36 bytes. The copy is compared with
// the image chunk by chunk (every byte but those 36, which must be the
// restored header), flushed to disk, and only then given its name. If the
// image's size or times show that it changed since it was opened, nothing is
// written. Memory stays within two chunks, whatever the image's size.
#pragma once

#include "failure.h"
#include "folder.h"
#include "heap.h"
#include "ipl_header.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace kcheck {

class COutputs;

struct RepairJob {
    int input = -1;                  // the image, open for reading: the descriptor its header was read from
    struct stat opened {};           // the image as it was when it was opened
    std::uint64_t headerOffset = 0;  // where the boot sector's 36 bytes lie: 0 in a raw image
    IplHeader header{};              // the restored header written there
    const CFolder* folder = nullptr; // where the copy goes
    std::string name;                // the copy's name in that folder
    std::string shown;               // the copy's path, as reports give it
    bool replace = false;            // what stands at the name may be replaced (never an input)
    const COutputs* outputs = nullptr;  // the inputs of the run, which are never replaced
};

// The chunks a repair reads through; one set for each thread that repairs.
class CRepairBuffers {
public:
    static constexpr std::size_t CHUNK = std::size_t(4) << 20;
    // Room for a chunk of up to size bytes in each; false without the memory.
    bool Reserve(std::size_t size);
    BYTE* Image() const { return m_image.data(); }
    BYTE* Copy() const { return m_copy.data(); }

private:
    CHeapBlock m_image;
    CHeapBlock m_copy;
};

struct RepairResult {
    bool written = false;  // the copy has its name
    std::optional<Failure> failure;
};

RepairResult RepairCopy(const RepairJob& job, CRepairBuffers& buffers);

}  // namespace kcheck
