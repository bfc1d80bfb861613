// The checker behind kestrin-check: what it finds in each file and the
// repaired copies it writes. The tests drive it in their own process.
#pragma once

#include "atomic_file.h"
#include "collect.h"
#include "heap.h"
#include "options.h"
#include "report.h"
#include "xdf_file.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kcheck {

class CChecker {
public:
    explicit CChecker(CheckOptions options) : m_options(std::move(options)) {}

    // Finds the boot sector, classifies its first HEADER_SIZE bytes and queues the report. With
    // an output folder, the repaired copy of a version-1 or version-2 image
    // is written beside its target and read back; Flush makes it durable.
    void Check(Entry entry);
    // Whether so many copies wait that they should be made durable now.
    bool ShouldFlush() const { return m_pending.size() >= PENDING_COPIES; }
    // Flushes the waiting copies together, renames each to its name, syncs
    // their folders, and hands over the queued reports in order.
    std::vector<Report> Flush();

private:
    // Copies written and not yet durable; their disk writes overlap.
    static constexpr std::size_t PENDING_COPIES = 64;
    struct Pending {
        std::unique_ptr<CAtomicFile> file;
        std::size_t report;  // in m_reports
        std::string target;
    };

    void Repair(std::string_view relative, Report& report);
    bool ReadsBackAs(const CString& path, std::size_t length, std::uint64_t bootOffset);

    CheckOptions m_options;
    CXdfFile m_file;  // one object reused for every image, as the window keeps one
    CFileBytes m_image{m_file};  // what is read of m_file to find its boot sector
    CHeapBlock m_pRepaired;
    CHeapBlock m_pReadBack;
    std::set<std::string> m_setWritten;  // outputs of this run, so two inputs never share one
    std::vector<Report> m_reports;       // queued, in the order checked
    std::vector<Pending> m_pending;
};

}  // namespace kcheck
