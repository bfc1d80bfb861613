// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "outputs.h"

#include "file_calls.h"

#include <cerrno>
#include <fcntl.h>

namespace kcheck {

namespace {

// Turns a copy's relative path into an open folder and a reserved name, and remembers files by
// device and inode. Reserve gets the folder from FolderAt, which opens one level at a time below
// its parent and ends at OpenRoot for the output folder itself. Both note the folders they make in
// made_, which RemoveEmptyFolders later walks backwards. One mutex guards the sets, the open
// folders and that list.
constexpr std::size_t OPEN_FOLDERS = 64;

}  // namespace

Outputs::Outputs(std::string root) : root_(std::move(root)), rootPath_(root_)
{
    // "out//" becomes "out", while "/" keeps its only slash and so still names the root directory.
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

Result<Outputs::Place> Outputs::Reserve(std::string_view relative)
{
    const std::string path(relative);
    const std::string folder = std::string(FolderPartOf(path));
    Place place;
    place.name = NameOfPath(path);
    place.shown = Shown(path);
    place.folderShown = Shown(folder);
    const std::lock_guard lock(mutex_);
    // The lock is held from here to the end, since FolderAt reads and changes folders_ and made_.
    Result<HeldFolder> held = FolderAt(folder, true);
    if (!held)
        return held.Failure();
    place.folder = std::move(*held);
    const auto info = place.folder->Stat();
    if (!info)
        return Failure{FailureKind::OutputFolder, info.Failure().error, place.folderShown};
    // The key is the folder's identity, not its path, so two paths that lead to one folder cannot
    // both reserve the same name in it.
    if (!reserved_.insert({info->st_dev, info->st_ino, place.name}).second)
        return Failure{FailureKind::OutputTaken, 0, place.shown};
    return place;
}

void Outputs::Release(const Place& place)
{
    // If this fails there is no key to look up, and the name stays reserved.
    const auto info = place.folder->Stat();
    if (!info)
        return;
    const std::lock_guard lock(mutex_);
    reserved_.erase({info->st_dev, info->st_ino, place.name});
}

// The caller holds the lock.
Result<Outputs::HeldFolder> Outputs::FolderAt(const std::string& relative, bool create)
{
    if (const auto known = folders_.find(relative); known != folders_.end())
        return known->second;
    auto opened = std::make_shared<platform::Folder>();
    if (relative.empty()) {
        if (const platform::Status root = create ? OpenRoot(rootPath_, *opened) : opened->Open(rootPath_.c_str()); !root)
            return Failure{FailureKind::OutputFolder, root.Failure().error, root_};
    } else {
        // For "a/b" this opens "a", which first opens "", the root; each level is entered from its
        // parent's descriptor.
        Result<HeldFolder> parent = FolderAt(std::string(FolderPartOf(relative)), create);
        if (!parent)
            return parent;
        const std::string name = NameOfPath(relative);
        bool made = false;
        if (const platform::Status child = opened->OpenChild(**parent, name.c_str(), create, &made); !child) {
            const int error = child.Failure().error;
            const auto there = (*parent)->StatAt(name.c_str());
            // A link and a plain file in the folder's place can give the same errno, so the
            // entry's own type decides which failure is reported.
            if ((error == ENOTDIR || error == ELOOP) && there && S_ISLNK(there->st_mode))
                return Failure{FailureKind::OutputFolderLink, 0, Shown(relative)};
            return Failure{FailureKind::OutputFolder, error, Shown(relative)};
        }
        if (made)
            made_.push_back({true, std::string(FolderPartOf(relative)), name, Shown(relative)});
    }
    // At 64 entries all but the root are dropped, and the map goes on with two. A dropped folder
    // stays open while a Place or a caller still shares it.
    if (folders_.size() >= OPEN_FOLDERS)
        std::erase_if(folders_, [](const auto& entry) { return !entry.first.empty(); });
    folders_.emplace(relative, opened);
    return HeldFolder(std::move(opened));
}

// The output folder as given, following links in it as any path does; the
// folders missing on the way are made.
platform::Status Outputs::OpenRoot(const std::string& path, platform::Folder& folder)
{
    const platform::Status opened = folder.Open(path.c_str());
    const std::string parentPath = FolderOfPath(path);
    const std::string name = NameOfPath(path);
    // Only a missing folder is made, and the recursion climbs until a parent opens or the path has
    // no further parent or usable last name.
    if (opened || opened.Failure().error != ENOENT || name.empty() || name == "." || name == ".." || parentPath == path)
        return opened;
    platform::Folder parent;
    if (const platform::Status above = OpenRoot(parentPath, parent); !above)
        return above;
    bool made = false;
    const platform::Status child = folder.OpenChild(parent, name.c_str(), true, &made);
    if (made)
        made_.push_back({false, parentPath, name, path});
    return child;
}

std::vector<std::pair<std::string, int>> Outputs::RemoveEmptyFolders()
{
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, int>> failures;
    // Forgetting the open folders makes each parent be looked up afresh by its path.
    folders_.clear();
    // A parent is noted before its child, so going backwards removes "a/b" before "a", which would
    // otherwise not be empty.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        HeldFolder parent;
        if (made->belowRoot) {
            // Without create, a parent that has vanished is not made again just to be cleaned.
            Result<HeldFolder> below = FolderAt(made->parent, false);
            if (!below)
                continue;  // gone already, or never there
            parent = std::move(*below);
        } else {
            auto opened = std::make_shared<platform::Folder>();
            if (!opened->Open(made->parent.c_str()))
                continue;
            parent = std::move(opened);
        }
        const platform::Status removed = parent->RemoveEmpty(made->name.c_str());
        const int error = removed ? 0 : removed.Failure().error;
        // A folder still holding something, or already gone, is no failure.
        if (error != 0 && error != ENOTEMPTY && error != ENOENT)
            failures.emplace_back(made->shown, error);
    }
    made_.clear();
    folders_.clear();
    return failures;
}

}  // namespace kcheck
