// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What every test folder shares for tests on real files: a temporary folder
// that is removed with everything in it, whole-file reads and writes that
// bypass the file layer under test, images built on the reference header,
// listings of folders, and forked children for what could hang or needs
// another user.
#pragma once

#include "win32.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// The names in a folder, sorted, hidden ones included: the way to see a
// temporary file left behind.
std::vector<std::string> NamesIn(const std::string& folder);
// Every entry below folder at any depth, folders included, relative to it,
// sorted; none when the folder does not exist.
std::vector<std::string> EntriesBelow(const std::string& folder);

// A folder of its own below the system's temporary folder, open to every
// user to pass through (a test may go on as nobody), removed with its content
// however deep it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }
    std::vector<std::string> Names() const { return NamesIn(m_path); }
    // Writes a file at name below the folder, making the folders between; returns its path.
    std::string Write(std::string_view name, std::span<const BYTE> bytes) const;
    // Makes a folder at name below the folder; returns its path.
    std::string Folder(std::string_view name) const;

private:
    std::string m_path;
};

// A tmpfs of a few bytes mounted on a folder of its own while it lives: a
// disk that fills up. Only root may mount; elsewhere Ok() is false and
// Reason() says why, for the test to skip.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Ok() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }
    const std::string& Path() const { return m_dir.Path(); }
    std::string operator/(std::string_view name) const { return m_dir / name; }

private:
    TempDir m_dir;
    bool m_bMounted = false;
    std::string m_reason;
};

// An image of size bytes that takes no room: the reference header with this
// version digit, then a hole. Returns its path.
std::string WriteSparseImage(const std::string& path, char digit, std::uint64_t size);

// Names in folder that are temporary files of a save or a copy.
std::vector<std::string> TemporaryNamesIn(const std::string& folder);

// These raise std::runtime_error naming the path when the system refuses.
// A write makes the folders on the way.
void WriteBytes(const std::string& path, std::span<const BYTE> bytes);
std::vector<BYTE> ReadBytes(const std::string& path);
// Writes as WriteBytes does, leaving a hole wherever a whole block of 4 KiB is
// zero, so that a large image of a mostly blank disk takes little room.
void WriteSparse(const std::string& path, std::span<const BYTE> bytes);
// Overwrites bytes at offset in place: the same file, as another program changes it.
void PatchBytes(const std::string& path, std::size_t offset, std::span<const BYTE> bytes);
// Numbered bytes, so that a byte copied from the wrong offset shows.
std::vector<BYTE> Pattern(std::size_t size);
// An image of size bytes: the reference header with this version digit, then numbered bytes.
std::vector<BYTE> Image(char digit, std::size_t size);

// The number of file descriptors this process holds.
int OpenDescriptors();

// Runs body in a forked child and returns its result, which must lie in 0 to
// 249. CHILD_HUNG means the child was still running after seconds and was
// killed; CHILD_FAILED that it died or raised.
inline constexpr int CHILD_NOT_NOBODY = 250;
inline constexpr int CHILD_HUNG = 251;
inline constexpr int CHILD_FAILED = 252;
int RunInChild(const std::function<int()>& body, unsigned seconds = 10);

// The user and group nobody, whom permissions stop.
inline constexpr unsigned NOBODY = 65534;

// The processors this process may run on (its affinity mask).
int ProcessorsToRunOn();
// For a child: lets it run on the first count of those only, as taskset does.
// False when there are fewer or the mask cannot be set.
bool PinToProcessors(int count);

// Root reads and writes everything, so tests of permissions run as the user
// nobody, whom permissions stop; any other user stays who it is.
// For a child: gives up root for good. False when root cannot switch.
bool LeaveRoot();
// In this process, while it lives: the effective user and group are nobody's.
class ScopedNobody {
public:
    ScopedNobody();
    ~ScopedNobody();
    ScopedNobody(const ScopedNobody&) = delete;
    ScopedNobody& operator=(const ScopedNobody&) = delete;
    // False when root could not switch.
    bool Ok() const { return m_bOk; }

private:
    bool m_bOk = false;
    bool m_bSwitched = false;
};

}  // namespace testutil
