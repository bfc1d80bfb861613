// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// kestrin-check run as a user runs it: the shared table of cases, bad input,
// other users and file size limits.
#include "support.h"

#include <nlohmann/json.hpp>

#include <map>
#include <sys/stat.h>

namespace checktest {
namespace {

using nlohmann::json;

// Every case of the shared table as NAME.xdf in folder; the paths, sorted.
std::vector<std::string> WriteCases(const TempDir& folder)
{
    std::vector<std::string> paths;
    for (const cases::IplCase& c : cases::IplCases()) {
        paths.push_back(folder / (c.name + ".xdf"));
        WriteBytes(paths.back(), c.bytes);
    }
    // The program reports paths in byte order, not in the order of the table, so callers can
    // compare line i of a report with element i of this list.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The loop follows the lines the program printed and looks up each case by its file name. A line
// that is missing or printed twice is therefore caught only by the comparison of reported with
// paths after the loop.
TEST(CaseTable, JsonGivesEachCaseItsVerdictAndRepairsItByteForByte)
{
    TempDir in;
    TempDir out;
    std::vector<std::string> args{"--json", "-o", out.Path()};
    const std::vector<std::string> paths = WriteCases(in);
    args.insert(args.end(), paths.rbegin(), paths.rend());  // the order given does not matter

    const Outcome run = RunProgram(args);

    int bits = 0;
    std::vector<std::string> reported;
    for (const std::string& line : Lines(run.out)) {
        const json object = json::parse(line);
        const std::string path = object.at("path");
        reported.push_back(path);
        // stem() drops only the last extension, which gives back the name that WriteCases put
        // before ".xdf".
        const std::string name = fs::path(path).stem().native();
        const cases::IplCase& c = Case(name);
        SCOPED_TRACE(name);
        // The exit code must be the union of the bits of all verdicts seen, so they are gathered
        // with OR: many files with the same verdict still set one bit.
        bits |= cases::Oracle(c.verdict).exitBit;
        EXPECT_EQ(object.at("verdict"), cases::Oracle(c.verdict).token);
        EXPECT_EQ(object.at("size"), c.bytes.size());
        // Only the two altered verdicts list differences. For every other verdict the program must
        // still give an array, an empty one, and not null.
        const bool altered = c.verdict == IPL_V1_ALTERED || c.verdict == IPL_V2_ALTERED;
        EXPECT_EQ(object.at("differences").get<std::vector<int>>(), altered ? Differences(c.bytes) : std::vector<int>{});
        EXPECT_TRUE(object.at("error").is_null()) << object.at("error");
        // A repairable case must name its copy and hold the repaired bytes. Any other must say
        // null and leave nothing in the output folder.
        if (cases::Oracle(c.verdict).repairable) {
            EXPECT_EQ(object.at("output"), out / (name + ".xdf"));
            EXPECT_EQ(ReadBytes(out / (name + ".xdf")), cases::Repaired(c.bytes, c.verdict));
        } else {
            EXPECT_TRUE(object.at("output").is_null());
            EXPECT_FALSE(fs::exists(out / (name + ".xdf")));
        }
        EXPECT_EQ(ReadBytes(path), c.bytes) << "the input changed";
    }
    EXPECT_EQ(reported, paths);
    EXPECT_EQ(run.code, bits);
    // Bits 1 and 2 must both occur (1 | 2 = 3). Without this check a table that had lost its
    // altered or unsupported cases would still pass.
    EXPECT_EQ(bits, 3) << "the table should hold altered and unsupported cases";
    EXPECT_EQ(run.err, "");
}

TEST(CaseTable, EachLineHasThePathTheTokenAndTheWindowsVerdictLine)
{
    TempDir in;
    const std::vector<std::string> paths = WriteCases(in);
    const Outcome run = RunProgram({"-r", in.Path()});

    const std::vector<std::string> lines = Lines(run.out);
    // ASSERT and not EXPECT: the loop indexes paths by line number and would run past its end if
    // there were more lines than paths.
    ASSERT_EQ(lines.size(), paths.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        ASSERT_GE(fields.size(), 3u) << lines[i];
        EXPECT_EQ(fields[0], paths[i]);
        const cases::IplCase& c = Case(fs::path(paths[i]).stem().native());
        EXPECT_EQ(fields[1], cases::Oracle(c.verdict).token) << c.name;
        EXPECT_EQ(fields[2], cases::Oracle(c.verdict).checkLine) << c.name;
        // Only a short file carries a note.
        EXPECT_EQ(fields.size(), c.bytes.size() < std::size_t(HEADER_SIZE) ? 4u : 3u) << lines[i];
    }
    EXPECT_EQ(run.err, "") << "no progress line when standard error is not a terminal";
}

// A file of more than 2 GiB that takes no room: the version-1 header, then a hole.
std::string WriteSparseOver2GiB(const TempDir& folder)
{
    const std::string path = folder / "huge.xdf";
    WriteBytes(path, cases::Header('1'));
    // The shift is done in 64 bits because an int cannot hold 2^31. The size is 2147483648 + 4096
    // = 2147487744 bytes, and the part after the header reads as zeros.
    fs::resize_file(path, (std::uint64_t(1) << 31) + 4096);
    return path;
}

TEST(BadInput, EachPathGetsItsLineAndItsBitAndTheRunGoesOn)
{
    TempDir in;
    TempDir out;
    WriteBytes(in / "empty.xdf", {});
    WriteBytes(in / "short.xdf", Case("v1_35_bytes").bytes);
    WriteBytes(in / "good.xdf", Case("v1_with_image").bytes);
    fs::create_directory(in / "folder.xdf");
    // A plain open of a FIFO for reading waits until a writer comes, and none does here, so a
    // program that opened it that way would hang.
    ASSERT_EQ(::mkfifo((in / "fifo.xdf").c_str(), 0644), 0);
    const std::string huge = WriteSparseOver2GiB(in);

    struct Expected {
        std::string path;
        std::string token;  // "error": no verdict
        std::string errorPart;  // empty: no error
        std::string errorKind;
    };
    // The rows stand in the order the report must have, which is the byte order of the paths, so a
    // new row belongs in its sorted place. A row can have both a verdict and an error: huge.xdf is
    // judged v1-ok, yet it is too large to be copied.
    const std::vector<Expected> expected{
        {"/dev/null", "error", "not a regular file", "not-regular"},
        {in / "empty.xdf", "unknown", "", ""},
        {in / "fifo.xdf", "error", "not a regular file", "not-regular"},
        {in / "folder.xdf", "error", "is a folder", "folder"},
        {in / "good.xdf", "v1-ok", "", ""},
        {huge, "v1-ok", "too large", "too-large"},
        {in / "missing.xdf", "error", "No such file or directory", "open"},
        {in / "short.xdf", "unknown", "", ""},
    };
    std::vector<std::string> args;
    for (const Expected& e : expected)
        args.push_back(e.path);

    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "lines");
        // Removes the copy made by the first round, and the output folder with it, so that both
        // rounds start alike and the program has to create the folder itself.
        fs::remove_all(out.Path());
        std::vector<std::string> withOptions{"-o", out.Path()};
        if (json)
            withOptions.push_back("--json");
        withOptions.insert(withOptions.end(), args.rbegin(), args.rend());
        const Outcome run = RunProgram(withOptions, {}, std::chrono::seconds(20));

        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), expected.size()) << run.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Expected& e = expected[i];
            if (json) {
                // The full name is needed because the loop variable json hides the type of that
                // name.
                const nlohmann::json object = nlohmann::json::parse(lines[i]);
                EXPECT_EQ(object.at("path"), e.path);
                if (e.token == "error")
                    EXPECT_TRUE(object.at("verdict").is_null()) << lines[i];
                else
                    EXPECT_EQ(object.at("verdict"), e.token);
                if (e.errorPart.empty()) {
                    EXPECT_TRUE(object.at("error").is_null()) << lines[i];
                    EXPECT_TRUE(object.at("error_kind").is_null()) << lines[i];
                } else {
                    EXPECT_NE(object.at("error").get<std::string>().find(e.errorPart), std::string::npos) << lines[i];
                    EXPECT_EQ(object.at("error_kind"), e.errorKind) << lines[i];
                }
            } else {
                const std::vector<std::string> fields = Fields(lines[i]);
                EXPECT_EQ(fields[0], e.path);
                EXPECT_EQ(fields[1], e.token);
                // An empty errorPart is found in any line, so this checks only rows with an error;
                // the next check covers the others. That one searches the whole line, path
                // included, so no file name in the table may contain "error".
                EXPECT_EQ(lines[i].find(e.errorPart) != std::string::npos, true) << lines[i];
                EXPECT_EQ(lines[i].find("error") != std::string::npos, !e.errorPart.empty()) << lines[i];
            }
        }
        // 4 comes from the paths with an error and 2 from the files judged unknown; v1-ok adds no
        // bit.
        EXPECT_EQ(run.code, 4 | 2);
        EXPECT_EQ(EntriesBelow(out.Path()), std::vector<std::string>{"good.xdf"});
        EXPECT_EQ(ReadBytes(out / "good.xdf"), cases::Repaired(Case("v1_with_image").bytes, IPL_V1_OK));
    }
    // Only the size is compared, since reading the file back would mean more than 2 GiB of zeros.
    EXPECT_EQ(fs::file_size(huge), (std::uint64_t(1) << 31) + 4096);
}

TEST(BadInput, AFileTheUserMayNotReadGetsAnError)
{
    TempDir in;
    WriteBytes(in / "a_locked.xdf", Case("v1_intact").bytes);
    WriteBytes(in / "b_open.xdf", Case("v2_intact").bytes);
    fs::permissions(in / "a_locked.xdf", fs::perms::none);

    // Root reads every file: the child gives up root before the program starts.
    const Outcome run = RunProgram({in / "b_open.xdf", in / "a_locked.xdf"}, [] {
        if (!testutil::LeaveRoot())
            ::_exit(testutil::CHILD_NOT_NOBODY);
    });
    // This code comes from the child before the program starts, so it says nothing about the
    // program.
    if (run.code == testutil::CHILD_NOT_NOBODY)
        GTEST_SKIP() << "cannot become the user nobody to test a file that cannot be read";

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
    EXPECT_EQ(lines[0], in / "a_locked.xdf" + "\terror\tcannot open: Permission denied");
    // The locked file comes first in the report, so this line shows that the run went on after the
    // error.
    EXPECT_EQ(Fields(lines[1])[1], "v2-ok");
    EXPECT_EQ(run.code, 4);
}

TEST(NoHalfWrittenFile, AFileSizeLimitFailsThatCopyOnlyAndLeavesNoFile)
{
    TempDir in;
    TempDir out;
    const cases::IplCase& big = Case("v2_with_image");
    const cases::IplCase& small = Case("v1_intact");
    WriteBytes(in / "big.xdf", big.bytes);
    WriteBytes(in / "replaced.xdf", big.bytes);
    WriteBytes(in / "small.xdf", small.bytes);
    // Content unlike any copy the program would write, so that an old file left untouched can be
    // told from one partly replaced.
    const std::vector<BYTE> before(100, 0x42);
    WriteBytes(out / "replaced.xdf", before);

    const Outcome run = RunProgram({"-o", out.Path(), "--force", in / "big.xdf", in / "replaced.xdf", in / "small.xdf"}, [] {
        // The limit of 65536 bytes lies between the sizes of the two copies and is kept across
        // exec. Passing it raises SIGXFSZ, which by default ends the process; the program has to
        // outlive that to report "File too large" and go on to small.xdf.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out << run.err;
    EXPECT_NE(lines[0].find("error: cannot write " + out / "big.xdf" + ": File too large"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("error: cannot write"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("written " + out / "small.xdf"), std::string::npos) << lines[2];
    EXPECT_EQ(run.code, 4);
    // The list must match exactly, so a temporary file left behind by a failed copy would fail the
    // test as surely as a partial big.xdf.
    EXPECT_EQ(EntriesBelow(out.Path()), (std::vector<std::string>{"replaced.xdf", "small.xdf"}));
    // Even with --force, a copy that fails must leave the file it was to replace as it was.
    EXPECT_EQ(ReadBytes(out / "replaced.xdf"), before);
    EXPECT_EQ(ReadBytes(out / "small.xdf"), cases::Repaired(small.bytes, small.verdict));
}

}  // namespace
}  // namespace checktest
