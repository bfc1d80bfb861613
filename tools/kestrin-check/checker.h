// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The check of one path: what kestrin-check finds in the file and, with an
// output folder, the repaired copy it writes. One checker a thread: the
// copies it makes wait for their names until Finish, so that one flush to
// disk serves several.
#pragma once

#include "collect.h"
#include "image_bytes.h"
#include "image_file.h"
#include "options.h"
#include "repair.h"
#include "reopened_folder.h"
#include "report.h"

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kcheck {

class Outputs;

class Checker {
public:
    // outputs: where the run's copies go, shared by every checker of the
    // run; null without an output folder.
    Checker(const CheckOptions& options, Outputs* outputs);

    // Finds every disk's boot sector and classifies its first HEADER_SIZE
    // bytes, without an output folder: the report returned is the checker's
    // own, made anew by the next check, so that checking many paths makes
    // one report.
    const Report& Check(const Entry& entry);
    // With an output folder: checks the path as Check does and queues the
    // report; the repaired copy of an image of version 1 or 2 is made and
    // compared, and waits for its name.
    void Queue(const Entry& entry);
    // Whether the reports queued should be handed over now: no copy waits,
    // or so many that they should have their names.
    bool ShouldFinish() const;
    // Gives the copies made their names, in order, and appends the queued
    // reports to reports.
    void Finish(std::vector<Report>& reports);

private:
    struct Waiting {
        std::size_t report;  // in reports_
        std::unique_ptr<MadeCopy> copy;
    };

    // The check of entry into report, whose path is entry's; with an output
    // folder, report is the last one queued.
    void CheckInto(Report& report, const Entry& entry);
    void Read(Report& report, std::string_view relative, std::string_view name, bool standardInput);
    void NameWaiting();

    const CheckOptions& options_;
    Outputs* outputs_;
    ImageFile file_;
    CFileBytes image_{file_};  // what is read of file_ to find its boot sector
    DiskSearch found_;         // of the file checked last, its room kept for the next
    RepairBuffers buffers_;
    Report checked_;               // of Check
    std::vector<Report> reports_;  // of Queue, in the order checked
    std::vector<Waiting> waiting_;  // copies made, without their names yet
    std::uint64_t waitingBytes_ = 0;
    ReopenedFolder listedFolder_;  // of paths the search gives without their folders
};

// What stands at an input's path, a link followed, however long the path.
platform::Result<struct stat, platform::SystemError> StatInput(const std::string& path);

}  // namespace kcheck
