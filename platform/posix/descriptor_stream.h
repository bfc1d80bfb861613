// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Reading and writing a program's own streams (a list on a FIFO, the report
// on a pipe) so that a stop signal always ends a call that waits: the
// standard streams retry a call the signal interrupted and would wait on.
// A descriptor that may wait (a pipe, a FIFO, a socket, a terminal) is
// waited on in short slices, each of which looks for a stop first.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <streambuf>

namespace platform {

// After a stop signal, a write may still wait this long for its reader, so
// that the lines of the work under way reach one that is alive.
inline constexpr std::chrono::milliseconds WRITE_AFTER_STOP{1000};

// Reads what is there, waiting for it: got bytes (0 at the end). Returns 0,
// the errno of the read that failed, or EINTR when a stop signal came first.
int ReadSome(int fd, std::span<char> buffer, std::size_t& got);

// A stream buffer that writes to a descriptor it does not own. Once a write
// fails (a reader gone, a full disk, a stop signal with the reader still not
// reading), every later one fails too and Error() tells why.
class DescriptorWriter final : public std::streambuf {
public:
    explicit DescriptorWriter(int fd);
    ~DescriptorWriter() override;
    DescriptorWriter(const DescriptorWriter&) = delete;
    DescriptorWriter& operator=(const DescriptorWriter&) = delete;

    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    bool Drain();
    bool Send(const char* bytes, std::size_t count);
    bool WaitUntilWritable();

    int fd_;
    bool mayWait_;  // a pipe, FIFO, socket or terminal: writes go in pieces that never wait
    int error_ = 0;
    bool stopSeen_ = false;
    std::chrono::steady_clock::time_point giveUpAt_{};
    // Not zeroed: pages of it that a short report never reaches are never touched.
    std::unique_ptr<char[]> buffer_;
};

}  // namespace platform
