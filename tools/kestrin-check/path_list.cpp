// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "path_list.h"

#include "messages.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace kcheck {

bool ReadPathList(std::istream& list, char separator, std::vector<std::string>& paths)
{
    for (std::string path; std::getline(list, path, separator);)
        if (!path.empty())
            paths.push_back(std::move(path));
    return !list.bad();
}

bool ReadPathListFile(const std::string& file, char separator, std::vector<std::string>& paths, std::string& error)
{
    errno = 0;
    std::ifstream named;
    if (file != "-") {
        named.open(file, std::ios::binary);
        if (!named.is_open()) {
            error = errno != 0 ? Reason(errno) : Tr("cannot open");
            return false;
        }
    }
    std::istream& list = file == "-" ? std::cin : named;
    errno = 0;
    if (ReadPathList(list, separator, paths))
        return true;
    error = errno != 0 ? Reason(errno) : Tr("read error");
    return false;
}

}  // namespace kcheck
