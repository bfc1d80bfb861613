// CAtomicFile: a file written beside its target and moved over it only when
// everything was written and flushed, so a failed save never damages a file.
#pragma once

#include "file.h"

class CAtomicFile : public CFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile() override;

    // Refuses a target that exists and is not a writable regular file, and a
    // folder that cannot take a new file; otherwise creates the temporary
    // file. Only writing is supported.
    BOOL Open(LPCTSTR target, UINT openFlags, CFileException* error = nullptr) override;
    // Flushes the data, gives the file the permissions of the file it
    // replaces and renames it over the target. Raises CFileException.
    void Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Abort() override;

    CString GetTempPath() const { return m_strTemp; }

private:
    CString m_strTarget;
    CString m_strTemp;
};
