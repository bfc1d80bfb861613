// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What a command-line program asks of the system about its own process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// Whether the descriptor is a terminal (0 standard input, 1 output, 2 error).
bool IsTerminal(int fd);

// A write past the file size limit then fails with an error the program can
// report, instead of the signal ending the process.
void IgnoreFileSizeSignal();

// A write to a pipe whose reader is gone then fails with EPIPE, which the
// program reports, instead of the signal ending the process unseen.
void IgnoreBrokenPipeSignal();

// Holds each of the standard descriptors 0, 1 and 2 that the process was
// started without, before anything else is opened: a file opened later would
// otherwise take that number, and the report would be written into it or "-"
// read from it. /dev/null is opened there for the other direction only, so
// that reading 0 or writing 1 and 2 still fails with EBADF, as when closed.
// Returns the bits (1 << fd) of those that were closed.
unsigned HoldClosedStandardDescriptors();

// How many descriptors the process may have open at once (its soft limit).
long DescriptorLimit();

// Gives the calling thread a descriptor table of its own, a copy of the
// process's as it stands: its opens and closes then no longer wait on the
// other threads' at the table's lock. A descriptor another thread opens
// afterwards is not in it, nor one it opens in theirs, so such a thread
// opens whatever it uses itself. False where the system refuses; the thread
// goes on sharing the table.
bool OwnDescriptorTable();

// How many blocks of 512 bytes the calling thread has read from storage so
// far: none while what it reads is in the page cache.
std::uint64_t ThreadStorageReads();

// The processors the process's affinity mask lets it run on, by number;
// empty when the mask cannot be read.
std::vector<unsigned> AllowedProcessors();

// Keeps the thread to the one processor from now on. With every processor
// busy the system may place a new or woken thread beside another and leave a
// processor idle while both run; a thread kept to a processor of its own
// never waits for one that way. False where the system refuses; the thread
// then goes on where it may run.
bool KeepThreadToProcessor(std::thread& thread, unsigned processor);

// How many processors the process may keep busy at once: those its affinity
// mask lets it run on (taskset, a container's cpuset), fewer when a control
// group's CPU quota grants less time than that. At least 1.
unsigned UsableProcessors();

// The processors that CPU quotas grant, as many as the tightest quota over
// its period, rounded up: of the control groups that membership (the text of
// /proc/self/cgroup) names and every group above them, in the cgroup file
// systems mounted at root (cgroup v2 there or in root/unified, v1 cpu in
// root/<its controllers>). 0 when no group sets a quota.
unsigned QuotaProcessors(std::string_view membership, const std::string& root);

}  // namespace platform
