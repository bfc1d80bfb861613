// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "path.h"

#include <cstring>

std::size_t NameAt(std::string_view path)
{
    // memrchr reads a word at a time; a check asks it of every path.
    const auto* slash = static_cast<const char*>(::memrchr(path.data(), '/', path.size()));
    return slash == nullptr ? 0 : std::size_t(slash - path.data()) + 1;
}

std::string NameOfPath(std::string_view path) { return std::string(path.substr(NameAt(path))); }

std::string_view FolderPartOf(std::string_view path)
{
    const std::size_t at = NameAt(path);
    return at == 0 ? std::string_view() : path.substr(0, at - 1);
}

std::string FolderOfPath(std::string_view path)
{
    const std::size_t at = NameAt(path);
    if (at == 0)
        return ".";
    return at == 1 ? "/" : std::string(path.substr(0, at - 1));
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}
