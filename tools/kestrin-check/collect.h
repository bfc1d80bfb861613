// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Which files a run looks at: the paths given and, with -r, the images found
// below the folders among them, handed out in the order of the report, a
// folder's files together, while the search goes on.
#pragma once

#include "failure.h"
#include "folder.h"
#include "listing.h"
#include "options.h"
#include "path.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A folder without folders found by the search, whose files are listed by
// the thread that checks them (LeafLister), so that the search only steps
// over it. Only a folder of a file system that counts folders in its links
// is known to have none without listing it.
struct LeafFolder {
    FolderIdentity identity;
    std::size_t weight = 1;  // the files it may hold, as its size suggests, for the bounds of memory
};

// Paths that follow one another in the order of the report, handed out as
// one: a path given, files found one after the other in one folder, which
// share all but their names, or every path of a leaf folder. Handing out a
// folder's files together keeps the search's work per file to appending its
// name, or to nothing.
struct Found {
    Entry first;  // of a leaf: its own path, and the folder it lies in
    std::string moreNames;          // of the files after the first, each ended by a NUL
    std::vector<bool> moreRegular;  // of each of them, as listedRegular
    std::optional<LeafFolder> leaf;

    // The paths known: a leaf's are counted once it is listed.
    std::size_t Count() const { return leaf ? 0 : 1 + moreRegular.size(); }
    // The paths as they count for the bounds of memory, a leaf's as they may be.
    std::size_t Weight() const { return leaf ? leaf->weight : Count(); }
    // What the paths hold of memory, with the path each of them will have.
    std::size_t Bytes() const;
    void Add(std::string_view name, bool regular);
    // Gives the paths in order while visit returns true, each as an entry
    // that holds until the next; not of a leaf, whose paths its lister gives.
    template <typename Visit>
    void ForEach(Visit visit) const;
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
    // Files of one folder handed out together at most, with a single path given.
    static constexpr std::size_t MOST_FOUND = 64;

    Collector(const std::vector<std::string>& paths, const CheckOptions& options);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Lets up to threads threads list folders ahead of the search, each with
    // a descriptor table of its own. With a single path given, the search
    // then leaves leaf folders to the threads that check (Found::leaf).
    void ListAheadIn(unsigned threads);
    // The next paths in order; false once every path was given.
    bool Next(Found& found);

private:
    class Search;
    struct Arg {
        const std::string* path;
        std::size_t index;  // on the command line: of two equal paths, the first given wins
    };

    bool FindNext(Found& found);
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

template <typename Visit>
void Found::ForEach(Visit visit) const
{
    if (!visit(first))
        return;
    // One entry for the files after the first: only its name and kind change.
    const std::size_t nameAt = NameAt(first.path);
    Entry entry;
    entry.path.assign(first.path, 0, nameAt);
    entry.relativeAt = first.relativeAt;
    entry.folder = first.folder;
    entry.listedIn = first.listedIn;
    std::size_t at = 0;
    for (const bool regular : moreRegular) {
        const std::string_view name(moreNames.data() + at);
        at += name.size() + 1;
        entry.path.resize(nameAt);
        entry.path.append(name);
        entry.listedRegular = regular;
        if (!visit(std::as_const(entry)))
            return;
    }
}

}  // namespace kcheck
