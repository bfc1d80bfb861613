// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The signals that end a program at a user's request or with its terminal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT), and the temporary files they must not
// leave behind.
#pragma once

#include "result.h"

#include <array>
#include <csignal>

namespace platform {

inline constexpr std::array<int, 4> STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A temporary name in a folder that a stop signal removes if it comes while
// the object holds it. The folder's descriptor must stay open that long.
// Safe to use from several threads at once.
class NameRemovedOnStop {
public:
    NameRemovedOnStop() = default;
    NameRemovedOnStop(const NameRemovedOnStop&) = delete;
    NameRemovedOnStop& operator=(const NameRemovedOnStop&) = delete;
    ~NameRemovedOnStop() { Release(); }

    // Holds name (at most NAME_MAX bytes); EMFILE when too many names are
    // held at once. Where the program left the stop signals at their
    // default, a handler that removes the names and then ends the process by
    // the signal is put in place first.
    Status Hold(int folder, const char* name);
    // The signal no longer removes the name.
    void Release();

private:
    int slot_ = -1;
};

// Blocks the stop signals while it lives, so that a step and the
// bookkeeping after it are not torn apart by a handler.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// For a program that finishes its work in order when asked to stop: the
// first stop signal only asks (StopRequested); a second one removes the held
// names at once, writes a line to standard error and exits with 128 + its
// number. Blocking calls are interrupted (no SA_RESTART).
void StopOnSignal();
// The stop signal received, or 0.
int StopRequested();

}  // namespace platform
