// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// How many processors a process may use: its affinity mask, and CPU quotas
// of its control groups read from a tree laid out as the kernel mounts them.
#include "process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <thread>

namespace {

using testutil::TempDir;

void WriteText(const TempDir& root, std::string_view name, std::string_view text)
{
    root.Write(name, std::span(reinterpret_cast<const BYTE*>(text.data()), text.size()));
}

struct QuotaCase {
    const char* name;
    const char* membership;
    std::vector<std::pair<const char*, const char*>> files;  // below the root
    // 0 stands for no quota, not for no processors: a quota below one processor still grants 1, so
    // the two cannot be confused.
    unsigned granted;
};

TEST(QuotaProcessors, TheTightestQuotaOfTheGroupAndThoseAboveRoundedUp)
{
    // A row's count is quota divided by period, rounded up: 150000 / 100000 is 1.5 and grants 2,
    // while 5000 / 100000 grants 1. Along a path the smallest result holds: for /a/b, 8 in the
    // group and 3 in its parent grant 3, and max at the root takes no part.
    const std::vector<QuotaCase> cases{
        {"v2, no quota", "0::/a\n", {{"a/cpu.max", "max 100000\n"}, {"cpu.max", "max 100000\n"}}, 0},
        {"v2, one and a half processors", "0::/a\n", {{"a/cpu.max", "150000 100000\n"}}, 2},
        {"v2, exactly two", "0::/a\n", {{"a/cpu.max", "200000 100000\n"}}, 2},
        {"v2, less than one", "0::/a\n", {{"a/cpu.max", "5000 100000\n"}}, 1},
        {"v2, a parent's tighter quota holds", "0::/a/b\n",
         {{"a/b/cpu.max", "800000 100000\n"}, {"a/cpu.max", "300000 100000\n"}, {"cpu.max", "max 100000\n"}}, 3},
        {"v2, the group's own tighter quota holds", "0::/a/b\n",
         {{"a/b/cpu.max", "100000 100000\n"}, {"a/cpu.max", "300000 100000\n"}}, 1},
        {"v2 beside v1 (unified)", "1:cpu,cpuacct:/\n0::/a\n", {{"unified/a/cpu.max", "400000 100000\n"}}, 4},
        {"v2 inside a container: the path names groups above its root", "0::/machine/c1\n",
         {{"cpu.max", "250000 100000\n"}}, 3},
        {"v1 cpu,cpuacct", "4:memory:/x\n3:cpu,cpuacct:/a\n",
         {{"cpu,cpuacct/a/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}}, 3},
        {"v1 without a quota", "3:cpu:/a\n",
         {{"cpu/a/cpu.cfs_quota_us", "-1\n"}, {"cpu/a/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1 cpuset alone is no quota", "3:cpuset:/a\n",
         {{"cpuset/a/cpu.cfs_quota_us", "100000\n"}, {"cpuset/a/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1 and v2 both: the tighter", "3:cpu:/a\n0::/a\n",
         {{"cpu/a/cpu.cfs_quota_us", "500000\n"}, {"cpu/a/cpu.cfs_period_us", "100000\n"},
          {"a/cpu.max", "200000 100000\n"}}, 2},
        {"malformed files and lines grant nothing", "junk\n0::/a\n1:cpu:\n",
         {{"a/cpu.max", "lots 100000\n"}, {"cpu.max", "100000\n"}, {"cpu/cpu.cfs_quota_us", "0\n"}}, 0},
        {"no membership line ends in a newline", "0::/a", {{"a/cpu.max", "300000 100000"}}, 3},
    };
    for (const QuotaCase& c : cases) {
        // A fresh folder for each row, since some rows depend on files being absent: the container
        // row has only cpu.max at the root and nothing below machine/c1.
        const TempDir root;
        for (const auto& [name, text] : c.files)
            WriteText(root, name, text);
        EXPECT_EQ(platform::QuotaProcessors(c.membership, root.Path()), c.granted) << c.name;
    }
}

std::string MembershipText()
{
    std::ifstream file("/proc/self/cgroup");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(UsableProcessors, AreThoseTheAffinityMaskAllows)
{
    const int available = testutil::ProcessorsToRunOn();
    ASSERT_GT(available, 0);
    // A quota on this machine can only lower the count; counts above it are left out.
    const unsigned quota = platform::QuotaProcessors(MembershipText(), "/sys/fs/cgroup");
    // With 8 processors and a quota of 2, counts 1 and 2 are tried and 3 is skipped, as the quota
    // would bring it down to 2.
    for (int count : {1, 2, 3}) {
        if (count > available || (quota != 0 && unsigned(count) > quota))
            continue;
        // In a child, so that the test's own mask stays; the child's result is the count.
        EXPECT_EQ(testutil::RunInChild([count] {
                      // Cut to 249, the largest result a child may return, so that a large count
                      // is not taken for CHILD_NOT_NOBODY or one of the codes above it.
                      return testutil::PinToProcessors(count) ? int(std::min(platform::UsableProcessors(), 249u))
                                                              : testutil::CHILD_FAILED;
                  }),
                  count);
    }
    // The smaller of mask and quota, with 0 kept apart, as a plain minimum would take no quota for
    // zero processors.
    EXPECT_EQ(int(platform::UsableProcessors()), quota != 0 && unsigned(available) > quota ? int(quota) : available);
}

TEST(AllowedProcessors, AreTheMasksProcessorsByNumber)
{
    const std::vector<unsigned> allowed = platform::AllowedProcessors();
    ASSERT_EQ(int(allowed.size()), testutil::ProcessorsToRunOn());
    EXPECT_TRUE(std::ranges::is_sorted(allowed) && std::ranges::adjacent_find(allowed) == allowed.end());
    if (allowed.size() < 2)
        return;
    // The first two of them, as taskset sets it in a child.
    EXPECT_EQ(testutil::RunInChild([&] {
                  // The child gets its copy of allowed at the fork, before the mask is narrowed,
                  // so the expected pair comes from the full list. True comes back as 1.
                  return testutil::PinToProcessors(2) &&
                         platform::AllowedProcessors() == std::vector<unsigned>(allowed.begin(), allowed.begin() + 2);
              }),
              1);
}

TEST(KeepThreadToProcessor, TheThreadRunsThereOnlyFromThen)
{
    const std::vector<unsigned> allowed = platform::AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    // Holds the thread back until its mask is set; otherwise it could read the mask, or end,
    // before KeepThreadToProcessor is called.
    std::atomic<bool> kept{false};
    std::vector<unsigned> seen;
    int ranOn = -1;
    std::thread thread([&] {
        // Returns at once if kept is already true, so a thread that starts late does not miss the
        // notification.
        kept.wait(false);
        seen = platform::AllowedProcessors();
        ranOn = ::sched_getcpu();
    });
    // An EXPECT, as the test must go on after a failure: returning here would destroy a joinable
    // std::thread, which ends the whole program.
    EXPECT_TRUE(platform::KeepThreadToProcessor(thread, allowed.back()));
    kept = true;
    kept.notify_one();
    thread.join();
    EXPECT_EQ(seen, std::vector<unsigned>{allowed.back()});
    EXPECT_EQ(ranOn, int(allowed.back()));
}

}  // namespace
