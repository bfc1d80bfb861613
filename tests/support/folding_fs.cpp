// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// A small FUSE file system for tests, which shows a backing folder as two
// kinds of share show theirs: with --fold-case, names are looked up without
// regard to the case of letters (as FAT, exFAT and SMB do); with --cycle
// NAME, every folder called NAME is the share's own top folder again, with
// its device and inode (a link to a parent shown as a folder, as network
// shares may). It makes no unnamed files (O_TMPFILE), as many such file
// systems. Usage: kestrin_test_folding_fs BACKING MOUNTPOINT [--fold-case]
// [--cycle NAME]; it runs until unmounted.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Answers each FUSE request by turning the path in the mount into one below the backing folder and
// making the matching system call there. Backing does the translation from these three settings,
// which main fills in before the loop starts. Open and Create leave a descriptor in file->fh, and
// reads, writes, syncs and the release work on it without looking at the path again. Handlers
// return 0 or a byte count, or errno negated, as FUSE expects.
std::string g_backing;
bool g_foldCase = false;
std::string g_cycle;

// The name in folder that matches name but for the case of letters, or name itself.
std::string Folded(const std::string& folder, const std::string& name)
{
    struct stat info {};
    // An exact match wins, so a backing folder that holds both a and A still gives access to each.
    // lstat also finds a link whose target is gone.
    if (::lstat((folder + "/" + name).c_str(), &info) == 0)
        return name;
    // With no match the caller's spelling stands: a new file is created under it, and a lookup of
    // it fails with ENOENT.
    std::string found = name;
    if (DIR* listing = ::opendir(folder.c_str())) {
        // The first match in directory order is taken, which decides between Foo and FOO when foo
        // is asked for.
        while (const dirent* entry = ::readdir(listing))
            if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
                found = entry->d_name;
                break;
            }
        ::closedir(listing);
    }
    return found;
}

// The backing path of a path of the mount.
std::string Backing(const char* path)
{
    std::string result = g_backing;
    // Goes one name at a time, since Folded has to list the parent under its real spelling. With
    // --cycle loop, /a/loop/b starts over at loop and ends as b directly below the backing folder.
    for (const char* at = path; *at != '\0';) {
        while (*at == '/')
            ++at;
        const char* end = std::strchr(at, '/');
        const std::string name(at, end ? std::size_t(end - at) : std::strlen(at));
        at += name.size();
        // Reached for the mount's root and after a trailing slash, when no name is left.
        if (name.empty())
            break;
        // Compared with regard to case even under --fold-case.
        if (!g_cycle.empty() && name == g_cycle)
            result = g_backing;
        else
            result += "/" + (g_foldCase ? Folded(result, name) : name);
    }
    return result;
}

// errno is read while the caller's temporary path strings still exist, as they live to the end of
// the full expression; freeing them cannot disturb it first.
int Result(int returned) { return returned < 0 ? -errno : 0; }

void* Init(fuse_conn_info*, fuse_config* config)
{
    // Passes on the inode numbers of the backing files. Without it FUSE would make up its own, and
    // a folder of the cycle would not show the inode of the top folder.
    config->use_ino = 1;
    // With all three timeouts at 0 the kernel asks again instead of trusting a remembered name.
    // Otherwise foo could still seem to exist, or to be missing, after a change made through FOO.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int GetAttr(const char* path, struct stat* info, fuse_file_info* file)
{
    // An open file is asked through its descriptor, which still works once its name has been
    // removed or changed.
    if (file)
        return Result(::fstat(int(file->fh), info));
    return Result(::lstat(Backing(path).c_str(), info));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* listing = ::opendir(Backing(path).c_str());
    if (!listing)
        return -errno;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        // Only the file type is known from the listing, so the permission bits stay 0.
        info.st_mode = mode_t(DTTOIF(entry->d_type));
        // An offset of 0 for each entry tells FUSE that the whole listing comes in one go, so the
        // handler can ignore the offset it is given.
        fill(buffer, entry->d_name, &info, 0, fuse_fill_dir_flags(0));
    }
    ::closedir(listing);
    return 0;
}

int Open(const char* path, fuse_file_info* file)
{
    // With O_NOFOLLOW left in, open would fail with ELOOP where the backing path ends in a link.
    const int fd = ::open(Backing(path).c_str(), file->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    file->fh = std::uint64_t(fd);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* file)
{
    // O_CREAT is added whatever the flags hold, since open heeds mode only when it creates.
    const int fd = ::open(Backing(path).c_str(), file->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    file->fh = std::uint64_t(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    // pread takes the place from the request, so the descriptor's own position plays no part.
    const ssize_t n = ::pread(int(file->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    const ssize_t n = ::pwrite(int(file->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int Release(const char*, fuse_file_info* file) { return Result(::close(int(file->fh))); }
int FSync(const char*, int, fuse_file_info* file) { return Result(::fsync(int(file->fh))); }
int Unlink(const char* path) { return Result(::unlink(Backing(path).c_str())); }
int RmDir(const char* path) { return Result(::rmdir(Backing(path).c_str())); }
int MkDir(const char* path, mode_t mode) { return Result(::mkdir(Backing(path).c_str(), mode)); }
int Link(const char* from, const char* to) { return Result(::link(Backing(from).c_str(), Backing(to).c_str())); }
// Only the link's own place is translated. The target is stored as given, so ReadLink hands back
// the same text.
int SymLink(const char* target, const char* at) { return Result(::symlink(target, Backing(at).c_str())); }
int Chmod(const char* path, mode_t mode, fuse_file_info*) { return Result(::chmod(Backing(path).c_str(), mode)); }
int Access(const char* path, int mode) { return Result(::access(Backing(path).c_str(), mode)); }
int StatFs(const char*, struct statvfs* info) { return Result(::statvfs(g_backing.c_str(), info)); }

int Rename(const char* from, const char* to, unsigned flags)
{
    // Both ends are folded: under --fold-case a rename to foo.dim replaces an existing FOO.DIM and
    // keeps that spelling. The flags go through, so the backing file system decides on
    // RENAME_NOREPLACE.
    return Result(::renameat2(AT_FDCWD, Backing(from).c_str(), AT_FDCWD, Backing(to).c_str(), flags));
}

int Chown(const char* path, uid_t owner, gid_t group, fuse_file_info*)
{
    return Result(::lchown(Backing(path).c_str(), owner, group));
}

int Truncate(const char* path, off_t length, fuse_file_info* file)
{
    return Result(file ? ::ftruncate(int(file->fh), length) : ::truncate(Backing(path).c_str(), length));
}

int UTimeNs(const char* path, const timespec times[2], fuse_file_info*)
{
    // Sets the times of a link itself, in line with the lstat in GetAttr.
    return Result(::utimensat(AT_FDCWD, Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, size_t size)
{
    // readlink writes no terminator, so one byte is held back for it; a longer target is cut.
    const ssize_t n = ::readlink(Backing(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT [--fold-case] [--cycle NAME]\n", argv[0]);
        return 64;
    }
    g_backing = argv[1];
    // Options follow the two folders. An unknown one, or --cycle with no name after it, is passed
    // over without a message.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fold-case") == 0)
            g_foldCase = true;
        else if (std::strcmp(argv[i], "--cycle") == 0 && i + 1 < argc)
            g_cycle = argv[++i];
    }
    fuse_operations operations {};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.create = Create;
    operations.read = Read;
    operations.write = Write;
    operations.release = Release;
    operations.fsync = FSync;
    operations.unlink = Unlink;
    operations.rmdir = RmDir;
    operations.mkdir = MkDir;
    operations.link = Link;
    operations.symlink = SymLink;
    operations.rename = Rename;
    operations.chmod = Chmod;
    operations.chown = Chown;
    operations.truncate = Truncate;
    operations.utimens = UTimeNs;
    operations.readlink = ReadLink;
    operations.access = Access;
    operations.statfs = StatFs;
    // -f keeps the process in the foreground until the unmount, and -s handles one request at a
    // time, so the handlers need no locks. allow_other admits users other than the one who
    // mounted; for a mounter who is not root, FUSE requires user_allow_other in its configuration.
    std::vector<char*> args{argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"),
                            const_cast<char*>("-o"), const_cast<char*>("allow_other")};
    return fuse_main(int(args.size()), args.data(), &operations, nullptr);
}
