// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// SafeWriter: the one way this program writes a file under a name, for the
// window's Save and for kestrin-check's repaired copies alike. The new bytes
// go to a file in the target's folder that has no name until they are
// complete and on disk (CPendingFile); the file then takes the name in one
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
    };
    using MayReplace = std::function<bool(const struct stat& named)>;

    SafeWriter() = default;
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;
    ~SafeWriter() { Discard(); }

    // Looks at name in folder and makes the new file there, open for reading
    // and writing.
    Result<void, WriteFault> Open(const CFolder& folder, std::string name, Policy policy, MayReplace mayReplace = {});
    int Handle() const { return m_hFile; }
    bool InPlace() const { return m_bInPlace; }
    // The new file as made: its identity outlives the writer.
    const struct stat& Made() const { return m_made; }
    // Writes all of count bytes at offset; in place, their room is reserved first.
    Result<void, WriteFault> WriteAt(const void* bytes, std::size_t count, off_t offset);
    // Ends the file at length: in place, a target that was longer is cut there.
    Result<void, WriteFault> Truncate(off_t length);
    // Flushes the data, looks at the name once more and gives the file its
    // name, then flushes the folder. A fault other than FolderSync leaves
    // nothing; with FolderSync the file has its name.
    Result<void, WriteFault> Commit();
    // Closes; a file that has no name yet is removed.
    void Discard();
    // The temporary name that a failure could not remove, and why; empty
    // where nothing stayed behind.
    const std::string& LeftBehind() const { return m_strLeftBehind; }
    int LeftBehindError() const { return m_nLeftBehindError; }

private:
    Result<void, WriteFault> Look(bool& exists, struct stat& existing) const;
    Result<void, WriteFault> KeepOwnerAndMode(const struct stat& target, bool& kept);
    Result<void, WriteFault> OpenInPlace();
    WriteFault Fail(WriteFaultKind kind, int error);

    const CFolder* m_pFolder = nullptr;
    std::string m_strName;
    Policy m_policy;
    MayReplace m_mayReplace;
    CPendingFile m_pending;
    int m_hFile = -1;  // the pending file's, or the target's in place
    bool m_bInPlace = false;
    struct stat m_made {};
    std::string m_strLeftBehind;
    int m_nLeftBehindError = 0;
};

}  // namespace platform
