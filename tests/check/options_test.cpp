// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// kestrin-check's conventions as fsck, find and GNU tools have them: paths
// read from a list, quiet output, the progress line, unknown options, and a
// help that fits a terminal and fails when it cannot be written.
#include "help.h"
#include "progress.h"
#include "support.h"

#include <nlohmann/json.hpp>

namespace checktest {
namespace {

// Four images that set every kind of bit: one intact, one altered, one unknown.
struct Images {
    TempDir in;
    std::string intact = in / "a_intact.xdf";
    std::string altered = in / "b_altered.xdf";
    std::string unknown = in / "c_unknown.xdf";
    std::string missing = in / "d_missing.xdf";

    Images()
    {
        WriteBytes(intact, Case("v1_intact").bytes);
        WriteBytes(altered, Case("v1_altered_with_image").bytes);
        WriteBytes(unknown, Case("unknown_with_image").bytes);
    }
};

std::vector<std::string> PathsOf(const std::string& out)
{
    std::vector<std::string> paths;
    for (const std::string& line : Lines(out))
        paths.push_back(Fields(line)[0]);
    return paths;
}

// Runs the program with standard input read from a file.
Outcome RunWithInput(const std::vector<std::string>& args, const std::string& input)
{
    return RunProgram(args, [input] {
        const int fd = ::open(input.c_str(), O_RDONLY);
        if (fd < 0 || ::dup2(fd, 0) < 0)
            ::_exit(126);
    });
}

TEST(FilesFrom, ListedPathsJoinTheGivenOnesSortedAndEachOnceInOneRun)
{
    Images images;
    const std::string lines = images.in / "list.txt";
    const std::string nulls = images.in / "list.0";
    // Unsorted, one twice, an empty name, a name with a blank, the last without its end.
    const std::string blank = images.in / "with blank.xdf";
    WriteBytes(blank, Case("v2_intact").bytes);
    const std::vector<std::string> listed{images.unknown, images.intact, "", blank, images.unknown};
    std::string text, zeros;
    for (const std::string& path : listed) {
        text += path + "\n";
        zeros += path + '\0';
    }
    text.pop_back();
    WriteBytes(lines, std::vector<BYTE>(text.begin(), text.end()));
    WriteBytes(nulls, std::vector<BYTE>(zeros.begin(), zeros.end()));

    const std::vector<std::string> expected{images.intact, images.altered, images.unknown, blank};
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;  // standard input: empty for none
    } runs[] = {
        {"lines from a file", {"--files-from", lines, images.altered, images.intact}, ""},
        {"NULs from a file", {"--files-from", nulls, "-0", images.altered}, ""},
        {"NULs from standard input", {images.altered, "--null", "--files-from", "-"}, nulls},
        {"lines from standard input", {"--files-from=-", images.altered}, lines},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const Outcome run = r.input.empty() ? RunProgram(r.args) : RunWithInput(r.args, r.input);
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(PathsOf(run.out), sorted) << run.out << run.err;
        EXPECT_EQ(run.code, 1 | 2) << run.err;  // one status for the whole run
        EXPECT_EQ(run.err, "");
    }
}

TEST(FilesFrom, AnEmptyListChecksNothingAndAListThatCannotBeReadIsBadUsage)
{
    Images images;
    const std::string empty = images.in / "empty.txt";
    WriteBytes(empty, {});
    const Outcome none = RunProgram({"--files-from", empty});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");

    const struct {
        std::vector<std::string> args;
        std::string message;
    } bad[] = {
        {{"--files-from", images.missing, images.intact}, "cannot read the list " + images.missing + ": No such file"},
        {{"--files-from", images.in.Path(), images.intact}, ": Is a directory"},
        {{"-0", images.intact}, "--null requires --files-from"},
        {{"--files-from"}, "--files-from"},
    };
    for (const auto& b : bad) {
        const Outcome run = RunHere(b.args);
        EXPECT_EQ(run.code, 64) << run.err;
        EXPECT_EQ(run.out, "") << "nothing is checked";
        EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
    }
}

TEST(Quiet, WritesOnlyThePathsThatSetABitAndKeepsTheExitStatus)
{
    Images images;
    const std::vector<std::string> paths{images.missing, images.unknown, images.intact, images.altered};
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "lines");
        std::vector<std::string> args{"-q"};
        if (json)
            args.push_back("--json");
        args.insert(args.end(), paths.begin(), paths.end());
        const Outcome quiet = RunHere(args);

        std::vector<std::string> reported;
        for (const std::string& line : Lines(quiet.out))
            reported.push_back(json ? nlohmann::json::parse(line).at("path").get<std::string>() : Fields(line)[0]);
        EXPECT_EQ(reported, (std::vector<std::string>{images.altered, images.unknown, images.missing}));
        EXPECT_EQ(quiet.code, 1 | 2 | 4);
    }
    const Outcome allIntact = RunHere({"--quiet", images.intact});
    EXPECT_EQ(allIntact.out, "");
    EXPECT_EQ(allIntact.code, 0);

    // A copy written for an intact image is no failure either: the file is there, its line is not.
    TempDir out;
    const Outcome repaired = RunHere({"-q", "-o", out.Path(), images.intact, images.altered});
    EXPECT_EQ(PathsOf(repaired.out), std::vector<std::string>{images.altered});
    EXPECT_EQ(EntriesBelow(out.Path()), (std::vector<std::string>{"a_intact.xdf", "b_altered.xdf"}));
}

TEST(Progress, IsDrawnOnATerminalWhoseTermMovesTheCursor)
{
    const struct {
        bool terminal;
        const char* term;
        bool fits;
    } table[] = {
        {true, "xterm-256color", true}, {true, "linux", true}, {true, "dumb", false}, {true, "", false},
        {true, nullptr, false},         {false, "xterm", false},
    };
    for (const auto& t : table)
        EXPECT_EQ(kcheck::ProgressFits(t.terminal, t.term), t.fits) << (t.term ? t.term : "unset") << t.terminal;
}

TEST(Progress, AlwaysDrawsAtOnceOnAnyStreamAndNeverOrQuietDrawNothing)
{
    Images images;
    const Outcome always = RunHere({"--progress=always", images.intact, images.altered});
    EXPECT_EQ(always.err.rfind("\r\033[Kkestrin-check: 1 of 2 paths", 0), 0u) << always.err;
    EXPECT_TRUE(always.err.ends_with("\r\033[K")) << "the line is erased at the end";
    EXPECT_EQ(Lines(always.out).size(), 2u) << "the lines go to standard output as ever";

    const Outcome alwaysQuiet = RunHere({"-q", "--progress", "always", images.intact});
    EXPECT_NE(alwaysQuiet.err, "") << "an explicit --progress=always holds with -q";

    for (const std::vector<std::string>& args : {std::vector<std::string>{"--progress=never", images.intact},
                                                 std::vector<std::string>{"--progress=auto", images.intact}}) {
        const Outcome run = RunHere(args);
        EXPECT_EQ(run.err, "") << args[0];
    }
    const Outcome bad = RunHere({"--progress=sometimes", images.intact});
    EXPECT_EQ(bad.code, 64);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("sometimes"), std::string::npos) << bad.err;
}

TEST(Usage, AnUnknownOptionIsNamedAsUnrecognisedWithOrWithoutPaths)
{
    Images images;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--bogus", images.intact},
          std::vector<std::string>{images.intact, "--bogus=1"}}) {
        const Outcome run = RunHere(args);
        EXPECT_EQ(run.code, 64);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).at(0).rfind("kestrin-check: unrecognised option '--bogus", 0), 0u) << run.err;
    }
    // After "--" every argument is a path, also one that starts with a dash.
    WriteBytes(images.in / "-dash.xdf", Case("v2_intact").bytes);
    const std::string folder = images.in.Path();
    const Outcome dashed = RunProgram({"--", "-dash.xdf", "--bogus"}, [folder] {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
    });
    EXPECT_EQ(Lines(dashed.out), (std::vector<std::string>{"--bogus\terror\tcannot open: No such file or directory",
                                                          "-dash.xdf\t" + cases::Oracle(IPL_V2_OK).token + "\t" +
                                                              cases::Oracle(IPL_V2_OK).line}))
        << dashed.err;
    EXPECT_EQ(dashed.code, 4);

    const Outcome shortOption = RunHere({"-x", images.intact});
    EXPECT_EQ(Lines(shortOption.err).at(0), "kestrin-check: unrecognised option '-x'");
    const Outcome nothing = RunHere({});
    EXPECT_EQ(Lines(nothing.err).at(0), "kestrin-check: PATH or --files-from is required");
    EXPECT_EQ(nothing.code, 64);
}

TEST(Help, FitsEightyColumnsAndNamesEveryOptionGnuStyle)
{
    const Outcome help = RunHere({"--help"});
    ASSERT_EQ(help.code, 0);
    for (const std::string& line : Lines(help.out))
        EXPECT_LE(line.size(), kcheck::HELP_WIDTH) << line;
    for (const char* option : {"  -r, --recursive ", "  -o, --output DIR ", "  --files-from FILE ", "  -0, --null ",
                               "  -q, --quiet ", "  --progress WHEN ", "  -h, --help ", "  --version "})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(Help, WrapsLongLinesAtBlanksKeepingTheirIndentation)
{
    EXPECT_EQ(kcheck::WrapText("one two three four", 9), "one two\nthree\nfour");
    EXPECT_EQ(kcheck::WrapText("   0  every image intact\nshort", 12), "   0  every\n   image\n   intact\nshort");
    EXPECT_EQ(kcheck::WrapText("unbreakable-word here", 5), "unbreakable-word\nhere");
    EXPECT_EQ(kcheck::WrapText("日本語 日本語", 6), "日本語\n日本語") << "columns are characters, not bytes";
}

TEST(Help, HelpAndVersionFailWhenStandardOutputCannotBeWritten)
{
    for (const char* option : {"--help", "--version"}) {
        const Outcome run = RunProgram({option}, [] {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full < 0 || ::dup2(full, 1) < 0)
                ::_exit(126);
        });
        EXPECT_EQ(run.code, 4) << option;
        EXPECT_EQ(run.err, "kestrin-check: cannot write to standard output: No space left on device\n") << option;
    }
}

}  // namespace
}  // namespace checktest
