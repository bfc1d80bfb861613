// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Points the file layer's table of system calls at one that counts every
// call and passes it on, except the calls a test plans to fail, cut short or
// interrupt. Calls that pass go to the system, or to what a test put in
// PassTo() to watch or change them. The system's table is back when the
// object goes.
#pragma once

#include "file_calls.h"

#include <cstddef>
#include <cstdint>

namespace testutil {

// One for each call of platform::FileCalls.
enum class Sys {
    open, openat, close, read, write, pread, pwrite, lseek, fstat, fstatat, faccessat, realpath, fsync,
    sync_file_range, ftruncate, fchmod, fchown, renameat2, linkat, unlinkat, mkdirat, ficlone, copy_file_range,
    fallocate, count
};

class FaultyCalls {
public:
    FaultyCalls();
    ~FaultyCalls();
    FaultyCalls(const FaultyCalls&) = delete;
    FaultyCalls& operator=(const FaultyCalls&) = delete;

    // The nth call of sys from now on does nothing and fails with error. A
    // failing close still releases the descriptor, as Linux does.
    void Fail(Sys sys, int nth, int error);
    // The nth call of sys from now on and every one after it fail so.
    void FailFrom(Sys sys, int nth, int error);
    // The nth call that moves bytes (read, write, pread, pwrite,
    // copy_file_range) from now on moves nothing and returns 0.
    void ReturnZero(Sys sys, int nth);
    // Every call of sys that moves bytes from now on moves at most limit bytes.
    void Limit(Sys sys, std::size_t limit);
    // The calls of sys made since the table was installed.
    int Calls(Sys sys) const;
    // The bytes that calls of sys moved since the table was installed.
    std::uint64_t Bytes(Sys sys) const;
    // Where the calls that are not struck go: the system's at first.
    platform::FileCalls& PassTo();
    // From now on no file can be made without a name (O_TMPFILE fails with
    // EOPNOTSUPP), as on vfat and some FUSE file systems; other opens pass.
    void RefuseUnnamedFiles();
};

}  // namespace testutil
