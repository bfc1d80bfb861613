// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Times whole processes: from just before a program is spawned to the
// moment it reports that its first paint has finished, and to its exit.
// The program is told where to report through KESTRIN_BENCH_PAINT_FD, a pipe
// on descriptor 3; it writes one byte there. Two programs run in turns, so
// that both see the same machine, and each row of the table compares the
// first (Kestrin) with the second (the floor).
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int PAINT_FD = 3;

struct Run {
    double paint;  // seconds from spawn to the reported first paint
    double exit;   // seconds from spawn to the process's end
};

bool SpawnAndTime(const char* program, Run& run)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto another number clears close-on-exec, so only descriptor 3 reaches the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], PAINT_FD);
    char* const argv[] = {const_cast<char*>(program), nullptr};

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        errno = spawned;
        return false;
    }
    char byte = 0;
    ssize_t got = 0;
    do
        got = ::read(pipeFds[0], &byte, 1);
    while (got < 0 && errno == EINTR);
    const auto painted = Clock::now();
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto ended = Clock::now();
    run.paint = std::chrono::duration<double>(painted - start).count();
    run.exit = std::chrono::duration<double>(ended - start).count();
    if (got != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "exec_to_paint: %s %s\n", program,
                     got != 1 ? "ended without reporting a paint" : "did not exit with 0");
        errno = 0;
        return false;
    }
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(double seconds) { return seconds * 1e3; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: exec_to_paint RUNS LABEL KESTRIN FLOOR FLOOR_NAME GOAL\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string label = argv[2];
    const char* programs[2] = {argv[3], argv[4]};
    const std::string floorName = argv[5];
    const std::string goal = argv[6];
    ::setenv("KESTRIN_BENCH_PAINT_FD", std::to_string(PAINT_FD).c_str(), 1);

    std::vector<Run> samples[2];
    constexpr int WARM_UP = 3;  // fills the page cache and fontconfig's caches
    for (int i = 0; i < WARM_UP + runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            // Swap the order every round, so that neither always runs right after the other.
            const int p = (i % 2 == 0) ? which : 1 - which;
            Run run{};
            if (!SpawnAndTime(programs[p], run)) {
                if (errno != 0)
                    std::perror(programs[p]);
                return 1;
            }
            if (i >= WARM_UP)
                samples[p].push_back(run);
        }
    }

    const auto medians = [&](int p) {
        std::vector<double> paint;
        std::vector<double> exit;
        double minPaint = 1e9;
        for (const Run& run : samples[p]) {
            paint.push_back(run.paint);
            exit.push_back(run.exit);
            minPaint = std::min(minPaint, run.paint);
        }
        return std::array<double, 3>{Median(paint), Median(exit), minPaint};
    };
    const auto k = medians(0);
    const auto f = medians(1);
    std::printf("| Start-up, exec → first paint done, %s (median of %d; min %.1f vs %.1f ms) | %.1f ms | %.1f ms "
                "(%s) | %.2f× | %s |\n",
                label.c_str(), runs, Ms(k[2]), Ms(f[2]), Ms(k[0]), Ms(f[0]), floorName.c_str(), k[0] / f[0],
                goal.c_str());
    std::printf("| Start-up, exec → exit after first paint, %s (median of %d) | %.1f ms | %.1f ms (%s) | %.2f× | – |\n",
                label.c_str(), runs, Ms(k[1]), Ms(f[1]), floorName.c_str(), k[1] / f[1]);
    return 0;
}
