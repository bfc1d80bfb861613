// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// SafeWriter: the one way this program writes a file under a name, for the
// window's Save and for kestrin-check's repaired copies alike. The new bytes
// go to a file in the target's folder that has no name until they are
// complete and on disk (PendingFile); the file then takes the name in one
// step, and the folder's change goes to the disk too. A failure leaves what
// stood at the name exactly as it was and nothing beside it.
//
// What the caller chooses:
//  - replace: what stands at the name may be replaced; without it nothing
//    ever is, not even by a run racing this one.
//  - fileOnly: only a regular file that may be written is replaced; a
//    read-only file is refused even for a user whom the permissions would not
//    stop. Otherwise anything but a folder is replaced (a link too, never
//    written through).
//  - inPlace: where a rename would break what the user has (a folder that
//    takes no new file though the target may be written, a target with other
//    hard links, an owner or group that cannot be kept) the target itself is
//    rewritten instead. Each write then first reserves its room, so that a
//    full disk fails it before the target changes; a failure after that (an
//    I/O error, the program killed part-way) leaves the target partly written.
//    Without inPlace those cases fail.
//  - syncFolder: the folder is flushed once the name is given; without it
//    the caller flushes it, once for many names, before it relies on them.
//  - mayReplace: the caller's own look at what stands at the name (a link
//    followed), asked when the writer opens and again just before the name is
//    taken.
//
// Limits: the folder must stay open while the writer lives; a replaced file
// passes on its owner, group and mode bits, no other attribute (no ACL, no
// extended attribute, no hard link but in place).
#pragma once

#include "folder.h"
#include "pending_file.h"
#include "result.h"

#include <functional>
#include <string>
#include <sys/stat.h>

namespace platform {

enum class WriteFaultKind {
    Look,        // what stands at the name could not be seen
    Exists,      // something stands at the name, and nothing may be replaced
    Refused,     // the caller's look refused what stands there
    NotWritable, // not a regular file, or one that may not be written (errno says which)
    Create,      // the new file could not be made
    Owner,       // the new file could not get the owner, group or mode it is to keep
    Write,
    Flush,
    Name,        // the new file could not take the name
    FolderSync,  // the name is given, but the folder's change could not be flushed
};
using WriteFault = Fault<WriteFaultKind>;

class SafeWriter {
public:
    struct Policy {
        bool replace = true;
        bool fileOnly = false;
        bool inPlace = false;
        bool syncFolder = true;
    };
    using MayReplace = std::function<bool(const struct stat& named)>;

    SafeWriter() = default;
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;
    ~SafeWriter() { Discard(); }

    // Looks at name in folder and makes the new file there, open for reading
    // and writing.
    Result<void, WriteFault> Open(const Folder& folder, std::string name, Policy policy, MayReplace mayReplace = {});
    int Handle() const { return fd_; }
    bool InPlace() const { return inPlace_; }
    // The new file as made: its identity outlives the writer.
    const struct stat& Made() const { return made_; }
    // Writes all of count bytes at offset; in place, their room is reserved first.
    Result<void, WriteFault> WriteAt(const void* bytes, std::size_t count, off_t offset);
    // Ends the file at length: in place, a target that was longer is cut there.
    Result<void, WriteFault> Truncate(off_t length);
    // Flushes the data, looks at the name once more and gives the file its
    // name, then flushes the folder where the policy says so. A fault other
    // than FolderSync leaves nothing; with FolderSync the file has its name.
    Result<void, WriteFault> Commit();
    // Closes; a file that has no name yet is removed.
    void Discard();
    // The temporary name that a failure could not remove, and why; empty
    // where nothing stayed behind.
    const std::string& LeftBehind() const { return leftBehind_; }
    int LeftBehindError() const { return leftBehindError_; }

private:
    Result<void, WriteFault> Look(bool& exists, struct stat& existing) const;
    Result<void, WriteFault> KeepOwnerAndMode(const struct stat& target, bool& kept);
    Result<void, WriteFault> OpenInPlace();
    WriteFault Fail(WriteFaultKind kind, int error);
    void DiscardPending();

    const Folder* folder_ = nullptr;
    std::string name_;
    Policy policy_;
    MayReplace mayReplace_;
    PendingFile pending_;
    int fd_ = -1;  // the pending file's, or the target's in place
    bool inPlace_ = false;
    struct stat made_ {};
    std::string leftBehind_;
    int leftBehindError_ = 0;
};

}  // namespace platform
