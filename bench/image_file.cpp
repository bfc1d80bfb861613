// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "image_file.h"

#include "ipl_header.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

bool WriteImage(const std::string& path, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A pattern rather than zeros, so that no file system can store the image sparsely.
    std::vector<BYTE> chunk(std::size_t(1) << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = BYTE(i * 131 + 7);
    const IplHeader header = RestoredHeader(IPL_V1_OK);
    std::copy(header.begin(), header.end(), chunk.begin());
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        const std::size_t count = std::min(chunk.size(), size - done);
        ok = ::write(fd, chunk.data(), count) == ssize_t(count);
        done += count;
    }
    // On disk before anything is timed, so that no write-back runs under a figure.
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace bench
