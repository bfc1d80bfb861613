// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CFile and CFileException over POSIX file descriptors.
#pragma once

#include "exception.h"
#include "path.h"
#include "text.h"
#include "win32.h"


class CFileException : public CException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        badSeek,
        hardIO,
        sharingViolation,
        diskFull,
    };

    CFileException() = default;
    CFileException(Cause cause, int osError, CString fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName))
    {
    }

    static Cause OsErrorToCause(int osError);
    CString GetErrorMessage() const override;

    Cause m_cause = none;
    int m_lOsError = 0;  // errno as the system reported it
    CString m_strFileName;
    // A temporary file that could not be removed after the error, and why.
    CString m_strLeftBehind;
    int m_lLeftBehindError = 0;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // Opens a regular file; anything else (a folder, a FIFO, a device) is
    // refused without blocking. Share modes are accepted and change nothing.
    // Any file open before is let go of first. Without an exception object a
    // failure returns FALSE and raises nothing.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    // Moves to the end and returns the length, for one call less than GetLength.
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    // Reads until count bytes are in or the file ends.
    virtual UINT Read(void* buffer, UINT count);
    // Writes all count bytes or raises.
    virtual void Write(const void* buffer, UINT count);
    // Makes what was written durable.
    virtual void Flush();
    virtual void Close();
    // Closes without raising.
    virtual void Abort();

    CString GetFileName() const;
    CString GetFilePath() const { return m_strFileName; }
    bool IsOpen() const { return m_hFile >= 0; }
    // The open descriptor, for the system calls the class does not wrap; -1 when closed.
    int GetHandle() const { return m_hFile; }

protected:
    [[noreturn]] void Throw(int osError) const;
    // Keeps fd (or the failure that left it -1), after making sure that it
    // is a regular file unless trusted.
    BOOL Adopt(int fd, bool trusted, CFileException* error);
    int m_hFile = -1;
    CString m_strFileName;
};
