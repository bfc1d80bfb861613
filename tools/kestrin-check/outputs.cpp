// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "outputs.h"

#include "file_calls.h"

#include <cerrno>
#include <fcntl.h>

namespace kcheck {

namespace {

constexpr std::size_t OPEN_FOLDERS = 64;

}  // namespace

Outputs::Outputs(std::string root) : root_(std::move(root)), rootPath_(root_)
{
    while (rootPath_.size() > 1 && rootPath_.back() == '/')
        rootPath_.pop_back();
}

void Outputs::AddInput(const struct stat& info)
{
    const std::lock_guard lock(mutex_);
    inputs_.insert({info.st_dev, info.st_ino});
}

bool Outputs::IsInput(const struct stat& info) const
{
    const std::lock_guard lock(mutex_);
    return inputs_.contains({info.st_dev, info.st_ino});
}

void Outputs::AddWritten(const struct stat& info)
{
    const std::lock_guard lock(mutex_);
    written_.insert({info.st_dev, info.st_ino});
}

bool Outputs::IsWritten(const struct stat& info) const
{
    const std::lock_guard lock(mutex_);
    return written_.contains({info.st_dev, info.st_ino});
}

std::string Outputs::Shown(const std::string& relative) const
{
    return relative.empty() ? root_ : JoinPath(root_, relative);
}

std::optional<Failure> Outputs::Reserve(std::string_view relative, Place& place)
{
    const std::string path(relative);
    const std::string folder = std::string(FolderPartOf(path));
    place.name = NameOfPath(path);
    place.shown = Shown(path);
    place.folderShown = Shown(folder);
    const std::lock_guard lock(mutex_);
    if (std::optional<Failure> failure = FolderAt(folder, true, place.folder))
        return failure;
    struct stat info {};
    if (const int error = place.folder->Stat(info); error != 0)
        return Failure{FailureKind::OutputFolder, error, place.folderShown};
    if (!reserved_.insert({info.st_dev, info.st_ino, place.name}).second)
        return Failure{FailureKind::OutputTaken, 0, place.shown};
    return {};
}

void Outputs::Release(const Place& place)
{
    struct stat info {};
    if (!place.folder || place.folder->Stat(info) != 0)
        return;
    const std::lock_guard lock(mutex_);
    reserved_.erase({info.st_dev, info.st_ino, place.name});
}

// The caller holds the lock.
std::optional<Failure> Outputs::FolderAt(const std::string& relative, bool create,
                                          std::shared_ptr<const platform::Folder>& folder)
{
    if (const auto known = folders_.find(relative); known != folders_.end()) {
        folder = known->second;
        return {};
    }
    auto opened = std::make_shared<platform::Folder>();
    if (relative.empty()) {
        if (const int error = create ? OpenRoot(rootPath_, *opened) : opened->Open(rootPath_.c_str());
            error != 0)
            return Failure{FailureKind::OutputFolder, error, root_};
    } else {
        std::shared_ptr<const platform::Folder> parent;
        if (std::optional<Failure> failure = FolderAt(std::string(FolderPartOf(relative)), create, parent))
            return failure;
        const std::string name = NameOfPath(relative);
        bool made = false;
        if (const int error = opened->OpenChild(*parent, name.c_str(), create, &made); error != 0) {
            struct stat info {};
            if ((error == ENOTDIR || error == ELOOP) && parent->StatAt(name.c_str(), info) == 0 && S_ISLNK(info.st_mode))
                return Failure{FailureKind::OutputFolderLink, 0, Shown(relative)};
            return Failure{FailureKind::OutputFolder, error, Shown(relative)};
        }
        if (made)
            made_.push_back({true, std::string(FolderPartOf(relative)), name, Shown(relative)});
    }
    if (folders_.size() >= OPEN_FOLDERS)
        std::erase_if(folders_, [](const auto& entry) { return !entry.first.empty(); });
    folders_.emplace(relative, opened);
    folder = std::move(opened);
    return {};
}

// The output folder as given, following links in it as any path does; the
// folders missing on the way are made.
int Outputs::OpenRoot(const std::string& path, platform::Folder& folder)
{
    const int error = folder.Open(path.c_str());
    const std::string parentPath = FolderOfPath(path);
    const std::string name = NameOfPath(path);
    if (error != ENOENT || name.empty() || name == "." || name == ".." || parentPath == path)
        return error;
    platform::Folder parent;
    if (const int parentError = OpenRoot(parentPath, parent); parentError != 0)
        return parentError;
    bool made = false;
    const int childError = folder.OpenChild(parent, name.c_str(), true, &made);
    if (made)
        made_.push_back({false, parentPath, name, path});
    return childError;
}

std::vector<std::pair<std::string, int>> Outputs::RemoveEmptyFolders()
{
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, int>> failures;
    folders_.clear();
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        std::shared_ptr<const platform::Folder> parent;
        if (made->belowRoot) {
            if (FolderAt(made->parent, false, parent))
                continue;  // gone already, or never there
        } else {
            auto opened = std::make_shared<platform::Folder>();
            if (opened->Open(made->parent.c_str()) != 0)
                continue;
            parent = std::move(opened);
        }
        const int error = parent->RemoveEmpty(made->name.c_str());
        if (error != 0 && error != ENOTEMPTY && error != ENOENT)
            failures.emplace_back(made->shown, error);
    }
    made_.clear();
    folders_.clear();
    return failures;
}

}  // namespace kcheck
