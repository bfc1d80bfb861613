// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "signals.h"

#include "file_calls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

// The names held, in slots the handler can read without taking a lock:
// a slot is free, being filled, or held.
enum SlotState : int { FREE, FILLING, HELD };
struct Slot {
    std::atomic<int> state{FREE};
    int folder = 0;  // set before the slot is held; all zeros keep the table out of the program file
    char name[NAME_MAX + 1] = {};
};
constexpr int SLOTS = 1024;
Slot g_slots[SLOTS];

std::atomic<int> g_nStopSignal{0};
std::atomic<bool> g_bHandlerChecked{false};

void RemoveHeldNames()
{
    for (Slot& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == HELD)
            g_fileCalls->unlinkat(slot.folder, slot.name, 0);
}

// The default for a program that does not look for the signal: clean up and
// end by the signal, as without a handler.
void RemoveAndEnd(int signal)
{
    const int saved = errno;
    RemoveHeldNames();
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // delivered once the handler returns, the signal being blocked until then
    errno = saved;
}

void AppendNumber(char* text, std::size_t& length, int number)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (n > 0)
        text[length++] = digits[--n];
}

void AskToStop(int signal)
{
    int expected = 0;
    if (g_nStopSignal.compare_exchange_strong(expected, signal))
        return;
    // Asked twice: stop now.
    RemoveHeldNames();
    char text[NAME_MAX + 80];
    std::size_t length = 0;
    const auto append = [&](const char* part) {
        const std::size_t n = std::min(std::strlen(part), sizeof text - length - 16);
        std::memcpy(text + length, part, n);
        length += n;
    };
    append(program_invocation_short_name);
    append(": stopped at once by signal ");
    AppendNumber(text, length, signal);
    append("; temporary files removed\n");
    [[maybe_unused]] const ssize_t written = ::write(2, text, length);
    ::_exit(128 + signal);
}

void Install(void (*handler)(int), bool onlyOverDefault)
{
    for (const int signal : STOP_SIGNALS) {
        struct sigaction action {};
        if (onlyOverDefault && (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_DFL))
            continue;
        action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        for (const int other : STOP_SIGNALS)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

Status NameRemovedOnStop::Hold(int folder, const char* name)
{
    Release();
    if (!g_bHandlerChecked.exchange(true))
        Install(&RemoveAndEnd, true);
    const std::size_t length = std::strlen(name);
    if (length > NAME_MAX)
        return SystemError{ENAMETOOLONG};
    for (int i = 0; i < SLOTS; ++i) {
        int expected = FREE;
        if (!g_slots[i].state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire))
            continue;
        g_slots[i].folder = folder;
        std::memcpy(g_slots[i].name, name, length + 1);
        g_slots[i].state.store(HELD, std::memory_order_release);
        slot_ = i;
        return {};
    }
    return SystemError{EMFILE};
}

void NameRemovedOnStop::Release()
{
    if (slot_ >= 0)
        g_slots[slot_].state.store(FREE, std::memory_order_release);
    slot_ = -1;
}

StopSignalsBlocked::StopSignalsBlocked()
{
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : STOP_SIGNALS)
        sigaddset(&stop, signal);
    ::pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void StopOnSignal()
{
    g_bHandlerChecked = true;
    Install(&AskToStop, false);
}

int StopRequested() { return g_nStopSignal.load(std::memory_order_relaxed); }

}  // namespace platform
