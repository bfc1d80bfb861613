// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Writes COUNT images of a 2HD disk (1,261,568 bytes) into nested folders
// below FOLDER, a hundred to a folder (FOLDER/dTT/dMM/imageNNNNNNN.xdf),
// with the four headers a repair accepts in turn. The body is pseudo-random
// bytes, or with --sparse a hole: the file has its full length but takes a
// single block, for trees larger than the disk.
#include "ipl_header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--sparse") != 0)) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT [--sparse]\n", argv[0]);
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    const long count = std::atol(argv[2]);
    const bool sparse = argc == 4;
    constexpr std::size_t IMAGE_SIZE = 1232 * 1024;
    std::mt19937_64 random(5);
    std::vector<BYTE> image(sparse ? HEADER_SIZE : IMAGE_SIZE);
    std::string made;
    for (long i = 0; i < count; ++i) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "d%02ld/d%02ld", i / 10000, i / 100 % 100);
        if (made != sub) {
            std::filesystem::create_directories(folder / sub);
            made = sub;
        }
        for (std::size_t at = HEADER_SIZE; at + 8 <= image.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(&image[at], &word, 8);
        }
        std::copy(g_iplHeader.begin(), g_iplHeader.end(), image.begin());
        image[VERSION_DIGIT_OFFSET] = BYTE(i % 2 ? '2' : '1');
        if (i % 4 >= 2)
            image[29] ^= 0x01;  // sectors per FAT: altered
        char name[64];
        std::snprintf(name, sizeof name, "%s/image%07ld.xdf", sub, i);
        const std::string path = (folder / name).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, image.data(), image.size()) == ssize_t(image.size()) &&
                             (!sparse || ::ftruncate(fd, off_t(IMAGE_SIZE)) == 0);
        if (fd < 0 || ::close(fd) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
