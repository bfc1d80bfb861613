// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The check of one path: what kestrin-check finds in the file and, with an
// output folder, the repaired copy it writes. One checker a thread.
#pragma once

#include "collect.h"
#include "image_bytes.h"
#include "image_file.h"
#include "options.h"
#include "repair.h"
#include "report.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kcheck {

class Outputs;

class Checker {
public:
    // outputs: where the run's copies go, shared by every checker of the
    // run; null without an output folder.
    Checker(const CheckOptions& options, Outputs* outputs);

    // Finds every disk's boot sector, classifies its first HEADER_SIZE bytes
    // and, with an output folder, writes the repaired copy of an image of
    // version 1 or 2 end to end.
    Report Check(Entry entry);

private:
    void Read(Report& report, std::string_view relative, bool standardInput);

    const CheckOptions& options_;
    Outputs* outputs_;
    ImageFile file_;
    CFileBytes image_{file_};  // what is read of file_ to find its boot sector
    RepairBuffers buffers_;
};

// What stands at an input's path, a link followed, however long the path: 0 or the errno.
int StatInput(const std::string& path, struct stat& info);

}  // namespace kcheck
