// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Writes COUNT images of a 2HD disk in each container into FOLDER/raw (.xdf),
// FOLDER/dim (.dim) and FOLDER/d88 (.d88): the same four headers a repair
// accepts in turn, each at its container's boot sector. Of each image the
// first 32 KiB (the headers, track 0 and more) are written and the rest is
// left as a hole at the disk's length: a check reads none of it.
#include "container_cases.h"
#include "disk_images.h"
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t WRITTEN = 32 * 1024;

struct Kind {
    const char* folder;
    const char* extension;
    std::vector<BYTE> image;
    std::size_t bootOffset;
};

bool WriteHead(const std::string& path, const std::vector<BYTE>& image)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::size_t head = std::min(WRITTEN, image.size());
    const bool ok = ::write(fd, image.data(), head) == ssize_t(head) && ::ftruncate(fd, off_t(image.size())) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT\n", argv[0]);
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    const int count = std::atoi(argv[2]);
    const std::vector<BYTE> boot = cases::Header('1');
    std::vector<int> tracks(154);
    for (int i = 0; i < 154; ++i)
        tracks[std::size_t(i)] = i;
    testutil::D88Disk d88;
    d88.tracks = testutil::D88Tracks(77, 8, 3, boot);
    std::vector<Kind> kinds{
        {"raw", ".xdf", testutil::Image('1', 1232 * 1024), 0},
        {"dim", ".dim", testutil::DimImage({0x00, 8 * 1024, tracks, boot, 4}), testutil::DIM_HEADER},
        {"d88", ".d88", testutil::BuildD88(d88).bytes, testutil::D88_FULL_TABLE + testutil::D88_SECTOR_HEADER},
    };
    for (Kind& kind : kinds) {
        std::filesystem::create_directories(folder / kind.folder);
        for (int i = 0; i < count; ++i) {
            std::vector<BYTE> header = cases::Header(i % 2 ? '2' : '1');
            if (i % 4 >= 2)
                header[29] ^= 0x01;  // sectors per FAT: altered
            std::copy(header.begin(), header.end(), kind.image.begin() + std::ptrdiff_t(kind.bootOffset));
            char name[32];
            std::snprintf(name, sizeof name, "image%05d%s", i, kind.extension);
            if (!WriteHead((folder / kind.folder / name).native(), kind.image)) {
                std::perror(name);
                return 1;
            }
        }
    }
    return 0;
}
