// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Where copies go and what they never touch: inputs reached under any name,
// links planted at a target or in place of a folder while a copy is made,
// names that appear meanwhile, files whose owner and mode a copy takes over,
// folders left empty, and every failure on the way with its own reason.
#include "support.h"

#include "faulty_calls.h"
#include "pending_file.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace checktest {
namespace {

using testutil::FaultyCalls;
using testutil::Sys;

const platform::FileCalls& Real() { return platform::RealFileCalls(); }

std::vector<BYTE> Repaired(const cases::IplCase& c) { return cases::Repaired(c.bytes, c.verdict); }

// What the line for path says after its verdict: "written ..." and "error: ...".
std::string SaidOf(const Outcome& run, const std::string& path)
{
    for (const std::string& line : Lines(run.out)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields[0] != path)
            continue;
        std::string said;
        for (std::size_t i = 3; i < fields.size(); ++i)
            said += (i > 3 ? "\t" : "") + fields[i];
        return said;
    }
    return "no line for " + path;
}

std::string Expand(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [key, value] : values)
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

// A script reads the JSON of a run over odd names and finds every input and
// every copy on disk by the name it was given.
TEST(Outputs, EveryJsonPathAndOutputDecodesToTheFileOnDisk)
{
    const cases::IplCase& c = Case("v1_altered_with_image");
    const std::vector<std::string> names{
        "back\\slash.xdf", "new\nline.xdf", "bad\xFF\xFE.xdf", "cut\xE3\x81.xdf", "ctrl\x01\x1B[2J\x7F.xdf",
        "tab\tand \"quote\".xdf", "rlo\xE2\x80\xAE" "fdx.xdf", "sep\xE2\x80\xA8.xdf", "\xE6\x97\xA5\xE6\x9C\xAC.xdf"};
    TempDir in;
    TempDir out;
    for (const std::string& name : names)
        WriteBytes(in / ("sub/" + name), c.bytes);
    const Outcome run = RunProgram({"--json", "-r", "-o", out.Path(), in.Path()});
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), names.size()) << run.out << run.err;
    std::set<std::string> found;
    for (const std::string& line : lines) {
        const nlohmann::json object = nlohmann::json::parse(line);
        const std::string path = NameIn(object, "path");
        const std::string output = NameIn(object, "output");
        SCOPED_TRACE(testing::PrintToString(path));
        EXPECT_EQ(object.at("schema"), 2);
        EXPECT_EQ(ReadBytes(path), c.bytes) << "the path names the input";
        EXPECT_EQ(output, out / path.substr(in.Path().size() + 1));
        EXPECT_EQ(ReadBytes(output), Repaired(c)) << "the output names the copy";
        found.insert(path);
    }
    EXPECT_EQ(found.size(), names.size());
    EXPECT_EQ(run.code, 1);
}

TEST(Outputs, NeverReplaceAnInputHoweverItIsNamed)
{
    const cases::IplCase& a = Case("v1_altered_with_image");
    const cases::IplCase& b = Case("v2_with_image");
    const struct {
        const char* name;
        std::vector<std::string> args;           // {in} is the folder of the inputs, {out} the output folder
        void (*make)(const std::string& in, const std::string& out);
        std::vector<std::pair<std::string, std::string>> outcomes;  // input below {in}, what its line says
    } rows[] = {
        {"an input inside the output folder, under the name of another's copy",
         {"-o", "{out}", "--force", "{in}/a/GAME.XDF", "{out}/GAME.XDF"},
         [](const std::string&, const std::string& out) { WriteBytes(out + "/GAME.XDF", Case("v2_with_image").bytes); },
         {{"a/GAME.XDF", "error: output {out}/GAME.XDF is another input of this run; not written"}}},
        {"a link at the target to another input",
         {"-o", "{out}", "--force", "{in}/a/GAME.XDF", "{in}/b/OTHER.XDF"},
         [](const std::string& in, const std::string& out) { fs::create_symlink(in + "/b/OTHER.XDF", out + "/GAME.XDF"); },
         {{"a/GAME.XDF", "error: output {out}/GAME.XDF is another input of this run; not written"},
          {"b/OTHER.XDF", "written {out}/OTHER.XDF"}}},
        {"a hard link at the target to another input",
         {"-o", "{out}", "--force", "{in}/a/GAME.XDF", "{in}/b/OTHER.XDF"},
         [](const std::string& in, const std::string& out) { fs::create_hard_link(in + "/b/OTHER.XDF", out + "/GAME.XDF"); },
         {{"a/GAME.XDF", "error: output {out}/GAME.XDF is another input of this run; not written"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir in;
        TempDir out;
        WriteBytes(in / "a/GAME.XDF", a.bytes);
        WriteBytes(in / "b/OTHER.XDF", b.bytes);
        row.make(in.Path(), out.Path());
        const auto expand = [&](const std::string& text) { return Expand(text, {{"{in}", in.Path()}, {"{out}", out.Path()}}); };
        // Every regular file there is now is an input of one row or another: none may change.
        std::map<std::string, std::vector<BYTE>> before;
        for (const std::string& folder : {in.Path(), out.Path()})
            for (const std::string& entry : EntriesBelow(folder))
                if (fs::is_regular_file(folder + "/" + entry) && !fs::is_symlink(folder + "/" + entry))
                    before[folder + "/" + entry] = ReadBytes(folder + "/" + entry);

        std::vector<std::string> args;
        for (const std::string& arg : row.args)
            args.push_back(expand(arg));
        const Outcome run = RunHere(args);
        for (const auto& [input, said] : row.outcomes)
            EXPECT_EQ(SaidOf(run, in / input), expand(said)) << run.out;
        EXPECT_EQ(run.code & 4, 4);
        for (const auto& [path, bytes] : before)
            EXPECT_EQ(ReadBytes(path), bytes) << path << " changed";
    }
}

// Copies kept inside the collection are not part of it: a second run over
// the folder leaves them out of its search, asks before it replaces them and
// never copies the copies.
TEST(Outputs, ASearchLeavesOutTheFolderOfTheCopies)
{
    TempDir in;
    WriteBytes(in / "a/GAME.XDF", Case("v1_altered_with_image").bytes);
    const std::string copy = in / "fixed/a/GAME.XDF";
    ASSERT_EQ(SaidOf(RunHere({"-r", "-o", in / "fixed", in.Path()}), in / "a/GAME.XDF"), "written " + copy);
    const std::vector<BYTE> repaired = ReadBytes(copy);

    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "without --force");
        std::vector<std::string> args{"-r", "-o", in / "fixed", in.Path()};
        if (force)
            args.insert(args.begin(), "--force");
        const Outcome run = RunHere(args);
        EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
        EXPECT_TRUE(SaidOf(run, in / "a/GAME.XDF").starts_with(force ? "written " : "error: ")) << run.out;
        EXPECT_EQ(ReadBytes(copy), repaired);
        EXPECT_FALSE(fs::exists(in / "fixed/fixed"));
    }
    // Given by name, a copy is checked like any other path.
    const Outcome named = RunHere({"-r", "-o", in / "fixed", in.Path(), copy});
    EXPECT_EQ(SaidOf(named, in / "a/GAME.XDF"), "error: output " + copy + " is another input of this run; not written");
}

// What a user who may write the output folder plants while a copy is being
// made, or at the last moment before it takes its name: a file, a link to a
// file outside, a link in place of the copy's folder. The copy never lands
// outside and never replaces what was planted unless asked, and then only
// the link itself.
std::function<void()> g_plant;

void PlantOnce()
{
    if (g_plant)
        std::exchange(g_plant, nullptr)();
}

int FsyncPlanting(int fd)
{
    PlantOnce();
    return Real().fsync(fd);
}

int LinkPlanting(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    PlantOnce();
    return Real().linkat(fromFolder, from, toFolder, to, flags);
}

TEST(Outputs, WhatAppearsWhileACopyIsMadeIsNeverWrittenThrough)
{
    const cases::IplCase& c = Case("v2_with_image");
    const std::vector<BYTE> secret(77, 0x5E);
    enum class When { duringTheCopy, atTheLastMoment };
    const struct {
        const char* name;
        When when;
        bool force;
        void (*plant)(const std::string& out, const std::string& outside);
        std::string said;  // the copy's field, {out} the output folder
        std::vector<std::string> entries;  // below {out} afterwards
    } rows[] = {
        {"a file", When::duringTheCopy, false,
         [](const std::string& out, const std::string&) { WriteBytes(out + "/sub/BIG.XDF", std::vector<BYTE>(5, 1)); },
         "error: output {out}/sub/BIG.XDF exists; give --force to replace it", {"sub", "sub/BIG.XDF"}},
        {"a file at the last moment", When::atTheLastMoment, false,
         [](const std::string& out, const std::string&) { WriteBytes(out + "/sub/BIG.XDF", std::vector<BYTE>(5, 1)); },
         "error: output {out}/sub/BIG.XDF exists; give --force to replace it", {"sub", "sub/BIG.XDF"}},
        {"a link to a file outside", When::duringTheCopy, false,
         [](const std::string& out, const std::string& outside) { fs::create_symlink(outside + "/secret", out + "/sub/BIG.XDF"); },
         "error: output {out}/sub/BIG.XDF exists; give --force to replace it", {"sub", "sub/BIG.XDF"}},
        {"a link to a file outside at the last moment, with --force", When::atTheLastMoment, true,
         [](const std::string& out, const std::string& outside) { fs::create_symlink(outside + "/secret", out + "/sub/BIG.XDF"); },
         "written {out}/sub/BIG.XDF", {"sub", "sub/BIG.XDF"}},
        {"a link in place of the copy's folder", When::duringTheCopy, true,
         [](const std::string& out, const std::string& outside) {
             fs::rename(out + "/sub", out + "/moved");
             fs::create_directory_symlink(outside, out + "/sub");
         },
         "written {out}/sub/BIG.XDF", {"moved", "moved/BIG.XDF", "sub"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir in;
        TempDir out;
        TempDir outside;
        WriteBytes(in / "sub/BIG.XDF", c.bytes);
        WriteBytes(outside / "secret", secret);
        fs::create_directory(out / "sub");
        Outcome run;
        {
            FaultyCalls calls;
            if (row.when == When::duringTheCopy)
                calls.PassTo().fsync = &FsyncPlanting;
            else
                calls.PassTo().linkat = &LinkPlanting;
            g_plant = [&] { row.plant(out.Path(), outside.Path()); };
            std::vector<std::string> args{"-r", "-o", out.Path(), in.Path()};
            if (row.force)
                args.push_back("--force");
            run = RunHere(args);
            EXPECT_FALSE(g_plant) << "nothing was planted";
        }
        const std::string said = Expand(row.said, {{"{out}", out.Path()}});
        EXPECT_EQ(SaidOf(run, in / "sub/BIG.XDF"), said) << run.out;
        EXPECT_EQ(EntriesBelow(out.Path()), row.entries);
        EXPECT_EQ(ReadBytes(outside / "secret"), secret);
        EXPECT_EQ(testutil::NamesIn(outside.Path()), std::vector<std::string>{"secret"});
        if (said.starts_with("written")) {
            const std::string copy = fs::is_regular_file(out / "moved/BIG.XDF") ? out / "moved/BIG.XDF" : out / "sub/BIG.XDF";
            EXPECT_EQ(ReadBytes(copy), Repaired(c));
        }
    }
}

TEST(Outputs, AFolderBelowTheOutputThatIsALinkIsRefused)
{
    const cases::IplCase& c = Case("v1_with_image");
    TempDir in;
    TempDir out;
    TempDir elsewhere;
    WriteBytes(in / "one/G.XDF", c.bytes);
    WriteBytes(in / "two/G.XDF", c.bytes);
    fs::create_directory(out / "two");
    fs::create_directory_symlink("two", out / "one");  // both copies would reach one file
    fs::create_directory_symlink(elsewhere.Path(), out / "three");
    WriteBytes(in / "three/G.XDF", c.bytes);

    const Outcome run = RunHere({"-r", "--json", "-o", out.Path(), in.Path()});
    std::map<std::string, nlohmann::json> lines;
    for (const std::string& line : Lines(run.out)) {
        const nlohmann::json object = nlohmann::json::parse(line);
        lines[object.at("path")] = object;
    }
    for (const char* linked : {"one", "three"}) {
        const nlohmann::json& object = lines[in / (std::string(linked) + "/G.XDF")];
        EXPECT_EQ(object.at("error_kind"), "output-folder-link") << object;
        EXPECT_EQ(object.at("error"), "output folder " + out / linked + " is a link, which is never followed; not written");
        EXPECT_TRUE(object.at("output").is_null());
    }
    EXPECT_EQ(lines[in / "two/G.XDF"].at("output"), out / "two/G.XDF");
    EXPECT_EQ(ReadBytes(out / "two/G.XDF"), Repaired(c));
    EXPECT_TRUE(testutil::NamesIn(elsewhere.Path()).empty());
    EXPECT_EQ(run.code, 4);
}

TEST(Outputs, AReplacedFileKeepsItsOwnerAndEveryModeBit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a copy another user's file and every mode bit needs root";
    const cases::IplCase& c = Case("v2_intact");
    TempDir in;
    TempDir out;
    const mode_t modes[] = {04755, 02750, 06711, 01644, 0600};
    std::vector<std::string> args{"-o", out.Path(), "--force"};
    for (const mode_t mode : modes) {
        const std::string name = "m" + std::to_string(mode) + ".xdf";
        args.push_back(in / name);
        WriteBytes(in / name, c.bytes);
        WriteBytes(out / name, std::vector<BYTE>(9, 9));
        ASSERT_EQ(::chown((out / name).c_str(), testutil::NOBODY, testutil::NOBODY), 0);
        ASSERT_EQ(::chmod((out / name).c_str(), mode), 0);
    }
    const Outcome run = RunHere(args);
    EXPECT_EQ(run.code, 0) << run.out;
    for (const mode_t mode : modes) {
        const std::string target = out / ("m" + std::to_string(mode) + ".xdf");
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode) << target;
        EXPECT_EQ(info.st_uid, testutil::NOBODY);
        EXPECT_EQ(info.st_gid, testutil::NOBODY);
        EXPECT_EQ(ReadBytes(target), Repaired(c));
    }
}

TEST(Outputs, FoldersMadeForCopiesThatAllFailedAreRemoved)
{
    TempDir in;
    TempDir out;
    WriteBytes(in / "deep/er/A.XDF", Case("v1_with_image").bytes);
    WriteBytes(in / "deep/B.XDF", Case("v2_with_image").bytes);
    WriteBytes(in / "kept/C.XDF", Case("v2_with_image").bytes);
    const std::string root = out / "new/fixed";
    Outcome run;
    {
        FaultyCalls calls;
        calls.FailFrom(Sys::fsync, 1, EIO);  // every copy fails
        run = RunHere({"-r", "-o", root, in / "deep"});
    }
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
    EXPECT_TRUE(EntriesBelow(out.Path()).empty()) << "folders made for nothing stay";

    // Folders that were there before, and those that hold a copy, stay.
    fs::create_directories(out / "new/fixed/deep/er");
    run = RunHere({"-r", "-o", root, in / "deep", in / "kept"});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(EntriesBelow(out.Path()),
              (std::vector<std::string>{"new", "new/fixed", "new/fixed/B.XDF", "new/fixed/C.XDF", "new/fixed/deep",
                                        "new/fixed/deep/er", "new/fixed/er", "new/fixed/er/A.XDF"}));
}

// Every failure on the way of a copy, made through the seam, with the reason
// the system gave, a line that says so and exit status 4.
TEST(Outputs, EveryFailureOfACopyGivesItsOwnReason)
{
    const cases::IplCase& c = Case("v1_altered_with_image");
    enum class Old { none, ours, anothers };  // what stands at the target, replaced with --force
    const struct {
        const char* name;
        Old old;
        void (*plan)(FaultyCalls& calls);
        std::string said;  // {target} the copy's path, {out} the folder
        bool written;
    } rows[] = {
        {"the folder's flush", Old::none, [](FaultyCalls& calls) { calls.Fail(Sys::fsync, 2, EIO); },
         "written {target}\terror: cannot flush the folder {out} to disk: Input/output error", true},
        {"the owner of the replaced file", Old::anothers, [](FaultyCalls& calls) { calls.Fail(Sys::fchown, 1, EPERM); },
         "error: cannot give {target} the owner and permissions of the file it replaces: Operation not permitted; "
         "not written",
         false},
        {"the mode of the replaced file", Old::ours, [](FaultyCalls& calls) { calls.Fail(Sys::fchmod, 1, EROFS); },
         "error: cannot give {target} the owner and permissions of the file it replaces: Read-only file system; "
         "not written",
         false},
        {"too many open files", Old::none, [](FaultyCalls& calls) { calls.Fail(Sys::openat, 1, EMFILE); },
         "error: cannot write {target}: Too many open files", false},
        {"a temporary file that cannot be removed", Old::none,
         [](FaultyCalls& calls) {
             calls.RefuseUnnamedFiles();
             calls.Fail(Sys::fsync, 1, EIO);
             calls.Fail(Sys::unlinkat, 1, EACCES);
         },
         "error: cannot write {target}: Input/output error; the temporary file {out}/.kestrin-save-", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir in;
        TempDir out;
        WriteBytes(in / "G.XDF", c.bytes);
        const std::vector<BYTE> old(20, 0x20);
        if (row.old != Old::none) {
            WriteBytes(out / "G.XDF", old);
        }
        if (row.old == Old::anothers && ::chown((out / "G.XDF").c_str(), testutil::NOBODY, testutil::NOBODY) != 0) {
            ADD_FAILURE() << "not root: the owner cannot be another user's; row left out";
            continue;
        }
        Outcome run;
        {
            FaultyCalls calls;
            calls.FailFrom(Sys::ficlone, 1, EOPNOTSUPP);
            row.plan(calls);
            run = RunHere({"-o", out.Path(), "--force", in / "G.XDF"});
        }
        const std::string said = Expand(row.said, {{"{target}", out / "G.XDF"}, {"{out}", out.Path()}});
        EXPECT_TRUE(SaidOf(run, in / "G.XDF").starts_with(said)) << SaidOf(run, in / "G.XDF") << "\n" << said;
        EXPECT_EQ(run.code, 4 | 1);
        EXPECT_EQ(ReadBytes(in / "G.XDF"), c.bytes);
        if (row.written) {
            EXPECT_EQ(ReadBytes(out / "G.XDF"), Repaired(c));
        } else if (row.old != Old::none) {
            EXPECT_EQ(ReadBytes(out / "G.XDF"), old);
        } else if (std::string(row.name).starts_with("a temporary")) {
            EXPECT_EQ(testutil::TemporaryNamesIn(out.Path()).size(), 1u) << "the file that could not be removed";
        } else {
            EXPECT_TRUE(EntriesBelow(out.Path()).empty());
        }
    }
}

// Where the file system makes no unnamed files, nor renames that refuse to
// replace, nor hard links, copies still never replace a file, not even one
// that appears at the moment the copy takes its name, and leave no temporary
// name behind.
bool g_noReplaceRename = true;

int RenamePlanting(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    if (std::string_view(to) == "OLD.XDF")
        PlantOnce();
    if ((flags & RENAME_NOREPLACE) && !g_noReplaceRename) {
        errno = EINVAL;
        return -1;
    }
    return Real().renameat2(fromFolder, from, toFolder, to, flags);
}

int NoHardLinks(int, const char*, int, const char*, int)
{
    errno = EPERM;
    return -1;
}

TEST(Outputs, FileSystemsWithoutUnnamedFilesStillNeverReplaceAFile)
{
    const cases::IplCase& c = Case("v2_with_image");
    const struct {
        const char* name;
        bool noReplaceRename;
        bool hardLinks;
    } rows[] = {
        {"no unnamed files", true, true},
        {"nor a rename that refuses to replace", false, true},
        {"nor hard links", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir in;
        TempDir out;
        WriteBytes(in / "NEW.XDF", c.bytes);
        WriteBytes(in / "OLD.XDF", c.bytes);
        const std::vector<BYTE> old(30, 0x30);
        Outcome run;
        {
            FaultyCalls calls;
            calls.RefuseUnnamedFiles();
            calls.PassTo().renameat2 = &RenamePlanting;
            if (!row.hardLinks)
                calls.PassTo().linkat = &NoHardLinks;
            g_noReplaceRename = row.noReplaceRename;
            g_plant = [&] { WriteBytes(out / "OLD.XDF", old); };
            run = RunHere({"-o", out.Path(), in / "NEW.XDF", in / "OLD.XDF"});
            EXPECT_FALSE(g_plant) << "nothing was planted";
        }
        EXPECT_EQ(SaidOf(run, in / "NEW.XDF"), "written " + out / "NEW.XDF") << run.out;
        EXPECT_EQ(SaidOf(run, in / "OLD.XDF"), "error: output " + out / "OLD.XDF" + " exists; give --force to replace it");
        EXPECT_EQ(EntriesBelow(out.Path()), (std::vector<std::string>{"NEW.XDF", "OLD.XDF"}));
        EXPECT_EQ(ReadBytes(out / "NEW.XDF"), Repaired(c));
        EXPECT_EQ(ReadBytes(out / "OLD.XDF"), old);
    }
}

// An image rewritten, cut or touched while its copy is made: never a copy
// that is neither the old image nor the new one, and never "written".
std::function<void()> g_change;
int g_copyCalls = 0;

// The change comes once the copy is 8 MiB in, a moment after the image's
// first bytes could have been compared with the copy.
constexpr int CHANGE_AT_CALL = 2048;

ssize_t CopyChanging(int from, off_t* fromOffset, int to, off_t* toOffset, size_t count, unsigned flags)
{
    if (++g_copyCalls == CHANGE_AT_CALL && g_change) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::exchange(g_change, nullptr)();
    }
    return Real().copy_file_range(from, fromOffset, to, toOffset, count, flags);
}

// The image mapped shared by another writer, as emulators keep it, every page
// written once before the run: writes through it then change no time of the file.
BYTE* g_mapped = nullptr;

TEST(Outputs, AnImageChangedWhileItIsCopiedIsNeverWritten)
{
    constexpr std::size_t SIZE = 9 << 20;  // copied in steps of 4 KiB: the change falls in the middle
    const std::vector<BYTE> image = testutil::Image('1', SIZE);
    const struct {
        const char* name;
        void (*change)(const std::string& path);
        bool mapped = false;
        const char* kind = "changed";
    } rows[] = {
        {"written at both ends through a shared mapping",
         [](const std::string&) {
             std::memset(g_mapped + 100, 0xEE, 10);
             std::memset(g_mapped + SIZE - 10, 0xEE, 10);
         },
         true, "read-back"},
        // The start was copied already, the end not yet: a copy of neither.
        {"rewritten at both ends",
         [](const std::string& path) {
             testutil::PatchBytes(path, 100, std::vector<BYTE>(10, 0xEE));
             testutil::PatchBytes(path, SIZE - 10, std::vector<BYTE>(10, 0xEE));
         }},
        {"rewritten with the same bytes", [](const std::string& path) { testutil::PatchBytes(path, 0, testutil::Image('1', SIZE)); }},
        {"cut", [](const std::string& path) { fs::resize_file(path, SIZE / 2); }},
        {"grown", [](const std::string& path) { fs::resize_file(path, SIZE * 2); }},
    };
    // Past the clock's tick after an image is written, so that a change made then shows in its times.
    timespec tick{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    tick.tv_nsec *= 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir in;
        TempDir out;
        const std::string path = in / "G.XDF";
        WriteBytes(path, image);
        void* mapping = MAP_FAILED;
        if (row.mapped) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            mapping = ::mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close(fd);
            ASSERT_NE(mapping, MAP_FAILED);
            g_mapped = static_cast<BYTE*>(mapping);
            for (std::size_t at = 0; at < SIZE; at += 4096)
                g_mapped[at] = image[at];
        }
        ::nanosleep(&tick, nullptr);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        Outcome run;
        {
            FaultyCalls calls;
            calls.FailFrom(Sys::ficlone, 1, EOPNOTSUPP);  // a clone would take the whole image in one step
            calls.Limit(Sys::copy_file_range, 4096);
            calls.PassTo().copy_file_range = &CopyChanging;
            g_copyCalls = 0;
            g_change = [&] { row.change(path); };
            run = RunHere({"--json", "-o", out.Path(), path});
        }
        if (row.mapped) {
            ::munmap(mapping, SIZE);
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the writes through the mapping showed in the times";
            EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        }
        const nlohmann::json object = nlohmann::json::parse(Lines(run.out).at(0));
        EXPECT_EQ(object.at("error_kind"), row.kind) << object.dump();
        if (std::string_view(row.kind) == "changed") {
            EXPECT_EQ(object.at("error"), "the image changed while it was copied; not written");
        }
        EXPECT_TRUE(object.at("output").is_null());
        EXPECT_TRUE(EntriesBelow(out.Path()).empty());
        EXPECT_EQ(run.code, 4);
    }
}

TEST(Outputs, TemporaryFilesLeftBehindAreNeverImages)
{
    TempDir in;
    const std::string leftover = in / ".kestrin-save-0123456789abcdef";
    WriteBytes(leftover, std::vector<BYTE>(Case("v1_intact").bytes.begin(), Case("v1_intact").bytes.end()));
    WriteBytes(in / ".kestrin-save-notes.xdf", Case("v1_intact").bytes);  // not such a name: an image
    for (const bool all : {false, true}) {
        std::vector<std::string> args{"-r", in.Path()};
        if (all)
            args.insert(args.begin(), "--all");
        const Outcome run = RunHere(args);
        EXPECT_EQ(Lines(run.out), std::vector<std::string>{in / ".kestrin-save-notes.xdf" + "\tv1-ok\t" + cases::Oracle(IPL_V1_OK).checkLine});
    }
    const Outcome named = RunHere({"--json", leftover});
    const nlohmann::json object = nlohmann::json::parse(Lines(named.out).at(0));
    EXPECT_EQ(object.at("error_kind"), "leftover");
    EXPECT_TRUE(object.at("verdict").is_null());
    EXPECT_EQ(named.code, 4);
}

}  // namespace
}  // namespace checktest
