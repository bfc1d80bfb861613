// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "path_list.h"

#include "descriptor_stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace kcheck {

platform::Status ReadPathListFile(const std::string& file, char separator, std::vector<std::string>& paths)
{
    // Without waiting in open for a FIFO's writer: the reads wait, and a stop signal ends them.
    const int fd = file == "-" ? 0 : ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return platform::SystemError{errno};
    std::array<char, 64 * 1024> buffer;
    std::string path;  // the name being read, which may go on in the next read
    int failed = 0;
    for (std::size_t got = 0; (failed = platform::ReadSome(fd, buffer, got)) == 0 && got > 0;) {
        for (std::string_view rest(buffer.data(), got); !rest.empty();) {
            const std::size_t end = std::min(rest.find(separator), rest.size());
            path.append(rest.substr(0, end));
            if (end < rest.size() && !path.empty())
                paths.push_back(std::exchange(path, {}));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    if (fd != 0)
        ::close(fd);
    if (!path.empty() && failed == 0)
        paths.push_back(std::move(path));
    if (failed != 0)
        return platform::SystemError{failed};
    return {};
}

}  // namespace kcheck
