// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// kestrin-check run as a user runs it, at the system's limits and beside
// another run: the memory of a repair of a gigabyte, an address-space limit,
// too few descriptors, a disk that fills up, two runs into one folder.
#include "support.h"

#include <nlohmann/json.hpp>

#include <linux/close_range.h>
#include <sys/resource.h>

namespace checktest {
namespace {

constexpr std::uint64_t BIG = std::uint64_t(1) << 30;

#if !defined(KESTRIN_SANITIZE_ADDRESS)  // the sanitizers reserve address space and need descriptors of their own
// In the child: the limit, and no descriptor inherited beyond the three standard ones.
std::function<void()> Limited(int resource, rlim_t limit)
{
    return [=] {
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        const rlimit value{limit, limit};
        if (::setrlimit(resource, &value) != 0)
            ::_exit(126);
    };
}
#endif

TEST(Limits, ARepairOfAGigabyteTakesAFewChunksOfMemory)
{
    TempDir in;
    TempDir out;
    const std::string big = testutil::WriteSparseImage(in / "big.xdf", '1', BIG);
    const Outcome check = RunProgram({big});
    const Outcome repair = RunProgram({"-o", out.Path(), big});
    ASSERT_EQ(repair.code, 0) << repair.out << repair.err;
    EXPECT_EQ(fs::file_size(out / "big.xdf"), BIG);
    std::vector<BYTE> start(HEADER_SIZE);
    std::ifstream(out / "big.xdf", std::ios::binary).read(reinterpret_cast<char*>(start.data()), HEADER_SIZE);
    EXPECT_EQ(start, cases::Repaired(cases::Header('1'), IPL_V1_OK));
    // Beyond what a check takes, the repair holds two chunks of 4 MiB and some bookkeeping.
    EXPECT_LT(repair.maxRssKiB - check.maxRssKiB, 64 * 1024) << "check " << check.maxRssKiB << " KiB, repair "
                                                            << repair.maxRssKiB << " KiB";
}

#if !defined(KESTRIN_SANITIZE_ADDRESS)
// The least address space a check of path runs in, to 256 KiB.
rlim_t LeastAddressSpace(const std::string& path)
{
    rlim_t fails = 1 << 20;
    rlim_t runs = rlim_t(1) << 30;
    while (runs - fails > (256 << 10)) {
        const rlim_t middle = fails + (runs - fails) / 2;
        (RunProgram({path}, Limited(RLIMIT_AS, middle)).code == 0 ? runs : fails) = middle;
    }
    return runs;
}

TEST(Limits, UnderAnAddressSpaceLimitARepairSaysItLacksMemory)
{
    TempDir in;
    const std::string big = testutil::WriteSparseImage(in / "big.xdf", '1', BIG / 4);  // four times the room
    const rlim_t least = LeastAddressSpace(big);
    const struct {
        const char* name;
        rlim_t room;  // beyond what a check needs
        bool written;
    } rows[] = {
        {"room for no chunk", 2 << 20, false},
        {"room for two chunks, far less than the image", 64 << 20, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        const Outcome run = RunProgram({"--json", "-o", out.Path(), big}, Limited(RLIMIT_AS, least + row.room));
        const nlohmann::json object = nlohmann::json::parse(Lines(run.out).at(0));
        if (row.written) {
            EXPECT_EQ(object.at("output"), out / "big.xdf") << run.out;
            EXPECT_EQ(run.code, 0);
        } else {
            EXPECT_EQ(object.at("error_kind"), "no-memory") << run.out;
            EXPECT_EQ(run.code, 4);
            EXPECT_TRUE(EntriesBelow(out.Path()).empty());
        }
    }
}

TEST(Limits, TooFewDescriptorsAreGivenAsTheReason)
{
    TempDir in;
    WriteBytes(in / "g.xdf", Case("v2_with_image").bytes);
    const struct {
        rlim_t descriptors;  // 0 to 2 are taken (0, closed here, held by the program): the image and then
        std::string said;    // the folder and the copy get one each, if any; {out} the output folder
    } rows[] = {
        {4, "error: cannot open or create the folder {out}: Too many open files"},
        {5, "error: cannot write {out}/g.xdf: Too many open files"},
        {6, "written {out}/g.xdf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.descriptors);
        TempDir out;
        const Outcome run = RunProgram({"-o", out.Path(), in / "g.xdf"}, Limited(RLIMIT_NOFILE, row.descriptors));
        std::string said = row.said;
        said.replace(said.find("{out}"), 5, out.Path());
        ASSERT_EQ(Lines(run.out).size(), 1u) << run.out << run.err;
        EXPECT_EQ(Fields(Lines(run.out)[0]).back(), said);
        EXPECT_EQ(EntriesBelow(out.Path()).size(), said.starts_with("written") ? 1u : 0u);
    }
}
#endif

TEST(Limits, AFullDiskFailsTheCopiesThatDoNotFitAndLeavesNoPart)
{
    testutil::SmallTmpfs disk(1 << 20);
    if (!disk.Ok())
        GTEST_SKIP() << disk.Reason();
    TempDir in;
    std::vector<std::string> images;
    const std::vector<BYTE> image = testutil::Image('2', 300 << 10);  // three fit in the megabyte
    for (const char* name : {"1.xdf", "2.xdf", "3.xdf", "4.xdf", "5.xdf"}) {
        WriteBytes(in / name, image);
        images.push_back(in / name);
    }
    // One after the other the first three fit; side by side, any three do.
    for (const char* jobs : {"1", "5"}) {
        SCOPED_TRACE(jobs);
        for (const std::string& name : testutil::NamesIn(disk.Path()))
            fs::remove(disk / name);
        std::vector<std::string> args{"-j", jobs, "-o", disk.Path()};
        args.insert(args.end(), images.begin(), images.end());
        const Outcome run = RunProgram(args);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 5u) << run.out;
        std::vector<std::string> written;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string name = std::to_string(i + 1) + ".xdf";
            const std::string said = Fields(lines[i]).back();
            if (said == "written " + disk / name)
                written.push_back(name);
            else
                EXPECT_EQ(said, "error: cannot write " + disk / name + ": No space left on device");
        }
        if (std::string(jobs) == "1") {
            EXPECT_EQ(written, (std::vector<std::string>{"1.xdf", "2.xdf", "3.xdf"}));
        }
        EXPECT_EQ(written.size(), 3u);
        EXPECT_EQ(EntriesBelow(disk.Path()), written);
        for (const std::string& name : written)
            EXPECT_EQ(ReadBytes(disk / name), cases::Repaired(image, IPL_V2_OK));
        EXPECT_EQ(run.code, 4);
    }
}

// Two runs at once with the same images into one folder: each name is
// written by exactly one of them, and the other says it exists.
TEST(Concurrent, TwoRunsIntoOneFolderNeverWriteOneNameTwice)
{
    constexpr int IMAGES = 100;
    TempDir in;
    TempDir out;
    std::vector<std::string> args{"-r", "-o", out.Path(), in.Path()};
    const std::vector<BYTE> image = testutil::Image('1', 64 << 10);
    for (int i = 0; i < IMAGES; ++i)
        WriteBytes(in / ("g" + std::to_string(1000 + i) + ".xdf"), image);
    const Running first = StartProgram(args);
    const Running second = StartProgram(args);
    const Outcome runs[] = {FinishProgram(first), FinishProgram(second)};

    std::map<std::string, int> written;
    for (const Outcome& run : runs) {
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), std::size_t(IMAGES)) << run.out << run.err;
        for (const std::string& line : lines) {
            const std::string name = fs::path(Fields(line)[0]).filename();
            const std::string said = Fields(line).back();
            if (said == "written " + out / name)
                ++written[name];
            else
                EXPECT_EQ(said, "error: output " + out / name + " exists; give --force to replace it");
        }
    }
    EXPECT_EQ(written.size(), std::size_t(IMAGES));
    for (const auto& [name, times] : written)
        EXPECT_EQ(times, 1) << name;
    EXPECT_EQ(EntriesBelow(out.Path()).size(), std::size_t(IMAGES));
    for (const std::string& name : testutil::NamesIn(out.Path()))
        EXPECT_EQ(ReadBytes(out / name), cases::Repaired(image, IPL_V1_OK)) << name;
}

}  // namespace
}  // namespace checktest
