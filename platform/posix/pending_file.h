// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// PendingFile: a new file in a folder that has no name until it is
// complete. It is made unnamed (O_TMPFILE), so that nothing at all is left if
// the program ends on the way, even by SIGKILL; where the file system cannot
// (vfat, some FUSE file systems), under a temporary name that the stop
// signals remove and that IsTemporaryName recognises. Nothing raises.
#pragma once

#include "folder.h"
#include "signals.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// The start of every temporary name; sixteen hexadecimal digits follow.
inline constexpr std::string_view TEMP_PREFIX = ".kestrin-save-";

// Whether name is a temporary name of a pending file, left by a program
// that was killed or lost its machine before it could remove it.
bool IsTemporaryName(std::string_view name);

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { static_cast<void>(Discard()); }

    // Creates the file in folder, open for reading and writing, with mode as
    // the umask leaves it. The folder must stay open while this object has
    // the file.
    Status Create(const Folder& folder, mode_t mode);
    int Handle() const { return fd_; }
    // The temporary name it has in its folder, or empty while unnamed.
    const std::string& TemporaryName() const { return temporary_; }

    // Closes the file and gives it name in its folder; on a failure it has
    // not taken the name. Without replace, nothing that stands at name is
    // ever replaced (EEXIST); with replace, what stands there (a link
    // included) is replaced, never written through. Once named, the object
    // no longer removes the file.
    Status Publish(const char* name, bool replace);
    // Closes, and removes the file if it still has only its temporary name;
    // a failure of that removal leaves the name behind.
    Status Discard();

private:
    Status CloseFile();
    Status NameTemporarily();
    Status LinkUnnamed(const char* name);
    Status MoveOnto(const char* name, bool replace);
    Status MoveOntoClaimedName(const char* name);

    const Folder* folder_ = nullptr;
    int fd_ = -1;
    bool unnamed_ = false;  // made by O_TMPFILE and not linked yet
    std::string temporary_;    // while it has a temporary name
    NameRemovedOnStop hold_;
};

}  // namespace platform
