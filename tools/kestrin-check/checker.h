// The checker behind kestrin-check: what it finds in each file and the
// repaired copies it writes. The tests drive it in their own process.
#pragma once

#include "collect.h"
#include "file.h"
#include "options.h"
#include "outputs.h"
#include "repair.h"
#include "report.h"

#include <memory>
#include <string>
#include <vector>

namespace kcheck {

class CChecker {
public:
    // outputs: where the run's copies go, shared by every checker of the
    // run; null without an output folder.
    CChecker(CheckOptions options, COutputs* outputs) : m_options(std::move(options)), m_pOutputs(outputs) {}

    // Classifies from the first HEADER_SIZE bytes and queues the report. With
    // an output folder, the repaired copy of a version-1 or version-2 image
    // is written, compared with the image, flushed and given its name.
    void Check(Entry entry);
    // Whether so many copies were named that their folders should be flushed now.
    bool ShouldFlush() const { return m_written.size() >= FOLDER_SYNC_AFTER; }
    // Flushes the folders of the copies named since the last call, once
    // each, and hands over the queued reports in order.
    std::vector<Report> Flush();

private:
    // Copies whose names wait for their folder's flush; one flush serves them all.
    static constexpr std::size_t FOLDER_SYNC_AFTER = 64;
    struct Written {
        std::size_t report;  // in m_reports
        std::shared_ptr<const CFolder> folder;
        std::string folderShown;
    };

    void Repair(std::string_view relative, const struct stat& opened, Report& report);

    CheckOptions m_options;
    COutputs* m_pOutputs;
    CFile m_file;
    CRepairBuffers m_buffers;
    std::vector<Report> m_reports;  // queued, in the order checked
    std::vector<Written> m_written;
};

}  // namespace kcheck
