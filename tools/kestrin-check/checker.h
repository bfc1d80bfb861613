// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The checker behind kestrin-check: what it finds in each file and the
// repaired copies it writes. The tests drive it in their own process.
#pragma once

#include "collect.h"
#include "file.h"
#include "options.h"
#include "outputs.h"
#include "repair.h"
#include "report.h"
#include "standard_input.h"

#include <memory>
#include <string>
#include <vector>

namespace kcheck {

// What a check on one thread leaves for the thread that reports: the
// report and, where a copy was made, the copy, flushed to disk but not yet
// named, and the place it is to take.
struct Checked {
    Checked() = default;
    Checked(Checked&& other) noexcept { *this = std::move(other); }
    Checked& operator=(Checked&& other) noexcept;
    // A copy never adopted is gone, and its place is given back.
    ~Checked() { Release(); }
    void Release();

    Report report;
    COutputs* outputs = nullptr;  // where the place was taken
    COutputs::Place place;
    std::unique_ptr<CMadeCopy> copy;
};

class CChecker {
public:
    // outputs: where the run's copies go, shared by every checker of the
    // run; null without an output folder.
    CChecker(CheckOptions options, COutputs* outputs) : m_options(std::move(options)), m_pOutputs(outputs) {}

    // Finds the boot sector, classifies its first HEADER_SIZE bytes and queues the report. With
    // an output folder, the repaired copy of a version-1 or version-2 image
    // is made and compared with the image; Flush completes it.
    void Check(Entry entry);
    // What stands at an input's path, a link followed, however long the path: 0 or the errno.
    static int StatInput(const std::string& path, struct stat& info);
    // Whether a copy of an image of size bytes is large: made alone, once
    // every copy before it has its name.
    static constexpr bool IsLarge(std::uint64_t size) { return size >= PENDING_BYTES; }
    // Whether so many copies wait that they should be completed now.
    bool ShouldFlush() const { return m_made.size() >= PENDING_COPIES || m_nMadeBytes >= PENDING_BYTES; }
    // Flushes the copies made since the last call and gives each its name,
    // flushes their folders, once each, and hands over the queued reports in
    // order.
    std::vector<Report> Flush();
    // A checker of a parallel run: flushes the copies made to disk and hands
    // over what was checked, the copies still unnamed, at the end of checked.
    // Called after every Check, it never names a copy itself.
    void Hand(std::vector<Checked>& checked);
    // The checker that reports takes over what another checked, in order;
    // Flush names its copy.
    void Adopt(Checked checked);

private:
    // Copies made wait for each other, so that their writing to disk overlaps,
    // up to so many or so many bytes; one flush of a folder serves them all.
    static constexpr std::size_t PENDING_COPIES = 64;
    static constexpr std::uint64_t PENDING_BYTES = std::uint64_t(256) << 20;
    struct Made {
        std::size_t report;  // in m_reports
        COutputs::Place place;
        std::unique_ptr<CMadeCopy> copy;
    };

    void Repair(std::string_view relative, const struct stat& opened, Report& report);
    void CompleteMade();

    CheckOptions m_options;
    COutputs* m_pOutputs;
    CImageFile m_file;
    CFileBytes m_image{m_file};  // what is read of m_file to find its boot sector
    CRepairBuffers m_buffers;
    std::vector<Report> m_reports;  // queued, in the order checked
    std::vector<Made> m_made;       // made, not yet named
    std::uint64_t m_nMadeBytes = 0;
    std::vector<Made> m_written;    // named, their folders not yet flushed
};

}  // namespace kcheck
