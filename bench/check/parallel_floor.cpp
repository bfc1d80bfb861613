// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The parallel floor of a check: THREADS threads take folders from one shared
// queue, list each with getdents64, queue the folders below it, and for each
// file whose name ends in .xdf open it in its folder, read its first 36 bytes,
// close it and print the line kestrin-check prints for it. Each thread has a
// descriptor table of its own (unshare(CLONE_FILES)), so opens and closes do
// not meet at one lock. Folders and lines come in no fixed order; each
// thread writes whole lines in blocks of its own, one block at a time.
#include "ipl_header.h"
#include "verdict_texts.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <string>
#include <strings.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A linux_dirent64 record as getdents64 lays it out.
constexpr std::size_t DIRENT_LENGTH = 16;  // unsigned short: the record's length
constexpr std::size_t DIRENT_TYPE = 18;    // unsigned char: DT_*
constexpr std::size_t DIRENT_NAME = 19;    // the name, ending in NUL

class FolderQueue {
public:
    explicit FolderQueue(std::string root) { m_folders.push_back(std::move(root)); }

    // The next folder to list, or false once every folder is listed.
    bool Take(std::string& folder)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_folders.empty() || m_nListing == 0; });
        if (m_folders.empty())
            return false;
        folder = std::move(m_folders.front());
        m_folders.pop_front();
        ++m_nListing;
        return true;
    }

    void Done(std::vector<std::string>& found)
    {
        {
            std::lock_guard lock(m_mutex);
            for (std::string& folder : found)
                m_folders.push_back(std::move(folder));
            --m_nListing;
        }
        found.clear();
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_folders;
    int m_nListing = 0;  // folders taken and not yet listed
};

bool IsXdf(const char* name, std::size_t length)
{
    return length >= 4 && strcasecmp(name + length - 4, ".xdf") == 0;
}

// A write to a pipe of more than PIPE_BUF bytes may interleave with another
// thread's, so the blocks go out one at a time.
std::mutex g_output;

class Lines {
public:
    ~Lines() { Flush(); }
    void Add(const std::string& folder, const char* name, std::size_t nameLength, IplVerdict verdict)
    {
        m_text += folder;
        m_text += '/';
        m_text.append(name, nameLength);
        m_text += '\t';
        m_text += DescribeVerdict(verdict).token;
        m_text += '\t';
        m_text += VerdictTextsOf(verdict).line;
        m_text += '\n';
        if (m_text.size() >= 1 << 16)
            Flush();
    }
    void Flush()
    {
        std::lock_guard lock(g_output);
        std::size_t done = 0;
        while (done < m_text.size()) {
            const ssize_t wrote = write(STDOUT_FILENO, m_text.data() + done, m_text.size() - done);
            if (wrote <= 0)
                break;
            done += std::size_t(wrote);
        }
        m_text.clear();
    }

private:
    std::string m_text;
};

void List(const std::string& folder, std::vector<std::string>& found, Lines& lines)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) static thread_local char buffer[256 * 1024];
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const char* entry = buffer + at;
            unsigned short length;
            std::memcpy(&length, entry + DIRENT_LENGTH, sizeof length);
            at += length;
            const unsigned char type = static_cast<unsigned char>(entry[DIRENT_TYPE]);
            const char* name = entry + DIRENT_NAME;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const std::size_t nameLength = std::strlen(name);
            if (type == DT_DIR) {
                found.push_back(folder + '/' + name);
            } else if (type == DT_REG && IsXdf(name, nameLength)) {
                const int image = openat(fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                if (image < 0)
                    continue;
                BYTE header[HEADER_SIZE];
                const ssize_t read = pread(image, header, sizeof header, 0);
                close(image);
                lines.Add(folder, name, nameLength,
                          DecideIpl(std::span<const BYTE>(header, read > 0 ? std::size_t(read) : 0)));
            }
        }
    }
    close(fd);
}

void Work(FolderQueue& queue)
{
    unshare(CLONE_FILES);
    Lines lines;
    std::vector<std::string> found;
    std::string folder;
    while (queue.Take(folder)) {
        List(folder, found, lines);
        queue.Done(found);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned threads = 0;
    if (argc != 3 || std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), threads).ec != std::errc{} ||
        threads == 0) {
        std::fprintf(stderr, "usage: %s THREADS FOLDER\n", argv[0]);
        return 64;
    }
    FolderQueue queue(argv[2]);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back(Work, std::ref(queue));
    for (std::thread& worker : workers)
        worker.join();
    return 0;
}
