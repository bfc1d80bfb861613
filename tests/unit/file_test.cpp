// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CFile and CFileException: opening and letting go, file names, reads and
// writes that the system cuts short, interrupts or fails.
#include "faulty_calls.h"
#include "file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using testutil::FaultyCalls;
using testutil::Pattern;
using testutil::ReadBytes;
using testutil::Sys;
using testutil::TempDir;
using testutil::WriteBytes;

TEST(File, OpenLetsGoOfThePreviousFile)
{
    TempDir dir;
    const std::string first = (dir / "first"), second = (dir / "second");
    WriteBytes(first, std::vector<BYTE>{'1'});
    WriteBytes(second, std::vector<BYTE>{'2'});
    // Taken after both files are written, so any later difference comes from the CFile.
    const int before = testutil::OpenDescriptors();
    {
        CFile file;
        ASSERT_TRUE(file.Open(first.c_str(), CFile::modeRead));
        ASSERT_TRUE(file.Open(second.c_str(), CFile::modeRead));
        // One more than before, not two: the second Open closed the first file's descriptor.
        EXPECT_EQ(testutil::OpenDescriptors(), before + 1);
        BYTE byte = 0;
        EXPECT_EQ(file.Read(&byte, 1), 1u);
        EXPECT_EQ(byte, '2');
        EXPECT_FALSE(file.Open((dir / "missing").c_str(), CFile::modeRead));
        // A failed Open still gives up the file that was open before it, rather than keeping it
        // readable.
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(testutil::OpenDescriptors(), before);
        // Leaves a file open at the end of the block, so that the destructor has a descriptor to
        // close.
        ASSERT_TRUE(file.Open(first.c_str(), CFile::modeRead));
    }
    EXPECT_EQ(testutil::OpenDescriptors(), before) << "the destructor closes the file";
}

TEST(File, FailedOpenRaisesNothingAndFillsTheExceptionObject)
{
    TempDir dir;
    const std::string missing = (dir / "missing.xdf");
    CFile file;
    BOOL opened = TRUE;
    // Without an exception object the return value alone tells of the failure. It starts as TRUE,
    // so the check below passes only if Open really returned false.
    EXPECT_NO_THROW(opened = file.Open(missing.c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_FALSE(opened);

    CFileException error;
    EXPECT_FALSE(file.Open(missing.c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ENOENT);
    EXPECT_EQ(error.m_strFileName, CString(missing));
}

TEST(File, FileNameIsThePathAfterTheLastSlash)
{
    TempDir dir;
    // The second name holds bytes that are not valid UTF-8; a file name must come through
    // unchanged whatever its bytes are.
    for (const std::string name : {"イメージ.XDF", "bad\xFF\xFE.xdf", "no extension"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name);
        WriteBytes(path, std::vector<BYTE>{});
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        EXPECT_EQ(file.GetFileName(), CString(name));
        EXPECT_EQ(file.GetFilePath(), CString(path));
    }
}

TEST(File, ReadGoesOnAfterShortReadsAndInterruptions)
{
    TempDir dir;
    const std::string path = (dir / "data");
    const std::vector<BYTE> data = Pattern(100);
    WriteBytes(path, data);
    const struct {
        const char* name;
        std::size_t limit;
        int interruptedRead;  // 0: none
        // The last row asks for 150 bytes of a 100-byte file, so Read must stop at the end of the
        // file and return the 100 it got.
        UINT asked;
    } rows[] = {
        {"short reads", 7, 0, 100},
        {"first read interrupted", 0, 1, 100},
        {"interrupted between short reads", 7, 3, 100},
        {"short reads up to the end of the file", 7, 0, 150},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        // Declared after the file, so it is destroyed first and the file is closed through the
        // real calls.
        FaultyCalls faults;
        faults.Limit(Sys::read, row.limit);
        // Fail with 0 as the call number would plan a strike at call 0, which the count never
        // equals, but the row is skipped to say plainly that nothing is interrupted.
        if (row.interruptedRead)
            faults.Fail(Sys::read, row.interruptedRead, EINTR);
        std::vector<BYTE> buffer(row.asked, 0xEE);
        EXPECT_EQ(file.Read(buffer.data(), row.asked), data.size());
        // Drops the filler beyond the data, which is there only when more was asked for than the
        // file holds.
        buffer.resize(data.size());
        EXPECT_EQ(buffer, data);
        // At 7 bytes a read, 100 bytes take 14 full reads and one of 2, so at least 15 calls;
        // without a limit, the interrupted read and its repeat make 2.
        EXPECT_GE(faults.Calls(Sys::read), row.limit ? 15 : 2) << "the system was asked more than once";
    }
}

TEST(File, WriteGoesOnAfterShortWritesAndInterruptions)
{
    TempDir dir;
    const std::string path = (dir / "out");
    const std::vector<BYTE> data = Pattern(50);
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        FaultyCalls faults;
        faults.Limit(Sys::write, 4);
        faults.Fail(Sys::write, 3, EINTR);
        file.Write(data.data(), UINT(data.size()));
        // At 4 bytes a write, 50 bytes take 12 full writes and one of 2; the interrupted one makes
        // 14.
        EXPECT_GE(faults.Calls(Sys::write), 14);
    }
    // Read back only after the inner block has closed the file. An interrupted write that was
    // skipped or repeated wrongly would show as missing or doubled bytes.
    EXPECT_EQ(ReadBytes(path), data);
}

TEST(File, WriteRaisesWhenTheSystemStopsTakingBytes)
{
    TempDir dir;
    const std::string path = (dir / "out");
    const std::vector<BYTE> data = Pattern(50);
    const struct {
        const char* name;
        int failingWrite;
        int error;  // 0: the write returns 0
        // A write that returns 0 brings no error number of its own, so the exception must carry
        // ENOSPC instead.
        int expected;
    } rows[] = {
        {"error after a partial write", 2, EIO, EIO},
        {"write returns 0 after a partial write", 2, 0, ENOSPC},
        {"first write returns 0", 1, 0, ENOSPC},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        FaultyCalls faults;
        // The first write takes 20 of the 50 bytes, so a failure at the second comes with 30 still
        // to go.
        faults.Limit(Sys::write, 20);
        faults.Fail(Sys::write, row.failingWrite, row.error);
        try {
            file.Write(data.data(), UINT(data.size()));
            ADD_FAILURE() << "no CFileException";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_lOsError, row.expected);
            EXPECT_EQ(e.m_strFileName, CString(path));
        }
        // Unlike EINTR, these failures must not be tried again.
        EXPECT_EQ(faults.Calls(Sys::write), row.failingWrite) << "nothing is written after the failure";
    }
}

TEST(File, ErrorMessageNamesTheFileAndTheReasonInJapanese)
{
    const std::string path = "/data/フロッピー/game.xdf";
    const struct {
        int error;
        const char* reason;
    } rows[] = {
        {ENOENT, "ファイルが見つかりません。"},
        {EACCES, "アクセスが拒否されました。"},
        {ENXIO, "ファイルとして扱えないものです。"},
        {EIO, "入出力エラーが発生しました。"},
        {ENOSPC, "ディスクの空き容量が足りません。"},
    };
    for (const auto& row : rows) {
        // Built straight from the error number, so no file has to exist at this path.
        const CFileException e(CFileException::OsErrorToCause(row.error), row.error, CString(path));
        const std::string message = e.GetErrorMessage().str();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(row.reason), std::string::npos) << message;
    }
}

}  // namespace
