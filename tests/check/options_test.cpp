// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// kestrin-check's conventions as fsck, find and GNU tools have them: paths
// read from a list, quiet output, the progress line, unknown options, and a
// help that fits a terminal and fails when it cannot be written.
#include "help.h"
#include "progress.h"
#include "support.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace checktest {
namespace {

// Four images that set every kind of bit: one intact, one altered, one unknown.
struct Images {
    // Declared first because the paths below are built from it: members are initialised in the
    // order of their declaration, and destroyed in reverse.
    TempDir in;
    std::string intact = in / "a_intact.xdf";
    std::string altered = in / "b_altered.xdf";
    std::string unknown = in / "c_unknown.xdf";
    // No file is ever written under this name. It stands for the path that cannot be opened, which
    // sets bit 4 of the exit status.
    std::string missing = in / "d_missing.xdf";

    // Writes the three files that exist. The prefixes a_ to d_ make the order of the members the
    // sorted order too, and the tests below rely on that when they list the lines they expect. An
    // altered image sets bit 1, an unknown one bit 2, and an intact one sets none.
    Images()
    {
        WriteBytes(intact, Case("v1_intact").bytes);
        WriteBytes(altered, Case("v1_altered_with_image").bytes);
        WriteBytes(unknown, Case("unknown_with_image").bytes);
    }
};

// Takes the first tab-separated field of each line and keeps the order, so a comparison with the
// result checks the sorting as well as the set of paths. It suits the plain report, not the one
// made with --json.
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
    // The function runs in the child before the program starts, so the test's own standard input
    // is untouched. It holds a copy of the name.
    return RunProgram(args, [input] {
        const int fd = ::open(input.c_str(), O_RDONLY);
        // Status 126 is none that these tests expect of the program (0 to 7, or 64), so a failed
        // preparation cannot pass for a result.
        if (fd < 0 || ::dup2(fd, 0) < 0)
            ::_exit(126);
    });
}

// Gives the same set of paths in four ways: lines or NUL-ended names, each from a file and from
// standard input. All four must lead to the same sorted report and the same exit status.
TEST(FilesFrom, ListedPathsJoinTheGivenOnesSortedAndEachOnceInOneRun)
{
    Images images;
    const std::string lines = images.in / "list.txt";
    const std::string nulls = images.in / "list.0";
    // Unsorted, one twice, an empty name, a name with a blank, the last without its end.
    const std::string blank = images.in / "with blank.xdf";
    WriteBytes(blank, Case("v2_intact").bytes);
    // The unknown image is listed twice, and the intact one is also given as an argument in the
    // first run. The report must still hold one line for each, and none for the empty name.
    const std::vector<std::string> listed{images.unknown, images.intact, "", blank, images.unknown};
    std::string text, zeros;
    for (const std::string& path : listed) {
        text += path + "\n";
        // The character '\0' is added as a char. As the string literal "\0" it would end at once
        // and add nothing, and the names would run together.
        zeros += path + '\0';
    }
    // Drops the newline after the last name only. The list of NULs keeps its final NUL, so both a
    // list with its last end and one without are read.
    text.pop_back();
    WriteBytes(lines, std::vector<BYTE>(text.begin(), text.end()));
    WriteBytes(nulls, std::vector<BYTE>(zeros.begin(), zeros.end()));

    // What is left of the list, plus the altered image, which comes only from the arguments.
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
        // With a name in input, the list reaches the program through descriptor 0. Otherwise the
        // program opens the list itself, from the path in its arguments.
        const Outcome run = r.input.empty() ? RunProgram(r.args) : RunWithInput(r.args, r.input);
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(PathsOf(run.out), sorted) << run.out << run.err;
        // The altered image gives 1 and the unknown one 2, so the status is 3. A bit 4 here would
        // mean that some entry, such as the empty name, was taken for a path that cannot be
        // opened.
        EXPECT_EQ(run.code, 1 | 2) << run.err;  // one status for the whole run
        EXPECT_EQ(run.err, "");
    }
}

// An empty list still counts as having named the paths, so the run succeeds with nothing to do,
// whereas a command line with neither a path nor a list ends with 64. A list that fails to be read
// must stop the run before the images given beside it are checked.
TEST(FilesFrom, AnEmptyListChecksNothingAndAListThatCannotBeReadIsBadUsage)
{
    Images images;
    const std::string empty = images.in / "empty.txt";
    WriteBytes(empty, {});
    const Outcome none = RunProgram({"--files-from", empty});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");

    // Three of the four rows also give an intact image. Its line would appear on standard output
    // if the program went on after the bad list.
    const struct {
        std::vector<std::string> args;
        // Only a part of the message, looked for anywhere in the error output, so the row for a
        // folder need not spell out its path.
        std::string message;
    } bad[] = {
        {{"--files-from", images.missing, images.intact}, "cannot read the list " + images.missing + ": No such file"},
        {{"--files-from", images.in.Path(), images.intact}, ": Is a directory"},
        {{"-0", images.intact}, "-0 works only with --files-from"},
        {{"--files-from"}, "--files-from"},
    };
    for (const auto& b : bad) {
        const Outcome run = RunHere(b.args);
        EXPECT_EQ(run.code, 64) << run.err;
        EXPECT_EQ(run.out, "") << "nothing is checked";
        EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
    }
}

// Runs the same four paths in both forms of output. The intact image must vanish from the report,
// while the status still sums up the whole run.
TEST(Quiet, WritesOnlyThePathsThatSetABitAndKeepsTheExitStatus)
{
    Images images;
    // Deliberately out of order: the expected report below is sorted, so a report in the order of
    // the arguments would fail.
    const std::vector<std::string> paths{images.missing, images.unknown, images.intact, images.altered};
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "lines");
        std::vector<std::string> args{"-q"};
        if (json)
            args.push_back("--json");
        args.insert(args.end(), paths.begin(), paths.end());
        const Outcome quiet = RunHere(args);

        std::vector<std::string> reported;
        // A JSON line is parsed for its path and a plain one is split at its tabs, so one expected
        // list serves both forms.
        for (const std::string& line : Lines(quiet.out))
            reported.push_back(json ? nlohmann::json::parse(line).at("path").get<std::string>() : Fields(line)[0]);
        EXPECT_EQ(reported, (std::vector<std::string>{images.altered, images.unknown, images.missing}));
        // Altered 1, unknown 2 and missing 4 make 7; leaving out lines must not leave out bits.
        EXPECT_EQ(quiet.code, 1 | 2 | 4);
    }
    const Outcome allIntact = RunHere({"--quiet", images.intact});
    EXPECT_EQ(allIntact.out, "");
    EXPECT_EQ(allIntact.code, 0);

    // A copy written for an intact image is no failure either: the file is there, its line is not.
    TempDir out;
    const Outcome repaired = RunHere({"-q", "-o", out.Path(), images.intact, images.altered});
    // The intact image's copy is written as well, but only the altered image gets a line, because
    // writing a copy sets no bit.
    EXPECT_EQ(PathsOf(repaired.out), std::vector<std::string>{images.altered});
    EXPECT_EQ(EntriesBelow(out.Path()), (std::vector<std::string>{"a_intact.xdf", "b_altered.xdf"}));
}

TEST(Progress, IsDrawnOnATerminalWhoseTermMovesTheCursor)
{
    const struct {
        bool terminal;
        // A null pointer stands for TERM not being set, which is a different row from TERM set to
        // an empty text. Both must refuse the progress line.
        const char* term;
        bool fits;
    } table[] = {
        {true, "xterm-256color", true}, {true, "linux", true}, {true, "dumb", false}, {true, "", false},
        {true, nullptr, false},         {false, "xterm", false},
    };
    // Writing a null char pointer to a stream is undefined, so the message puts "unset" in its
    // place.
    for (const auto& t : table)
        EXPECT_EQ(kcheck::ProgressFits(t.terminal, t.term), t.fits) << (t.term ? t.term : "unset") << t.terminal;
}

// The error output is captured here and is no terminal. That is why "auto" draws nothing while
// "always" still does.
TEST(Progress, AlwaysDrawsAtOnceOnAnyStreamAndNeverOrQuietDrawNothing)
{
    Images images;
    const Outcome always = RunHere({"--progress=always", images.intact, images.altered});
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix. The sequence goes back to the first column and erases to the end of the line, and
    // the count must be there from the first drawing on.
    EXPECT_EQ(always.err.rfind("\r\033[Kkestrin-check: 1 of 2 paths", 0), 0u) << always.err;
    // The last thing written is the erasing sequence, so no remains of the progress line stay
    // before whatever the terminal shows next.
    EXPECT_TRUE(always.err.ends_with("\r\033[K")) << "the line is erased at the end";
    EXPECT_EQ(Lines(always.out).size(), 2u) << "the lines go to standard output as ever";

    const Outcome alwaysQuiet = RunHere({"-q", "--progress", "always", images.intact});
    EXPECT_NE(alwaysQuiet.err, "") << "an explicit --progress=always holds with -q";

    // Both settings must leave the error output empty: "never" by its meaning, "auto" because the
    // stream is no terminal.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--progress=never", images.intact},
                                                 std::vector<std::string>{"--progress=auto", images.intact}}) {
        const Outcome run = RunHere(args);
        EXPECT_EQ(run.err, "") << args[0];
    }
    // A value outside the three known ones is bad usage: status 64, no report, and the value named
    // in the message.
    const Outcome bad = RunHere({"--progress=sometimes", images.intact});
    EXPECT_EQ(bad.code, 64);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("sometimes"), std::string::npos) << bad.err;
}

TEST(Usage, AnUnknownOptionIsNamedAsUnrecognisedWithOrWithoutPaths)
{
    Images images;
    // The option stands alone, before a path, and after a path with a value attached. The answer
    // must not depend on whether there is something to check.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--bogus", images.intact},
          std::vector<std::string>{images.intact, "--bogus=1"}}) {
        const Outcome run = RunHere(args);
        EXPECT_EQ(run.code, 64);
        EXPECT_EQ(run.out, "");
        // The expected text stops before the closing quote, so the same prefix fits both '--bogus'
        // and '--bogus=1'.
        EXPECT_EQ(Lines(run.err).at(0).rfind("kestrin-check: unrecognised option '--bogus", 0), 0u) << run.err;
    }
    // After "--" every argument is a path, also one that starts with a dash.
    WriteBytes(images.in / "-dash.xdf", Case("v2_intact").bytes);
    // The child changes into this folder so that the image can be named by "-dash.xdf" alone. With
    // the folder in front, the argument would no longer start with a dash.
    const std::string folder = images.in.Path();
    const Outcome dashed = RunProgram({"--", "-dash.xdf", "--bogus"}, [folder] {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
    });
    // The lines come sorted, not as given: after the common first dash, '-' is less than 'd', so
    // "--bogus" is first. It is reported as a file that does not exist, which shows that it was
    // not read as an option.
    EXPECT_EQ(Lines(dashed.out), (std::vector<std::string>{"--bogus\terror\tcannot open: No such file or directory",
                                                          "-dash.xdf\t" + cases::Oracle(IPL_V2_OK).token + "\t" +
                                                              cases::Oracle(IPL_V2_OK).checkLine}))
        << dashed.err;
    // Only the missing "--bogus" sets a bit; the image itself is intact.
    EXPECT_EQ(dashed.code, 4);

    const Outcome shortOption = RunHere({"-x", images.intact});
    EXPECT_EQ(Lines(shortOption.err).at(0), "kestrin-check: unrecognised option '-x'");
    const Outcome nothing = RunHere({});
    EXPECT_EQ(Lines(nothing.err).at(0), "kestrin-check: PATH or --files-from is required");
    EXPECT_EQ(nothing.code, 64);
}

// Checks the layout and the presence of each option, not the wording of the descriptions, which
// may change freely within the width.
TEST(Help, FitsEightyColumnsAndNamesEveryOptionGnuStyle)
{
    const Outcome help = RunHere({"--help"});
    ASSERT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: kestrin-check [OPTION]... PATH...\n")) << help.out;
    // The size counts bytes, which are at least as many as the characters, so a line that passes
    // has no more characters than the width allows.
    for (const std::string& line : Lines(help.out))
        EXPECT_LE(line.size(), kcheck::HELP_WIDTH) << line;
    // The newline before a heading pins it to the start of a line, and the blank after an option
    // makes sure that its whole name and argument are there, not a longer word that begins the
    // same way.
    for (const char* part : {"\nOptions:\n", "\nPaths:\n", "  -r, --recursive ", "  -o, --output DIR ",
                             "  --files-from FILE ", "  -0, --null ", "  -q, --quiet ", "  --progress WHEN ",
                             "  -j, --jobs N ", "  -h, --help ", "  -V, --version ", "\n  -  ", "\n  --  "})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_EQ(RunHere({"-V"}).out, RunHere({"--version"}).out);
}

// Breaks fall at blanks, the blank at a break is dropped, and newlines already in the text stay.
TEST(Help, WrapsLongLinesAtBlanksKeepingTheirIndentation)
{
    // "one two" takes 7 columns and "three" would make it 13. "three four" is 10, one more than
    // the 9 allowed, so each of them gets a line of its own.
    EXPECT_EQ(kcheck::WrapText("one two three four", 9), "one two\nthree\nfour");
    // The first line fills 11 of 12 columns. The lines made from it repeat its three leading
    // blanks, and "   image intact" would be 15 wide, so it breaks again. "short" starts a line of
    // the source text and gets no indentation.
    EXPECT_EQ(kcheck::WrapText("   0  every image intact\nshort", 12), "   0  every\n   image\n   intact\nshort");
    // A word longer than the width is kept whole and runs over, since there is no blank to break
    // at.
    EXPECT_EQ(kcheck::WrapText("unbreakable-word here", 5), "unbreakable-word\nhere");
    EXPECT_EQ(kcheck::WrapText("日本語 日本語", 6), "日本語\n日本語") << "columns are characters, not bytes";
}

// The image is intact and would give 0, so the status 4 comes only from the output that could not
// be written. The reason has to go to standard error, the one stream left that works.
TEST(Help, HelpVersionAndTheReportSayWhyStandardOutputCannotBeWritten)
{
    TempDir in;
    WriteBytes(in / "a.xdf", Case("v1_intact").bytes);
    const struct {
        std::vector<std::string> args;
        std::string said;
    } runs[] = {
        {{"--help"}, "kestrin-check: cannot write to standard output: No space left on device\n"},
        {{"--version"}, "kestrin-check: cannot write to standard output: No space left on device\n"},
        {{in / "a.xdf"}, "kestrin-check: cannot write the report: No space left on device\n"},
        {{"--json", in / "a.xdf"}, "kestrin-check: cannot write the report: No space left on device\n"},
    };
    for (const auto& run : runs) {
        // Opening /dev/full succeeds, but every write to it fails with ENOSPC. This gives the
        // error of a full disk without filling one.
        const Outcome full = RunProgram(run.args, [] {
            const int fd = ::open("/dev/full", O_WRONLY);
            if (fd < 0 || ::dup2(fd, 1) < 0)
                ::_exit(126);
        });
        EXPECT_EQ(full.code, 4) << run.args[0];
        EXPECT_EQ(full.err, run.said) << run.args[0];
    }
}

// Each bad use of an option or an argument gets one sentence that names the
// option as it was typed and what it takes, and exit status 64; nothing is
// checked.
TEST(Usage, EachBadUseGetsOnePlainSentenceAndExit64)
{
    Images images;
    const std::string image = images.intact;
    // Each row breaks one rule. Where an option has two names the message must use the one typed,
    // and in a group such as "-qr=1" it must name the letter at fault, -r. The rows with control
    // characters expect them spelled out as \x1B and \x07, so that an argument cannot send
    // commands to the terminal through the message.
    const struct {
        std::vector<std::string> args;
        // The sentence without "kestrin-check: ", which is put in front when it is compared.
        std::string said;
    } table[] = {
        {{"--format=xx", image}, "--format takes auto, raw, dim or d88, not 'xx'"},
        {{"--format", "1", image}, "--format takes auto, raw, dim or d88, not '1'"},
        {{image, "--format"}, "--format needs auto, raw, dim or d88"},
        {{"--jobs=abc", image}, "--jobs takes a number from 1 to 64, not 'abc'"},
        {{"-j", "0", image}, "-j takes a number from 1 to 64, not '0'"},
        {{"-j65", image}, "-j takes a number from 1 to 64, not '65'"},
        {{"-j", "+4", image}, "-j takes a number from 1 to 64, not '+4'"},
        {{"-j", "99999999999999999999", image}, "-j takes a number from 1 to 64, not '99999999999999999999'"},
        {{image, "-j"}, "-j needs a number from 1 to 64"},
        {{"-j", "2", "--jobs=3", image}, "--jobs is given more than once"},
        {{"--json=0", image}, "--json takes no value"},
        {{"-r=1", image}, "-r takes no value"},
        {{"-qr=1", image}, "-r takes no value"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--progress=sometimes", image}, "--progress takes auto, always or never, not 'sometimes'"},
        {{"--progress"}, "--progress needs auto, always or never"},
        {{"-o", "", image}, "-o needs the name of a folder"},
        {{image, "--output"}, "--output needs the name of a folder"},
        {{"--files-from="}, "--files-from needs the name of a file, or - for standard input"},
        {{"--all", image}, "--all works only with -r"},
        {{"--force", image}, "--force works only with -o"},
        {{"--null", image}, "--null works only with --files-from"},
        {{"--json", "--explain", image}, "--explain and --json cannot be given together"},
        {{"--files-from", "-", "-"}, "standard input cannot be both the list of --files-from and an image (-)"},
        {{"--bogus", image}, "unrecognised option '--bogus'"},
        {{"-rx", image}, "unrecognised option '-rx'"},
        {{"--recursiv", image}, "unrecognised option '--recursiv'"},
        // A name that starts with a dash is an option until "--", whatever the library of the day took it for.
        {{"-dash.xdf"}, "unrecognised option '-dash.xdf'"},
        {{"-\x1B]0;owned\x07.xdf", image}, "unrecognised option '-\\x1B]0;owned\\x07.xdf'"},
        {{"--\x1B[2J", image}, "unrecognised option '--\\x1B[2J'"},
        {{}, "PATH or --files-from is required"},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(testing::PrintToString(t.args));
        const Outcome run = RunHere(t.args);
        EXPECT_EQ(run.code, 64);
        EXPECT_EQ(run.out, "");
        // The whole error output is compared, so a second complaint about the same command line
        // would fail as much as a wrong one.
        EXPECT_EQ(Lines(run.err), (std::vector<std::string>{"kestrin-check: " + t.said,
                                                           "Run kestrin-check --help for the options."}));
    }
    // Flags and values in the forms GNU tools take them; "-" is standard input, here closed.
    const Outcome good = RunProgram({"-qrj2", "--format=RAW", "--progress", "never", "--", images.in.Path(), "-"});
    // The folder holds an altered image (1) and an unknown one (2), and the closed standard input
    // cannot be read (4).
    EXPECT_EQ(good.code, 1 | 2 | 4) << good.err;
    // "-" sorts ahead of the paths in the folder. The intact image is left out by the q in
    // "-qrj2", and the missing one does not appear because the search finds only files that exist.
    EXPECT_EQ(PathsOf(good.out), (std::vector<std::string>{"-", images.altered, images.unknown})) << good.out;
}

// Standard input as an image, as file(1) takes it: "-", and /dev/stdin when it is a pipe.
Outcome RunWithPipedInput(const std::vector<std::string>& args, const std::vector<BYTE>& bytes)
{
    // Sets up the pipe in the child before the program starts. The bytes come from a further
    // process, because a pipe holds a limited amount: writing a large image here, with nobody
    // reading yet, would block for good.
    return RunProgram(args, [bytes] {
        int pipe[2];
        if (::pipe(pipe) != 0)
            ::_exit(126);
        // The writer gives up its reading end, so that it fails instead of waiting forever if the
        // program stops reading early. The process that becomes the program gives up the writing
        // end in turn; otherwise its read would never meet the end of the input.
        if (::fork() == 0) {
            ::close(pipe[0]);
            // A short or failed write ends the writer with 1. The test does not see that status;
            // it notices lost bytes by the size in the report.
            const bool whole = ::write(pipe[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
            ::_exit(whole ? 0 : 1);
        }
        ::close(pipe[1]);
        if (::dup2(pipe[0], 0) < 0)
            ::_exit(126);
    });
}

// Covers standard input as a pipe and as a regular file, as one path among several, and named
// twice in one run.
TEST(StandardInput, IsReadAsAnImageForADashAndForDevStdinWhenAPipe)
{
    const cases::IplCase& altered = Case("v1_altered_with_image");
    // All that follows the path on the line. It is shared by the cases below, because the same
    // bytes must get the same verdict however they arrive.
    const std::string said = "\tv1-altered\t" + cases::Oracle(IPL_V1_ALTERED).checkLine;
    for (const std::string path : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(path);
        const Outcome run = RunWithPipedInput({path}, altered.bytes);
        EXPECT_EQ(run.out, path + said + "\n") << run.err;
        EXPECT_EQ(run.code, 1);
        const Outcome json = RunWithPipedInput({"--json", path}, altered.bytes);
        const nlohmann::json object = nlohmann::json::parse(json.out);
        EXPECT_EQ(object.at("path"), path);
        // A pipe has no size to ask for, so this number can be right only if the program counted
        // the bytes up to the end.
        EXPECT_EQ(object.at("size"), altered.bytes.size()) << "read to its end";
    }
    // A regular file as standard input is read as one too.
    TempDir in;
    WriteBytes(in / "a.xdf", altered.bytes);
    // The path in the report stays "-" and is not replaced by the name of the file behind it.
    const Outcome fromFile = RunWithInput({"-"}, in / "a.xdf");
    EXPECT_EQ(fromFile.out, "-" + said + "\n");

    // A copy needs a name, which standard input has not; the others get theirs.
    TempDir out;
    const Outcome copies = RunWithPipedInput({"-o", out.Path(), "-", in / "a.xdf"}, altered.bytes);
    EXPECT_EQ(Lines(copies.out), (std::vector<std::string>{
                                     "-" + said + "\terror: standard input has no name for its copy; not written",
                                     in / "a.xdf" + said + "\twritten " + out / "a.xdf"}))
        << copies.err;
    // Both images are altered, which sets bit 1, and the copy that could not be named sets bit 4.
    // That failure does not keep a.xdf from being copied.
    EXPECT_EQ(copies.code, 1 | 4);
    EXPECT_EQ(EntriesBelow(out.Path()), std::vector<std::string>{"a.xdf"});

    // Read once: a second name for it says so.
    const Outcome twice = RunWithPipedInput({"-", "/dev/stdin"}, altered.bytes);
    // "-" sorts before "/dev/stdin", so it is the one that gets the bytes, and the second name
    // gets an error instead of a verdict on an empty input.
    EXPECT_EQ(Lines(twice.out), (std::vector<std::string>{
                                    "-" + said,
                                    "/dev/stdin\terror\tstandard input was already read for another path or the list"}));
}

// Started without standard input, the run never lets a folder or image it
// opens take that number, which "-" would then read as if it were the image.
TEST(StandardInput, ClosedIsAReadErrorWhateverTheSearchOpensMeanwhile)
{
    TempDir tree;
    // Many small folders keep the search and the eight jobs opening descriptors while "-" is being
    // read. A new descriptor takes the lowest free number, which would be 0 if the program left it
    // free.
    for (int folder = 0; folder < 64; ++folder) {
        const std::string below = tree / ("f" + std::to_string(folder));
        ::mkdir(below.c_str(), 0755);
        WriteBytes(below + "/a.xdf", Case("v1_with_image").bytes);
    }
    // Whether an open falls into the critical moment depends on the timing of the threads, so one
    // good run would prove little.
    for (int run = 0; run < 10; ++run) {
        const Outcome checked = RunProgram({"-j", "8", "-r", tree.Path(), "-"});
        const std::vector<std::string> lines = Lines(checked.out);
        // One line for each of the 64 images and one for "-".
        ASSERT_EQ(lines.size(), 65u) << checked.err;
        // "-" sorts first. Had a folder or an image taken number 0, there would be another error
        // here, or a verdict on the wrong file.
        EXPECT_EQ(lines.front(), "-\terror\tcannot read: Bad file descriptor") << "run " << run;
    }
}

// The user's language: LANG=ja_* gives the verdict texts and errors in
// Japanese (the window's own verdict texts), any other English; tokens and
// JSON stay as they are.
TEST(Language, JapaneseWithAJapaneseLocaleAndEnglishOtherwise)
{
    // Only asks whether the locale is installed; the test itself never switches to it. Without it
    // the program could not be expected to answer in Japanese, so the test is skipped.
    locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
    if (japanese == nullptr)
        GTEST_SKIP() << "the locale ja_JP.UTF-8 is not installed (scripts/setup.sh makes it)";
    freelocale(japanese);
    Images images;
    // LC_ALL outranks LANG and is removed first, or the tester's own setting would decide the
    // language. The environment is changed in the child alone, so no run affects the next.
    const auto runIn = [](const char* lang, std::vector<std::string> args) {
        return RunProgram(args, [lang] {
            ::unsetenv("LC_ALL");
            ::setenv("LANG", lang, 1);
        });
    };
    const std::vector<std::string> paths{images.intact, images.altered, images.unknown, images.missing};
    // The Japanese lines use the oracle's line and the English ones its checkLine. The path and
    // the token, such as v1-ok, are the same in both, so scripts can rely on them in any language.
    const std::vector<std::string> ja{
        images.intact + "\tv1-ok\t" + cases::Oracle(IPL_V1_OK).line,
        images.altered + "\tv1-altered\t" + cases::Oracle(IPL_V1_ALTERED).line,
        images.unknown + "\tunknown\t" + cases::Oracle(IPL_UNKNOWN).line,
        images.missing + "\terror\t開けません: そのようなファイルやディレクトリはありません"};
    const std::vector<std::string> en{
        images.intact + "\tv1-ok\t" + cases::Oracle(IPL_V1_OK).checkLine,
        images.altered + "\tv1-altered\t" + cases::Oracle(IPL_V1_ALTERED).checkLine,
        images.unknown + "\tunknown\t" + cases::Oracle(IPL_UNKNOWN).checkLine,
        images.missing + "\terror\tcannot open: No such file or directory"};
    const struct {
        const char* lang;
        // Refers to one of the two lists above, which therefore have to outlive the table. French
        // shares the English list, as a language without texts of its own.
        const std::vector<std::string>& lines;
        std::string usage;
    } table[] = {
        {"ja_JP.UTF-8", ja, "kestrin-check: -j に指定できるのは 1 から 64 までの数で、'x' ではありません"},
        {"en_US.UTF-8", en, "kestrin-check: -j takes a number from 1 to 64, not 'x'"},
        {"fr_FR.UTF-8", en, "kestrin-check: -j takes a number from 1 to 64, not 'x'"},
        {"C", en, "kestrin-check: -j takes a number from 1 to 64, not 'x'"},
    };
    std::vector<std::string> json{"--json"};
    json.insert(json.end(), paths.begin(), paths.end());
    // One run in the C locale is the measure for all the others. The paths include the missing
    // file, so the comparison also covers an object that reports an error.
    const std::string englishJson = runIn("C", json).out;
    for (const auto& t : table) {
        SCOPED_TRACE(t.lang);
        EXPECT_EQ(Lines(runIn(t.lang, paths).out), t.lines);
        EXPECT_EQ(Lines(runIn(t.lang, {"-j", "x", images.intact}).err).at(0), t.usage);
        EXPECT_EQ(runIn(t.lang, json).out, englishJson) << "JSON does not change with the language";
    }
}

}  // namespace
}  // namespace checktest
