// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Faults the system really makes, without the file layer's table of calls:
// a file size limit, files and folders changed while a box or a dialog is up,
// names that are not UTF-8 and paths as long as the system allows.
#include "command_fixture.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;
using uitest::CommandTest;

using testutil::EntriesBelow;

// Runs body in a forked child of this process, whose checks count as this
// test's: what the child changes in its limits stays in the child.
void InChild(const std::function<void()>& body)
{
    const int result = testutil::RunInChild(
        [&] {
            body();
            std::fflush(stdout);
            return testing::Test::HasFailure() ? 1 : 0;
        },
        60);
    EXPECT_EQ(result, 0) << (result == testutil::CHILD_HUNG ? "the child hung" : "the child failed; its output is above");
}

using RealFaults = CommandTest;

// The kernel writes up to the limit, then refuses the rest with EFBIG (the
// program ignores SIGXFSZ, which would end it).
TEST_F(RealFaults, SaveBeyondAFileSizeLimitFailsPartWayAndLeavesNoFile)
{
    constexpr std::size_t IMAGE_SIZE = 64 * 1024;
    const struct {
        const char* name;
        rlim_t limit;
        std::size_t oldTarget;  // 0: no file at the target
        bool saves;
    } rows[] = {
        {"new target, limit below the image", 16 * 1024, 0, false},
        {"larger file replaced, limit below the image", 16 * 1024, 100 * 1024, false},
        {"limit exactly the image", IMAGE_SIZE, 0, true},
    };
    TempDir in;
    const std::vector<BYTE> image = testutil::Image('1', IMAGE_SIZE);
    WriteBytes((in / "game.xdf"), image);
    Open((in / "game.xdf"));
    ASSERT_EQ(TakeLines(), uitest::V1_OK_ANALYSED);
    TakeBoxTexts();
    const std::vector<BYTE> repaired = cases::Repaired(image, IPL_V1_OK);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        const std::string target = (out / "out.xdf");
        const std::vector<BYTE> old = testutil::Pattern(row.oldTarget);
        if (row.oldTarget)
            WriteBytes(target, old);
        InChild([&] {
            rlimit limit{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            const rlimit saved = limit;
            limit.rlim_cur = row.limit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            Save(target);
            if (row.saves) {
                EXPECT_EQ(TakeLines(), uitest::SAVED);
                EXPECT_TRUE(TakeBoxTexts().empty());
                EXPECT_EQ(ReadBytes(target), repaired);
                return;
            }
            ExpectOneErrorReport(target, {"ディスクの空き容量が足りません。", std::strerror(EFBIG)});
            EXPECT_TRUE(TakeLines().empty());
            EXPECT_EQ(out.Names(), row.oldTarget ? std::vector<std::string>{"out.xdf"} : std::vector<std::string>{});
            if (row.oldTarget) {
                EXPECT_EQ(ReadBytes(target), old);
            }

            // The program goes on: without the limit the same Save succeeds.
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
            Save(target);
            EXPECT_EQ(TakeLines(), uitest::SAVED);
            EXPECT_EQ(ReadBytes(target), repaired);
        });
        EXPECT_EQ(out.Names(), std::vector<std::string>{"out.xdf"});
        EXPECT_EQ(ReadBytes(target), repaired);
    }
}

// The save dialog answers with a path in a folder that changed while it was up.
TEST_F(RealFaults, TargetFolderChangedWhileTheSaveDialogIsUp)
{
    const struct {
        const char* name;
        bool targetExists;
        void (*change)(const std::string& out);  // out holds dest/, the target is dest/out.xdf
        bool saves;
        std::vector<std::string> entriesAfter;
    } rows[] = {
        {"folder removed", false, [](const std::string& out) { fs::remove_all(out + "/dest"); }, false, {}},
        {"folder replaced by a file", false,
         [](const std::string& out) {
             fs::remove_all(out + "/dest");
             WriteBytes(out + "/dest", std::vector<BYTE>(10, 0x44));
         },
         false, {"dest"}},
        {"folder moved away with the target", true,
         [](const std::string& out) { fs::rename(out + "/dest", out + "/moved"); }, false, {"moved", "moved/out.xdf"}},
        {"target replaced by a folder", true,
         [](const std::string& out) {
             fs::remove(out + "/dest/out.xdf");
             fs::create_directory(out + "/dest/out.xdf");
         },
         false, {"dest", "dest/out.xdf"}},
        {"target removed", true, [](const std::string& out) { fs::remove(out + "/dest/out.xdf"); }, true,
         {"dest", "dest/out.xdf"}},
    };
    TempDir in;
    const std::vector<BYTE> image = testutil::Image('1', 8192);
    WriteBytes((in / "game.xdf"), image);
    Open((in / "game.xdf"));
    ASSERT_EQ(TakeLines(), uitest::V1_OK_ANALYSED);
    TakeBoxTexts();

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        fs::create_directory((out / "dest"));
        const std::vector<BYTE> old(300, 0x5A);
        if (row.targetExists)
            WriteBytes((out / "dest/out.xdf"), old);
        m_dialogs.duringDialog = [&] { row.change(out.Path()); };
        Save((out / "dest/out.xdf"));
        m_dialogs.duringDialog = nullptr;

        EXPECT_EQ(EntriesBelow(out.Path()), row.entriesAfter);
        if (row.saves) {
            EXPECT_EQ(TakeLines(), uitest::SAVED);
            EXPECT_TRUE(TakeBoxTexts().empty());
            EXPECT_EQ(ReadBytes((out / "dest/out.xdf")), cases::Repaired(image, IPL_V1_OK));
            continue;
        }
        EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{uitest::CANNOT_CREATE_OUTPUT});
        EXPECT_TRUE(TakeLines().empty());
        if (row.targetExists && fs::is_regular_file((out / "moved/out.xdf"))) {
            EXPECT_EQ(ReadBytes((out / "moved/out.xdf")), old);
        }
    }
}

// While the box of an intact version-1 header is up, the file is changed: the
// load that follows reads the open file as it is then.
TEST_F(RealFaults, ImageChangedWhileTheVerdictBoxIsUp)
{
    constexpr std::size_t SIZE = 4096;
    const std::vector<BYTE> original = testutil::Image('1', SIZE);
    const std::vector<BYTE> grown = cases::Resized(original, SIZE + 5000, 0x66);
    const std::vector<BYTE> version3 = cases::With(cases::Resized(cases::Header('2'), 3000, 0x3C), 1, 0x3C);
    const struct {
        const char* name;
        std::function<void(const TempDir&, const std::string&)> change;
        std::vector<BYTE> saved;  // empty: Save finds nothing to save
    } rows[] = {
        {"grown", [&](const TempDir&, const std::string& path) { WriteBytes(path, grown); },
         cases::Repaired(grown, IPL_V1_OK)},
        {"cut to 100 bytes", [](const TempDir&, const std::string& path) { fs::resize_file(path, 100); },
         cases::Repaired(cases::Resized(original, 100), IPL_V1_OK)},
        // The name now leads to another file; the open one is still the image.
        {"replaced under its name",
         [&](const TempDir& dir, const std::string& path) {
             WriteBytes((dir / "other.xdf"), version3);
             fs::rename((dir / "other.xdf"), path);
         },
         cases::Repaired(original, IPL_V1_OK)},
        {"removed", [](const TempDir&, const std::string& path) { fs::remove(path); },
         cases::Repaired(original, IPL_V1_OK)},
        // The restore reads 60 3C and drops the image it had just loaded.
        {"rewritten in place as version 3", [&](const TempDir&, const std::string& path) { WriteBytes(path, version3); },
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir in, out;
        const std::string path = (in / "game.xdf");
        WriteBytes(path, original);
        m_dialogs.duringBox = [&] { row.change(in, path); };
        Open(path);
        m_dialogs.duringBox = nullptr;
        EXPECT_EQ(TakeLines(), uitest::V1_OK_ANALYSED);
        EXPECT_EQ(TakeBoxTexts().size(), 1u);
        EXPECT_EQ(Title(), uitest::BASE_TITLE + " : game.xdf");

        Save((out / "out.xdf"));
        if (row.saved.empty()) {
            EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{uitest::NOTHING_TO_SAVE});
            EXPECT_TRUE(out.Names().empty());
            m_dialogs.answers.clear();
            continue;
        }
        EXPECT_EQ(TakeLines(), uitest::SAVED);
        EXPECT_EQ(ReadBytes((out / "out.xdf")), row.saved);
    }
}

bool IsUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8().toStdString() == text; }

// Names are the file system's bytes: they reach the file unchanged, and the
// title shows them as valid text.
TEST_F(RealFaults, NamesThatAreNotUtf8AreAnalysedAndSavedUnderTheirOwnBytes)
{
    const struct {
        const char* kind;
        std::string name;
    } rows[] = {
        {"Shift_JIS", "\x83\x51\x81\x5B\x83\x80.xdf"},
        {"Latin-1", "caf\xE9.xdf"},
        {"lone continuation byte", "\x80game.xdf"},
        {"overlong slash", "a\xC0\xAF" "b.xdf"},
        {"encoded surrogate", "\xED\xA0\x80.xdf"},
        {"cut sequence", "game\xE3\x81.xdf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_FALSE(IsUtf8(row.name));
        TempDir in, out;
        const std::vector<BYTE> image = testutil::Image('1', 2048);
        const std::string path = (in / row.name);
        WriteBytes(path, image);

        Open(path);
        EXPECT_EQ(TakeLines(), uitest::V1_OK_ANALYSED);
        const std::string title = Title();
        EXPECT_TRUE(IsUtf8(title)) << title;
        EXPECT_EQ(title.rfind(uitest::BASE_TITLE + " : ", 0), 0u) << title;
        EXPECT_NE(title.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character: " << title;
        EXPECT_TRUE(title.ends_with(".xdf")) << title;

        Drop(path);
        EXPECT_EQ(TakeLines(), uitest::V1_OK_ANALYSED);
        Save((out / row.name));
        EXPECT_EQ(TakeLines(), uitest::SAVED);
        EXPECT_EQ(out.Names(), std::vector<std::string>{row.name});
        EXPECT_EQ(ReadBytes((out / row.name)), cases::Repaired(image, IPL_V1_OK));
        EXPECT_EQ(in.Names(), std::vector<std::string>{row.name});
        TakeBoxTexts();
    }
}

// A path of exactly length bytes below base whose last name has nameLength
// bytes, through folders of at most 201-byte names, which are made.
std::string PathOfLength(const std::string& base, std::size_t length, std::size_t nameLength)
{
    std::string path = base;
    const std::size_t tail = 1 + nameLength;
    while (length - path.size() - tail > 202) {
        path.append(1, '/').append(100, 'd');
        fs::create_directory(path);
    }
    const std::size_t rest = length - path.size() - tail;
    EXPECT_NE(rest, 1u) << "no room for a folder name";
    if (rest > 1) {
        path.append(1, '/').append(rest - 1, 'e');
        fs::create_directory(path);
    }
    return path + "/" + std::string(nameLength, 'n');
}

// The longest path that can be opened has PATH_MAX - 1 bytes, with its NUL
// PATH_MAX; one byte more and no name may be longer than NAME_MAX.
TEST_F(RealFaults, PathsAtTheSystemsLimits)
{
    TempDir in;
    const std::vector<BYTE> image = testutil::Image('1', 1024);
    const std::string longest = PathOfLength(in.Path(), PATH_MAX - 1, 5);
    ASSERT_EQ(longest.size(), std::size_t(PATH_MAX - 1));
    WriteBytes(longest, image);
    const std::string tooLong = PathOfLength(in.Path(), PATH_MAX, 5);
    const std::string longName = (in / std::string(NAME_MAX + 1, 'x'));
    const std::string title = Title();

    for (const std::string& path : {tooLong, longName}) {
        SCOPED_TRACE(path.size());
        Open(path);
        EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{uitest::CANNOT_OPEN});
        Drop(path);
        EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{uitest::CANNOT_OPEN});
        EXPECT_TRUE(TakeLines().empty());
        EXPECT_EQ(Title(), title);
    }

    Open(longest);
    EXPECT_EQ(TakeLines(), uitest::V1_OK_ANALYSED);
    EXPECT_EQ(Title(), uitest::BASE_TITLE + " : " + longest.substr(longest.rfind('/') + 1));
    TakeBoxTexts();

    TempDir out;
    const std::vector<std::string> refused{PathOfLength(out.Path(), PATH_MAX, 5), (out / std::string(NAME_MAX + 1, 'x'))};
    for (const std::string& target : refused) {
        SCOPED_TRACE(target.size());
        Save(target);
        EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{uitest::CANNOT_CREATE_OUTPUT});
        EXPECT_TRUE(TakeLines().empty());
    }
    // A short name at the end of the longest path: the temporary file beside it must fit too.
    for (const std::size_t nameLength : {std::size_t(NAME_MAX), std::size_t(5), std::size_t(1)}) {
        SCOPED_TRACE(nameLength);
        const std::string target = PathOfLength(out.Path(), PATH_MAX - 1, nameLength);
        Save(target);
        EXPECT_TRUE(TakeBoxTexts().empty());
        EXPECT_EQ(TakeLines(), uitest::SAVED);
        EXPECT_TRUE(fs::is_regular_file(target));
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V1_OK));
        }
        const std::string folder = target.substr(0, target.rfind('/'));
        EXPECT_EQ(testutil::NamesIn(folder), std::vector<std::string>{target.substr(target.rfind('/') + 1)});
        fs::remove(target);
    }
}

}  // namespace
