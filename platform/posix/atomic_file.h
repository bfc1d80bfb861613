// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CAtomicFile: a save that replaces its target only once the new bytes are
// complete and on disk. They go to a file in the target's folder that has no
// name until then (CPendingFile), which takes the target's place in one
// rename; a failed save leaves the target as it was and nothing beside it.
// Where a rename would break what the user has (a folder that takes no new
// file although the target may be written, a target with other hard links,
// an owner or group that cannot be kept), the target itself is rewritten in
// place instead: each write first reserves the room it needs, so that a full
// disk fails it before the target changes; a failure after that (an I/O
// error, the program killed part-way) leaves the target partly written.
#pragma once

#include "file.h"
#include "folder.h"
#include "pending_file.h"

#include <string>

class CAtomicFile : public CFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile() override;

    // Refuses a target that exists and is not a writable regular file, and a
    // folder that cannot take a new file where the target cannot be written
    // in place; a link is followed to the file it names. Only writing is
    // supported. Raises CFileException only when the new file cannot be
    // given the permissions of the file it replaces.
    BOOL Open(LPCTSTR target, UINT openFlags, CFileException* error = nullptr) override;
    void Write(const void* buffer, UINT count) override;
    // Flushes the data and puts the file in the target's place, giving the
    // folder's change to the disk too; in place, ends the file where the
    // writing ended and flushes it. Raises CFileException.
    void Commit();
    // Closes; a file not yet in place is removed and the target stays as it was.
    void Abort() override;

    bool IsInPlace() const { return m_bInPlace; }

private:
    bool OpenInPlace(int& failure);
    void ReserveInPlace(UINT count);
    bool KeepOwnerAndMode(const struct stat& target);
    [[noreturn]] void ThrowDiscarding(int osError);
    void DiscardInto(CFileException& error);

    CFolder m_folder;        // the target's folder, held for every step
    CPendingFile m_pending;  // the new file, while it replaces the target
    std::string m_strFolder; // the path of the target's folder, for messages
    std::string m_strName;   // the target's name in its folder
    bool m_bExists = false;  // something stands at the name, to be replaced
    bool m_bInPlace = false;
};
