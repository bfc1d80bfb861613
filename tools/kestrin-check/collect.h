// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Which files a run looks at: the paths given and, with -r, the images found
// below the folders among them, handed out one by one in the order of the
// report while the search goes on.
#pragma once

#include "failure.h"
#include "folder.h"
#include "listing.h"
#include "options.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kcheck {

class ListAhead;

// One path of the run: a file to check, or a path that gets only its failure.
struct Entry {
    std::string path;            // the file system's bytes, as given or as found
    std::size_t relativeAt = 0;  // where the part of path that names its repaired copy begins
    std::optional<Failure> failure;
    // Found by the search: the folder it lies in, held open so that it is
    // opened by its name there, however long its path. Null for a path given.
    std::shared_ptr<const platform::Folder> folder;
    // Found by the search: the folder it was listed in, so that a thread
    // that opens the folder again by its path knows it is the same one.
    std::optional<FolderIdentity> listedIn;
    bool listedRegular = false;  // the folder's listing says a regular file, not a link
};

// The files named by paths, searching folders when recursive, sorted by path
// and each once. Folders are searched without following links to folders,
// so a link loop ends, and a folder that is one of those above it (a share
// may show a link so) is reported once as a cycle and not searched again;
// links to files count as the files they name. A folder
// below the one given that is the folder of the repaired copies is left out.
// Memory and descriptors do not grow with the depth of a folder.
class Collector {
public:
    Collector(const std::vector<std::string>& paths, const CheckOptions& options);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Lets up to threads threads list folders ahead of the search, each with
    // a descriptor table of its own.
    void ListAheadIn(unsigned threads);
    // The next path in order; false once every path was given.
    bool Next(Entry& entry);

private:
    class Search;
    struct Arg {
        const std::string* path;
        std::size_t index;  // on the command line: of two equal paths, the first given wins
    };

    bool FindNext(Entry& entry);
    bool StartsBefore(const Arg& arg, const Search& search) const;
    void PushSearch(std::unique_ptr<Search> search);
    std::unique_ptr<Search> PopSearch();

    CheckOptions options_;
    std::unique_ptr<ListAhead> listAhead_;  // outlives the searches that ask it
    std::vector<Arg> args_;  // sorted, not yet started
    std::size_t nextArg_ = 0;
    std::vector<std::unique_ptr<Search>> searches_;  // started, a heap by their next path
    std::unique_ptr<char[]> buffer_;                   // for reading listings, shared by every search
    std::optional<FolderIdentity> outputFolder_;  // left out of every search, where it exists
    std::string last_;                                 // the path given last, so that none is given twice
    bool any_ = false;
};

}  // namespace kcheck
