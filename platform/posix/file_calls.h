// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The system calls behind CFile, the atomic file and kestrin-check's copies,
// reached through one table so that tests can make any of them fail. The
// shipped programs never change the table.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* info);
    int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
    int (*faccessat)(int folder, const char* path, int mode, int flags);
    char* (*realpath)(const char* path, char* resolved);
    int (*fsync)(int fd);
    int (*sync_file_range)(int fd, off_t offset, off_t count, unsigned flags);
    int (*ftruncate)(int fd, off_t length);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*unlinkat)(int folder, const char* path, int flags);
    int (*mkdirat)(int folder, const char* path, mode_t mode);
    // ioctl(to, FICLONE, from): to shares from's blocks, where the file system can.
    int (*ficlone)(int to, int from);
    ssize_t (*copy_file_range)(int from, off_t* fromOffset, int to, off_t* toOffset, size_t count, unsigned flags);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
};

const FileCalls& RealFileCalls();

// The table every file operation goes through.
extern const FileCalls* g_fileCalls;

}  // namespace platform
