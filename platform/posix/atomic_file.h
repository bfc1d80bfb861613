// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CAtomicFile: Save's file, a CFile over the safe writer. The target is
// replaced only once the new bytes are complete and on disk; a failed save
// leaves it as it was and nothing beside it. Only a regular file that may be
// written is replaced, a link is followed to the file it names, and where a
// rename would break what the user has the target is rewritten in place
// (safe_writer.h says when, and what that risks).
#pragma once

#include "file.h"
#include "folder.h"
#include "safe_writer.h"

class CAtomicFile : public CFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile() override;

    // Only writing is supported. Raises CFileException only when the new file
    // cannot be given the owner and mode of the file it replaces; any other
    // failure returns FALSE.
    BOOL Open(LPCTSTR target, UINT openFlags, CFileException* error = nullptr) override;
    void Write(const void* buffer, UINT count) override;
    // Puts the file in the target's place (in place: ends it where the
    // writing ended) and flushes it and its folder to disk. Raises CFileException.
    void Commit();
    // Closes; a file not yet in place is removed and the target stays as it was.
    void Abort() override;

private:
    [[noreturn]] void Throw(const platform::WriteFault& fault) const;

    platform::Folder m_folder;  // the target's folder, held for every step
    platform::SafeWriter m_writer;
    off_t m_nWritten = 0;
};
