// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The serial floor of a check: the plain C loop that walks a tree with
// opendir and readdir, opens each file whose name ends in .xdf, reads its
// first 36 bytes, closes it and prints the line kestrin-check prints for it
// (path, token, verdict). Nothing is sorted, nothing runs in parallel.
#include "ipl_header.h"
#include "verdict_texts.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace {

char g_path[PATH_MAX];

bool IsXdf(const char* name, std::size_t length)
{
    return length >= 4 && strcasecmp(name + length - 4, ".xdf") == 0;
}

void Check(std::size_t length)
{
    const int fd = open(g_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    BYTE header[HEADER_SIZE];
    const ssize_t got = read(fd, header, sizeof header);
    close(fd);
    const IplVerdict verdict = DecideIpl(std::span<const BYTE>(header, got > 0 ? std::size_t(got) : 0));
    fwrite_unlocked(g_path, 1, length, stdout);
    putc_unlocked('\t', stdout);
    fputs_unlocked(DescribeVerdict(verdict).token.data(), stdout);
    putc_unlocked('\t', stdout);
    fputs_unlocked(VerdictTextsOf(verdict).line, stdout);
    putc_unlocked('\n', stdout);
}

void Walk(std::size_t length)
{
    DIR* folder = opendir(g_path);
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const std::size_t nameLength = std::strlen(name);
        if (length + 1 + nameLength >= sizeof g_path)
            continue;
        g_path[length] = '/';
        std::memcpy(g_path + length + 1, name, nameLength + 1);
        if (entry->d_type == DT_DIR)
            Walk(length + 1 + nameLength);
        else if (entry->d_type == DT_REG && IsXdf(name, nameLength))
            Check(length + 1 + nameLength);
    }
    closedir(folder);
    g_path[length] = '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strlen(argv[1]) >= sizeof g_path) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 64;
    }
    std::strcpy(g_path, argv[1]);
    Walk(std::strlen(g_path));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
