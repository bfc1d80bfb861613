// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "descriptor_stream.h"

#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// How long one wait lasts before it looks for a stop signal again: a signal
// that comes just before a wait starts does not interrupt it.
constexpr int SLICE_MS = 100;
constexpr std::size_t WRITE_BUFFER = 64 * 1024;

// Waits up to the slice for events on fd: true when they came.
bool Ready(int fd, short events, int ms)
{
    pollfd watched{fd, events, 0};
    return ::poll(&watched, 1, ms) > 0;
}

}  // namespace

int ReadSome(int fd, std::span<char> buffer, std::size_t& got)
{
    got = 0;
    for (;;) {
        if (StopRequested() != 0)
            return EINTR;
        if (!Ready(fd, POLLIN, SLICE_MS))
            continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) {
            got = std::size_t(n);
            return 0;
        }
        if (errno != EINTR && errno != EAGAIN)
            return errno;
    }
}

DescriptorWriter::DescriptorWriter(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(WRITE_BUFFER))
{
    struct stat info {};
    mayWait_ = ::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(fd) == 1;
    setp(buffer_.get(), buffer_.get() + WRITE_BUFFER);
}

DescriptorWriter::~DescriptorWriter() { Drain(); }

DescriptorWriter::int_type DescriptorWriter::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize DescriptorWriter::xsputn(const char* bytes, std::streamsize count)
{
    const auto size = std::size_t(count);
    if (size <= std::size_t(epptr() - pptr())) {
        std::memcpy(pptr(), bytes, size);
        pbump(int(size));
        return count;
    }
    if (!Drain())
        return 0;
    if (size < WRITE_BUFFER) {
        std::memcpy(pptr(), bytes, size);
        pbump(int(size));
        return count;
    }
    return Send(bytes, size) ? count : 0;
}

int DescriptorWriter::sync() { return Drain() ? 0 : -1; }

bool DescriptorWriter::Drain()
{
    const bool sent = Send(pbase(), std::size_t(pptr() - pbase()));
    setp(buffer_.get(), buffer_.get() + WRITE_BUFFER);
    return sent;
}

bool DescriptorWriter::Send(const char* bytes, std::size_t count)
{
    while (count > 0 && error_ == 0) {
        if (mayWait_ && !WaitUntilWritable())
            break;
        // Writable means room for PIPE_BUF bytes at least: a write of no more never waits.
        const ssize_t n = ::write(fd_, bytes, mayWait_ ? std::min(count, std::size_t(PIPE_BUF)) : count);
        if (n > 0) {
            bytes += n;
            count -= std::size_t(n);
        } else if (n == 0) {
            error_ = EIO;
        } else if (errno != EINTR && errno != EAGAIN) {
            error_ = errno;
        }
    }
    errno = error_;  // for a caller that asks the reason as after a failed write
    return error_ == 0;
}

bool DescriptorWriter::WaitUntilWritable()
{
    for (;;) {
        int slice = SLICE_MS;
        if (StopRequested() != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!stopSeen_) {
                stopSeen_ = true;
                giveUpAt_ = now + WRITE_AFTER_STOP;
            }
            if (now >= giveUpAt_) {
                error_ = EINTR;
                return false;
            }
            slice = int(std::min<long long>(
                SLICE_MS, std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt_ - now).count() + 1));
        }
        if (Ready(fd_, POLLOUT, slice))
            return true;
    }
}

}  // namespace platform
