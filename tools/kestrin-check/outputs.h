// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Where the repaired copies of one run go, and what they must never touch:
// the output folder and the folders below it, each opened once by its
// descriptor and never through a link; the identity (device and inode) of
// every input of the run and of every copy it wrote; the names already taken
// by its copies. One object per run, owned by whoever runs it and shared by
// everything that repairs in it; every member may be called from several
// threads at once.
#pragma once

#include "failure.h"
#include "folder.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace kcheck {

class Outputs {
public:
    // root: the output folder as given; it and the folders below it are
    // made when the first copy needs them.
    explicit Outputs(std::string root);
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // Notes an input of the run.
    void AddInput(const struct stat& info);
    bool IsInput(const struct stat& info) const;
    // Notes a copy the run wrote; a run never replaces one, by any name (a
    // folder that folds case leads two names to one file).
    void AddWritten(const struct stat& info);
    bool IsWritten(const struct stat& info) const;

    // Where the copy at relative (below the output folder) goes.
    struct Place {
        std::shared_ptr<const platform::Folder> folder;
        std::string folderShown;  // the folder's path, as reports give it
        std::string name;         // the copy's name in it
        std::string shown;        // the copy's path, as reports give it
    };
    // Opens (or makes) the copy's folder and reserves its name for one input,
    // so that no other input of the run writes there.
    Result<Place> Reserve(std::string_view relative);
    // Frees a name whose copy was not written.
    void Release(const Place& place);

    // From now on no copy takes its name: the run's report is lost.
    void StopNaming() { naming_ = false; }
    bool Naming() const { return naming_; }

    // Removes the folders this run made and left empty, deepest first; each
    // that could not be removed, as its path and the errno.
    std::vector<std::pair<std::string, int>> RemoveEmptyFolders();

private:
    using Identity = std::pair<dev_t, ino_t>;
    // A folder this run made: its parent, below the root or (for the root and
    // the folders above it) by path, and its name there.
    struct Made {
        bool belowRoot;
        std::string parent;
        std::string name;
        std::string shown;
    };

    using HeldFolder = std::shared_ptr<const platform::Folder>;
    Result<HeldFolder> FolderAt(const std::string& relative, bool create);
    platform::Status OpenRoot(const std::string& path, platform::Folder& folder);
    std::string Shown(const std::string& relative) const;

    std::string root_;      // as given, for the reports
    std::string rootPath_;  // without trailing slashes, for the system
    mutable std::mutex mutex_;
    std::set<Identity> inputs_;
    std::set<Identity> written_;
    std::set<std::tuple<dev_t, ino_t, std::string>> reserved_;  // folder and name
    // Folders opened, by their path below the root; the first few dozen stay
    // open, so that a tree of many folders does not use up the descriptors.
    std::map<std::string, std::shared_ptr<const platform::Folder>> folders_;
    std::vector<Made> made_;  // in the order made
    std::atomic<bool> naming_{true};
};

}  // namespace kcheck
