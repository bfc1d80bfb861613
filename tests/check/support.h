// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What the kestrin-check tests share besides the test support: running the
// checker in this process or as the real program, and reading its lines.
#pragma once

#include "cli.h"
#include "ipl_cases.h"
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace checktest {

namespace fs = std::filesystem;

using testutil::EntriesBelow;
using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

inline std::string Base64Decode(std::string_view text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const std::size_t value = digits.find(c);
        if (value == std::string::npos)
            throw std::runtime_error("not base64: " + std::string(text));
        group = (group << 6) | std::uint32_t(value);
        if ((bits += 6) >= 8)
            bytes += char((group >> (bits -= 8)) & 0xFF);
    }
    return bytes;
}

// The name a JSON report gives under key: its KEY_bytes where the name is no
// UTF-8, else its text.
inline std::string NameIn(const nlohmann::json& object, const std::string& key)
{
    const nlohmann::json& bytes = object.at(key + "_bytes");
    return bytes.is_null() ? object.at(key).get<std::string>() : Base64Decode(bytes.get<std::string>());
}

struct Outcome {
    int code = -1;       // the exit status, or 128 + the signal that ended the program
    int signal = 0;      // the signal that ended the program, 0 when it exited
    long maxRssKiB = 0;  // its peak resident memory
    std::string out;
    std::string err;
};

inline Outcome RunHere(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.code = kcheck::Run(args, out, err, false, false);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// The real program, started and not waited for.
struct Running {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts the real program; child runs in the child before exec (limits,
// another user). With peakFile, the program's own peak resident memory in
// KiB is written there when it ends (maxRssKiB counts what the forked test
// held).
inline Running StartProgram(const std::vector<std::string>& args, const std::function<void()>& child = {},
                            const std::string& peakFile = {})
{
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Opened here, so that a child that gave up root still runs it when the
    // folders above the build are closed to other users.
    const int program = ::open(KESTRIN_CHECK, O_RDONLY | O_CLOEXEC);
    if (program < 0)
        throw std::runtime_error("cannot open " + std::string(KESTRIN_CHECK));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(0);  // standard input closed: nothing may wait on it
        // English, whatever the tests run in; a test that wants another language sets it in child.
        for (const char* variable : {"LANGUAGE", "LC_MESSAGES", "LANG"})
            ::unsetenv(variable);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        if (child)
            child();
        std::vector<char*> argv;
        if (!peakFile.empty())
            argv = {const_cast<char*>(PEAK_MEMORY), const_cast<char*>(peakFile.c_str())};
        argv.push_back(const_cast<char*>(KESTRIN_CHECK));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (!peakFile.empty())
            ::execv(PEAK_MEMORY, argv.data());
        else
            ::fexecve(program, argv.data(), environ);
        ::_exit(127);
    }
    ::close(program);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    return {pid, outPipe[0], errPipe[0]};
}

// Collects what the program writes until it ends. One that does not end
// within the timeout is killed and fails.
inline Outcome FinishProgram(const Running& running, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{running.out, POLLIN, 0}, {running.err, POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(running.pid, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(fds, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    rusage usage {};
    ::wait4(running.pid, &status, 0, &usage);
    EXPECT_FALSE(killed) << "kestrin-check did not end within " << timeout.count() << " s";
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.maxRssKiB = usage.ru_maxrss;
    return outcome;
}

// Runs the real program to its end.
inline Outcome RunProgram(const std::vector<std::string>& args, const std::function<void()>& child = {},
                          std::chrono::seconds timeout = std::chrono::seconds(60), const std::string& peakFile = {})
{
    return FinishProgram(StartProgram(args, child, peakFile), timeout);
}

inline const cases::IplCase& Case(std::string_view name) { return cases::IplCaseNamed(name); }

}  // namespace checktest
