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
    // Starts writing the data to disk without waiting for it, so that the
    // flushes of many files overlap.
    void StartFlush();
    // Flushes the data, gives the file the permissions of the file it
    // replaces and renames it over the target. Raises CFileException.
    // Without syncFolder the rename is durable only once the caller has
    // called SyncFolder for the target's folder, once for many files.
    void Commit(bool syncFolder = true);
    static void SyncFolder(const CString& target);
    // Closes and removes the temporary file; the target stays as it was.
    void Abort() override;

    CString GetTempPath() const { return m_strTemp; }
    // The file that Commit replaces: the target, or what a link there names.
    CString GetTargetPath() const { return m_strTarget; }

private:
    void CloseFolder();

    CString m_strTarget;
    CString m_strTemp;
    int m_hFolder = -1;  // the target's folder, when its path is too long to name the temporary file
};
