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

enum class Sys { open, close, read, write, lseek, fstat, fsync, rename, unlink };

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
    // The nth read or write from now on moves nothing and returns 0.
    void ReturnZero(Sys sys, int nth);
    // Every read or write from now on moves at most limit bytes.
    void Limit(Sys sys, std::size_t limit);
    // The calls of sys made since the table was installed.
    int Calls(Sys sys) const;
    // The bytes that reads or writes moved since the table was installed.
    std::uint64_t Bytes(Sys sys) const;
    // Where the calls that are not struck go: the system's at first.
    platform::FileCalls& PassTo();
};

}  // namespace testutil
