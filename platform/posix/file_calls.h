// The system calls behind CFile, reached through one table so that tests can
// make any of them fail. The shipped programs never change the table.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* info);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
};

const FileCalls& RealFileCalls();

// The table every file operation goes through.
extern const FileCalls* g_fileCalls;

}  // namespace platform
