// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "reopened_folder.h"

#include <algorithm>

namespace kcheck {

std::string ReopenedFolder::WayFromLast(std::string_view path, std::size_t rootLength) const
{
    if (!folder_ || rootLength != rootLength_ || path.size() < rootLength ||
        path.substr(0, rootLength) != std::string_view(path_).substr(0, rootLength))
        return {};
    // Below the last slash the two paths share, one ".." for each name of the last folder's path.
    std::size_t common = rootLength;
    for (std::size_t i = rootLength; i < std::min(path.size(), path_.size()) && path[i] == path_[i]; ++i)
        if (path[i] == '/')
            common = i + 1;
    std::string way;
    for (std::size_t i = common; i < path_.size(); ++i)
        if (path_[i] == '/')
            way += "../";
    way.append(path.substr(common));
    return way.size() < path.size() ? way : std::string();
}

ReopenedFolder::Opened ReopenedFolder::Open(std::string_view path, std::size_t rootLength, const FolderIdentity& identity)
{
    if (folder_ && path == path_)
        return folder_;
    const auto reach = [&](const std::string& way, const platform::Folder* from) {
        auto folder = std::make_shared<platform::Folder>();
        const platform::Status opened = folder->OpenLong(way, from);
        return opened ? Identified(std::move(folder), identity) : FolderResult(opened.Failure());
    };
    // The way from the last folder may lead elsewhere where a folder on it moved; the whole path is tried then.
    const std::string way = WayFromLast(path, rootLength);
    FolderResult found = way.empty() ? FolderResult(platform::SystemError{ENOENT}) : reach(way, folder_.get());
    if (!found)
        found = reach(std::string(path), nullptr);
    if (!found)
        return found.Failure();
    folder_ = *found;
    path_ = path;
    rootLength_ = rootLength;
    return folder_;
}

}  // namespace kcheck
