// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Runs several commands in turns, round after round, and prints each one's
// median wall time with its user and system time and peak memory. Every
// round starts at the next command, so that none always runs after the same
// other one; with --cold the page cache, dentries and inodes are dropped
// before every run. Commands come on standard input, one a line: a name, the
// number of rounds it runs in (0: every round; a slow reference may run in
// the first few only) and the program's arguments, separated by tabs. With
// --before, that shell command runs before every run, untimed. Output goes to
// /dev/null.
//
//   kestrin_bench_batch ROUNDS [--cold] [--before COMMAND] < commands
//
// Prints one line per command: name, median, first and third quartile of the
// wall time in ms, median user and system time in ms, the largest peak
// resident size in KiB and the number of runs, separated by tabs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string name;
    int rounds = 0;
    std::vector<std::string> args;
    std::vector<double> wall, user, system;
    long peakKiB = 0;
};

bool DropCaches()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    const bool dropped = fd >= 0 && ::write(fd, "3", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return dropped;
}

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

bool RunOnce(Command& command)
{
    std::vector<char*> argv;
    for (std::string& arg : command.args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return false;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status)) {
        std::fprintf(stderr, "%s ended by signal %d\n", command.name.c_str(), WTERMSIG(status));
        return false;
    }
    command.wall.push_back(std::chrono::duration<double>(end - start).count());
    command.user.push_back(Seconds(usage.ru_utime));
    command.system.push_back(Seconds(usage.ru_stime));
    command.peakKiB = std::max(command.peakKiB, usage.ru_maxrss);
    return true;
}

double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const auto low = std::size_t(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

}  // namespace

int main(int argc, char** argv)
{
    bool cold = false;
    const char* before = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold") == 0)
            cold = true;
        else if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc)
            before = argv[++i];
        else
            argc = 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROUNDS [--cold] [--before COMMAND] < commands\n", argv[0]);
        return 64;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<Command> commands;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty())
            continue;
        Command command;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            command.args.push_back(line.substr(start, tab - start));
        command.args.push_back(line.substr(start));
        if (command.args.size() < 3)
            return 64;
        command.name = command.args[0];
        command.rounds = std::atoi(command.args[1].c_str());
        command.args.erase(command.args.begin(), command.args.begin() + 2);
        commands.push_back(std::move(command));
    }
    if (commands.empty() || rounds < 1)
        return 64;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            Command& command = commands[(std::size_t(round) + k) % commands.size()];
            if (command.rounds > 0 && round >= command.rounds)
                continue;
            if (before && std::system(before) != 0) {
                std::fprintf(stderr, "the command before failed: %s\n", before);
                return 1;
            }
            if (cold && !DropCaches()) {
                std::fprintf(stderr, "cannot drop the caches (not root?)\n");
                return 77;
            }
            if (!RunOnce(command))
                return 1;
        }
    }
    for (const Command& c : commands)
        std::printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%ld\t%zu\n", c.name.c_str(), 1e3 * Quantile(c.wall, 0.5),
                    1e3 * Quantile(c.wall, 0.25), 1e3 * Quantile(c.wall, 0.75), 1e3 * Quantile(c.user, 0.5),
                    1e3 * Quantile(c.system, 0.5), c.peakKiB, c.wall.size());
    return 0;
}
