// Helpers for tests on real files: a temporary folder that is removed with
// everything in it, whole-file reads and writes that bypass the file layer
// under test, and a forked child for what could hang or needs another user.
#pragma once

#include "win32.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// The names in a folder, sorted; the way to see a temporary file left behind.
std::vector<std::string> NamesIn(const std::string& folder);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(std::string_view name) const { return m_path + "/" + std::string(name); }
    std::vector<std::string> Names() const { return NamesIn(m_path); }

private:
    std::string m_path;
};

// These raise std::runtime_error naming the path when the system refuses.
void WriteBytes(const std::string& path, std::span<const BYTE> bytes);
std::vector<BYTE> ReadBytes(const std::string& path);
// Overwrites bytes at offset in place: the same file, as another program changes it.
void PatchBytes(const std::string& path, std::size_t offset, std::span<const BYTE> bytes);
// Numbered bytes, so that a byte copied from the wrong offset shows.
std::vector<BYTE> Pattern(std::size_t size);

// The number of file descriptors this process holds.
int OpenDescriptors();

// Runs body in a forked child and returns its result, which must lie in 0 to
// 249. CHILD_HUNG means the child was still running after seconds and was
// killed; CHILD_FAILED that it died or raised.
inline constexpr int CHILD_NOT_NOBODY = 250;
inline constexpr int CHILD_HUNG = 251;
inline constexpr int CHILD_FAILED = 252;
int RunInChild(const std::function<int()>& body, unsigned seconds = 10);

// For a child: root reads and writes everything, so root becomes the user
// nobody (65534), whom permissions stop; any other user stays. False when
// root cannot switch; the child then returns CHILD_NOT_NOBODY.
bool LeaveRoot();

}  // namespace testutil
