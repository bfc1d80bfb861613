// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The repair of one image into one copy, end to end, by the thread that
// checked the image; several run at once.
//
// The copy is made unnamed in its folder (platform::SafeWriter) and filled
// from the image by the cheapest means the file systems offer: a clone that
// shares the image's blocks (FICLONE), else a copy inside the kernel
// (copy_file_range), else reads and writes of a few MiB, holes kept as holes.
// The restored header takes the boot sector's 36 bytes, of each disk
// repaired. Once complete, the copy is compared with the image chunk by chunk
// (every byte but those, which must be the restored headers), flushed to
// disk, and only then given its name, by the thread that made it and with
// other copies it made before; the report holds its folder until it is
// flushed, once for many copies (HeldLines in run.cpp). If the
// image's size or times show that it changed since it was opened, or it no
// longer reads as the copy holds it, nothing is written. Memory stays within
// three chunks, whatever the image's size.
#pragma once

#include "heap.h"
#include "outputs.h"
#include "safe_writer.h"
#include "ipl_header.h"
#include "report.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kcheck {

// Copies handled together, so that one flush to disk serves them all: their
// names given by the thread that made them, and their folders flushed
// before their lines are written. So many, or so many bytes.
inline constexpr std::size_t COPIES_TOGETHER = 64;
inline constexpr std::uint64_t COPY_BYTES_TOGETHER = std::uint64_t(256) << 20;

// A restored header and where it goes: the boot sector's first 36 bytes, at 0 in a raw image.
struct RestoredAt {
    std::uint64_t offset = 0;
    IplHeader header{};
};

struct RepairJob {
    int input = -1;                    // the image, open for reading: the descriptor its header was read from
    struct stat opened {};             // the image as it was when it was opened
    std::vector<RestoredAt> restored;  // one for each disk repaired, in the file's order
    std::string_view relative;         // the copy's path below the output folder
    bool replace = false;              // what stands at the name may be replaced (never an input)
};

// The chunks a repair reads through; one set for each repair under way.
class RepairBuffers {
public:
    static constexpr std::size_t CHUNK = std::size_t(4) << 20;
    // Room for a chunk of up to size bytes in each; false without the memory.
    bool Reserve(std::size_t size);
    BYTE* Image() const { return image_.data(); }        // compared: the image
    BYTE* Copy() const { return copy_.data(); }          // compared: the copy
    BYTE* Transfer() const { return transfer_.data(); }  // copied through, where the kernel cannot copy

private:
    CHeapBlock image_;
    CHeapBlock copy_;
    CHeapBlock transfer_;
};

// A repaired copy made and compared with its image, without a name yet; the
// thread that made it names it, alone or with others it made before.
class MadeCopy {
public:
    MadeCopy(Outputs::Place place, const struct stat& image, Outputs& outputs)
        : place_(std::move(place)), image_(image), outputs_(outputs)
    {
    }

private:
    friend Result<std::unique_ptr<MadeCopy>> MakeCopy(const RepairJob&, Outputs&, RepairBuffers&);
    friend void NameCopy(MadeCopy& copy, Report& report);
    Result<> Make(const RepairJob& job, RepairBuffers& buffers);
    Result<> Name();
    Failure Discard(Failure failure);

    Outputs::Place place_;
    struct stat image_;  // the image's identity: never replaced by its copy
    Outputs& outputs_;
    platform::SafeWriter writer_;
    std::optional<FailureKind> kept_;  // why what stands at the name is never replaced
};

// Reserves the copy's name in outputs, makes the copy and compares it with
// the image: the copy, or the failure, which leaves nothing and frees the name.
Result<std::unique_ptr<MadeCopy>> MakeCopy(const RepairJob& job, Outputs& outputs, RepairBuffers& buffers);
// Flushes the copy and gives it its name after one more look at what stands
// there. The copy's path goes to the report of every disk it repairs, and its
// folder, still to be flushed, to the report; or the report gets the failure,
// which leaves nothing and frees the name.
void NameCopy(MadeCopy& copy, Report& report);

}  // namespace kcheck
