// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "collect.h"

#include "list_ahead.h"

#include <algorithm>
#include <filesystem>

namespace kcheck {

namespace {

// A leaf folder is left to the thread that checks its files only up to this
// size of its listing, so that the lines of one claim stay small; a larger
// one is handed out in runs of files. A name takes some 16 to 64 bytes of it.
constexpr off_t LEAF_MOST_BYTES = 64 * 1024;
constexpr off_t LEAF_BYTES_PER_FILE = 64;
// What a leaf's paths are reckoned to hold beyond the folder's path.
constexpr std::size_t LEAF_NAME_BYTES = 32;

Found FailedPath(std::string path, Failure failure)
{
    Found found;
    found.first.path = std::move(path);
    found.first.failure = std::move(failure);
    return found;
}

FolderResult Held(std::shared_ptr<platform::Folder> folder, const platform::Status& opened)
{
    if (!opened)
        return opened.Failure();
    return folder;
}

FolderResult OpenFolder(const char* path)
{
    auto folder = std::make_shared<platform::Folder>();
    const platform::Status opened = folder->Open(path);
    return Held(std::move(folder), opened);
}

FolderResult OpenFolderAbove(const platform::Folder& child, int levels)
{
    auto folder = std::make_shared<platform::Folder>();
    const platform::Status opened = folder->OpenParent(child, levels);
    return Held(std::move(folder), opened);
}

// What stands in the folder, or why it cannot be seen.
platform::Result<struct stat, platform::SystemError> StatOf(const FolderResult& folder)
{
    if (!folder)
        return folder.Failure();
    return (*folder)->Stat();
}

}  // namespace

std::size_t Found::Bytes() const
{
    if (leaf)
        return leaf->weight * (first.path.size() + 1 + LEAF_NAME_BYTES);
    return first.path.size() + moreNames.size() + moreRegular.size() * NameAt(first.path);
}

void Found::Add(std::string_view name, bool regular)
{
    moreNames.append(name).push_back('\0');
    moreRegular.push_back(regular);
}

// The search below one folder given: depth first, each folder's names sorted
// as above, so that paths come out in the order of the report. It holds the
// listing of each folder on the way down (names only) and the descriptor of
// the folder being searched, never one for every level: on the way back up
// the parent is reached again through "..", checked against the identity it
// had, or else from the folder given, name by name. With threads that list
// ahead, it asks them for the next few folders in each folder it searches,
// and leaves the folders it knows have none to the threads that check.
// A folder's files go out together, up to mostFiles at once: a run hands out
// one file at first and twice as many each time after, so that a short run
// still spreads over the threads that check.
class Collector::Search {
public:
    Search(const std::string& root, std::size_t index, const CheckOptions& options, std::span<char> buffer,
           const std::optional<FolderIdentity>& outputFolder, ListAhead* ahead, std::size_t mostFiles,
           bool leaves);

    bool HasHead() const { return head_.has_value(); }
    const std::string& Head() const { return head_->first.path; }
    std::size_t Index() const { return index_; }
    // Hands out the next paths and finds the ones after them.
    void Next(Found& found);

private:
    // A listing asked of the threads that list ahead, given back if never
    // taken, or a leaf folder, which nobody lists ahead.
    struct Asked {
        Asked(ListAhead& ahead, std::shared_ptr<ListAhead::Job> job, std::uint32_t itemAt)
            : ahead(&ahead), job(std::move(job)), itemAt(itemAt) {}
        Asked(const LeafFolder& leaf, std::uint32_t itemAt) : ahead(nullptr), itemAt(itemAt), leaf(leaf) {}
        Asked(Asked&& other) noexcept = default;
        Asked& operator=(Asked&& other) noexcept
        {
            if (this != &other) {
                Release();
                ahead = other.ahead;
                job = std::move(other.job);
                itemAt = other.itemAt;
                leaf = other.leaf;
            }
            return *this;
        }
        ~Asked() { Release(); }
        void Release()
        {
            if (job)
                ahead->Drop(*job);
            job.reset();
        }
        ListAhead* ahead;
        std::shared_ptr<ListAhead::Job> job;
        std::uint32_t itemAt;
        std::optional<LeafFolder> leaf;
    };
    struct Level {
        Listing listing;
        std::size_t next = 0;
        std::size_t asked = 0;       // the items up to which its folders were asked for
        std::size_t pathLength = 0;  // of path_ down to this folder and its slash
        std::string name;            // in its parent
        std::uint32_t itemAt = 0;    // the name's place in the parent's names, for its Descend
        FolderIdentity identity;
        // Null while a folder below is searched, unless that folder is searched
        // without a descriptor of its own.
        std::shared_ptr<platform::Folder> folder;
        // Listed ahead and without folders: nothing below it is listed here,
        // so it is searched without being opened again, and its parent's
        // descriptor is kept for the way back up.
        bool withoutDescriptor = false;
        std::vector<std::unique_ptr<Level>> probed;  // listed, searched once siblings before them are out
        std::vector<Asked> listingsAsked;            // of folders after the next one, ahead of the search
    };
    // Folders asked for ahead in each folder at most.
    static constexpr std::size_t ASKED_AHEAD = 16;

    void Advance();
    void AskAhead(Level& level);
    std::optional<LeafFolder> LeafAt(const Level& level, std::string_view name) const;
    bool TakeAsked(Level& level, std::uint32_t itemAt, ListAhead::Listed& listed, std::optional<LeafFolder>& leaf);
    void Probe(Level& level, const ListedItem& item, std::string_view name);
    void Descend(Level& level, const ListedItem& item, std::string_view name);
    void Ascend();
    FolderResult ReachFromRoot() const;
    void Fail(std::string path, int error) { head_ = FailedPath(std::move(path), Failure{FailureKind::Search, error}); }

    const CheckOptions& options_;
    std::span<char> buffer_;
    const std::optional<FolderIdentity>& outputFolder_;
    ListAhead* ahead_;
    std::string root_;
    std::size_t index_;
    std::string path_;  // the folder being searched, with a slash at its end
    std::size_t relativeAt_;
    std::vector<std::unique_ptr<Level>> levels_;  // from the folder given down
    std::optional<Found> head_;
    std::size_t mostFiles_;
    std::size_t files_ = 1;  // handed out together next time
    // Where leaf folders are left to the threads that check: the folder
    // given's device, when its file system counts folders in links.
    std::optional<dev_t> leafDevice_;
};

Collector::Search::Search(const std::string& root, std::size_t index, const CheckOptions& options,
                          std::span<char> buffer, const std::optional<FolderIdentity>& outputFolder,
                          ListAhead* ahead, std::size_t mostFiles, bool leaves)
    : options_(options), buffer_(buffer), outputFolder_(outputFolder), ahead_(ahead), root_(root), index_(index),
      mostFiles_(mostFiles)
{
    path_ = root.back() == '/' ? root : root + '/';
    relativeAt_ = path_.size();
    FolderResult folder = OpenFolder(root.c_str());
    const auto info = StatOf(folder);
    if (!info) {
        Fail(root, info.Failure().error);
        return;
    }
    auto level = std::make_unique<Level>();
    level->pathLength = path_.size();
    level->identity = FolderIdentity{info->st_dev, info->st_ino};
    if (leaves && ahead_ && (*folder)->CountsFoldersInLinks())
        leafDevice_ = info->st_dev;
    if (const platform::Status listed = ListFolder(**folder, options_, buffer_, level->listing); !listed)
        Fail(root, listed.Failure().error);  // what was listed before is still searched
    level->folder = std::move(*folder);
    AskAhead(*level);
    levels_.push_back(std::move(level));
    if (!head_)
        Advance();
}

void Collector::Search::Next(Found& found)
{
    found = std::move(*head_);
    Advance();
}

void Collector::Search::Advance()
{
    head_.reset();
    while (!head_ && !levels_.empty()) {
        Level& level = *levels_.back();
        if (level.next == level.listing.items.size()) {
            Ascend();
            continue;
        }
        const ListedItem item = level.listing.items[level.next++];
        const std::string_view name = level.listing.Name(item);
        switch (item.kind) {
        case ItemKind::File:
        case ItemKind::LinkedFile: {
            Entry& first = head_.emplace().first;
            first.relativeAt = relativeAt_;
            first.folder = level.folder;
            first.listedIn = level.identity;
            first.listedRegular = item.kind == ItemKind::File;
            first.path.reserve(path_.size() + name.size());
            first.path.append(path_).append(name);
            const std::vector<ListedItem>& items = level.listing.items;
            std::size_t end = level.next;
            std::size_t bytes = 0;
            for (; end < items.size() && end - level.next + 1 < files_; ++end) {
                if (items[end].kind != ItemKind::File && items[end].kind != ItemKind::LinkedFile)
                    break;
                bytes += items[end].length + 1;
            }
            head_->moreNames.reserve(bytes);
            head_->moreRegular.reserve(end - level.next);
            for (; level.next < end; ++level.next)
                head_->Add(level.listing.Name(items[level.next]), items[level.next].kind == ItemKind::File);
            files_ = std::min(files_ * 2, mostFiles_);
            break;
        }
        case ItemKind::Probe: Probe(level, item, name); break;
        case ItemKind::Descend: Descend(level, item, name); break;
        }
    }
}

// Asks for the folders of the level after its next one, so that a few are
// always asked for ahead of the search. A folder with a single folder in it
// lists that one itself: asked for, it would only be waited for.
void Collector::Search::AskAhead(Level& level)
{
    if (!ahead_ || level.listing.folders < 2)
        return;
    const std::vector<ListedItem>& items = level.listing.items;
    level.asked = std::max(level.asked, level.next);
    for (; level.asked < items.size() && level.listingsAsked.size() < ASKED_AHEAD; ++level.asked) {
        const ListedItem& item = items[level.asked];
        if (item.kind != ItemKind::Probe)
            continue;
        const std::string_view name = level.listing.Name(item);
        // A leaf's failure to open or list comes before its files, which
        // its thread gives together: no file may sort between them.
        if (const std::optional<LeafFolder> leaf = DescendsAt(items, level.asked + 1, item) ? LeafAt(level, name) : std::nullopt)
            level.listingsAsked.emplace_back(*leaf, item.at);
        else
            level.listingsAsked.emplace_back(*ahead_, ahead_->Ask(path_, relativeAt_, level.identity, name), item.at);
    }
}

// The folder name in the level as a leaf, if its links tell that it holds no folder.
std::optional<LeafFolder> Collector::Search::LeafAt(const Level& level, std::string_view name) const
{
    if (!leafDevice_ || !level.folder)
        return std::nullopt;
    const auto info = level.folder->StatAt(name.data());  // a listing's names end in a NUL
    if (!info || !S_ISDIR(info->st_mode) || info->st_nlink != 2 || info->st_dev != *leafDevice_ ||
        info->st_size > LEAF_MOST_BYTES)
        return std::nullopt;
    return LeafFolder{{info->st_dev, info->st_ino}, std::max<std::size_t>(1, std::size_t(info->st_size / LEAF_BYTES_PER_FILE))};
}

// The listing of the folder at itemAt, if it was asked for and a thread
// listed it; or that it is a leaf.
bool Collector::Search::TakeAsked(Level& level, std::uint32_t itemAt, ListAhead::Listed& listed,
                                  std::optional<LeafFolder>& leaf)
{
    const auto asked = std::find_if(level.listingsAsked.begin(), level.listingsAsked.end(),
                                    [&](const Asked& a) { return a.itemAt == itemAt; });
    if (asked == level.listingsAsked.end())
        return false;
    const std::shared_ptr<ListAhead::Job> job = std::move(asked->job);
    leaf = asked->leaf;
    level.listingsAsked.erase(asked);
    return job && ahead_->Take(*job, listed);
}

void Collector::Search::Probe(Level& level, const ListedItem& item, std::string_view name)
{
    // Whether its search comes next, no file sorting between its name and its name and a slash.
    const bool next = DescendsAt(level.listing.items, level.next, item);
    ListAhead::Listed listed;
    std::optional<LeafFolder> leaf;
    const bool listedAhead = TakeAsked(level, item.at, listed, leaf);
    AskAhead(level);
    FolderResult folder = platform::SystemError{0};
    if (leaf) {
        listed.identity = leaf->identity;
    } else if (!listedAhead) {
        folder = OpenFolderIn(*level.folder, name.data());
        const auto found = StatOf(folder);
        if (found)
            listed.identity = FolderIdentity{found->st_dev, found->st_ino};
        else
            listed.opened = found.Failure();
    }
    if (!listed.opened) {
        Fail(path_ + std::string(name), listed.opened.Failure().error);  // its Descend finds nothing probed and passes
        return;
    }
    // The copies of an earlier run into a folder below are not inputs of this one.
    if (outputFolder_ && *outputFolder_ == listed.identity)
        return;
    // A share may show a link to a folder above as a folder: searched again, it would never end.
    for (const std::unique_ptr<Level>& above : levels_) {
        if (above->identity == listed.identity) {
            head_ = FailedPath(path_ + std::string(name), Failure{FailureKind::FolderCycle});
            return;  // its Descend finds nothing probed and passes
        }
    }
    if (leaf) {
        Found& found = head_.emplace();
        found.first.path = path_ + std::string(name);
        found.first.relativeAt = relativeAt_;
        found.first.folder = level.folder;
        found.first.listedIn = level.identity;
        found.leaf = leaf;
        return;  // its Descend finds nothing probed and passes
    }
    if (!listedAhead)
        listed.listed = ListFolder(**folder, options_, buffer_, listed.listing);
    auto below = std::make_unique<Level>();
    below->name = name;
    below->itemAt = item.at;
    below->identity = listed.identity;
    below->listing = std::move(listed.listing);
    below->withoutDescriptor = listedAhead && below->listing.folders == 0;
    if (!listed.listed)
        Fail(path_ + std::string(name), listed.listed.Failure().error);
    // Its descriptor is kept only when its search comes next; otherwise other
    // folders may be probed meanwhile, and it is opened again then.
    if (next && folder)
        below->folder = std::move(*folder);
    level.probed.push_back(std::move(below));
}

void Collector::Search::Descend(Level& level, const ListedItem& item, std::string_view name)
{
    const auto probed = std::find_if(level.probed.begin(), level.probed.end(),
                                     [&](const std::unique_ptr<Level>& p) { return p->itemAt == item.at; });
    if (probed == level.probed.end())
        return;
    std::unique_ptr<Level> below = std::move(*probed);
    level.probed.erase(probed);
    if (!below->folder && !below->withoutDescriptor) {
        FolderResult folder = Identified(OpenFolderIn(*level.folder, name.data()), below->identity);
        if (!folder) {
            Fail(path_ + std::string(name), folder.Failure().error);
            return;
        }
        below->folder = std::move(*folder);
    }
    path_ += name;
    path_ += '/';
    below->pathLength = path_.size();
    // Paths in flight keep the folder open as long as they need it.
    if (!below->withoutDescriptor)
        level.folder.reset();
    AskAhead(*below);
    levels_.push_back(std::move(below));
}

void Collector::Search::Ascend()
{
    // The deepest descriptor held on the way up, and how many levels below the folder to search it is.
    std::shared_ptr<platform::Folder> from;
    int steps = 0;
    do {
        if (levels_.back()->folder) {
            from = std::move(levels_.back()->folder);
            steps = 0;
        }
        levels_.pop_back();
        ++steps;
    } while (!levels_.empty() && levels_.back()->next == levels_.back()->listing.items.size());
    if (levels_.empty())
        return;
    Level& level = *levels_.back();
    path_.resize(level.pathLength);
    if (level.folder)  // kept while a folder below was searched without a descriptor
        return;
    FolderResult folder = from ? Identified(OpenFolderAbove(*from, steps), level.identity)
                               : FolderResult(platform::SystemError{ENOENT});
    if (!folder)
        folder = ReachFromRoot();
    if (!folder) {
        // What is left of this folder cannot be reached.
        Fail(levels_.size() == 1 ? root_ : path_.substr(0, path_.size() - 1), folder.Failure().error);
        level.listing.items.clear();
        level.next = 0;
        level.probed.clear();
        level.listingsAsked.clear();
        return;
    }
    level.folder = std::move(*folder);
}

// The folder being searched, reached from the folder given by the names on
// the way down, when "..", which needs the right to search the folder below,
// did not lead back to it.
FolderResult Collector::Search::ReachFromRoot() const
{
    FolderResult folder = OpenFolder(root_.c_str());
    for (std::size_t i = 0; folder && i < levels_.size(); ++i) {
        if (i > 0)
            folder = OpenFolderIn(**folder, levels_[i]->name.c_str());
        folder = Identified(std::move(folder), levels_[i]->identity);
    }
    return folder;
}

Collector::Collector(const std::vector<std::string>& paths, const CheckOptions& options) : options_(options)
{
    if (options.recursive && !options.outputDir.empty())
        if (const auto info = StatOf(OpenFolder(options.outputDir.c_str())))
            outputFolder_ = FolderIdentity{info->st_dev, info->st_ino};
    for (std::size_t i = 0; i < paths.size(); ++i)
        args_.push_back({&paths[i], i});
    std::stable_sort(args_.begin(), args_.end(), [](const Arg& a, const Arg& b) { return *a.path < *b.path; });
}

Collector::~Collector() = default;

void Collector::ListAheadIn(unsigned threads) { listAhead_ = std::make_unique<ListAhead>(options_, threads); }

bool Collector::Next(Found& found)
{
    // Only paths of different arguments can meet; their searches hand out one path at a time.
    if (args_.size() == 1)
        return FindNext(found);
    while (FindNext(found)) {
        if (any_ && found.first.path == last_)
            continue;
        last_ = found.first.path;
        any_ = true;
        return true;
    }
    return false;
}

bool Collector::StartsBefore(const Arg& arg, const Search& search) const
{
    const int order = arg.path->compare(search.Head());
    return order < 0 || (order == 0 && arg.index < search.Index());
}

bool Collector::FindNext(Found& found)
{
    for (;;) {
        const bool argLeft = nextArg_ < args_.size();
        if (!argLeft && searches_.empty())
            return false;
        // A folder given is started once its path is next: nothing below it sorts before it.
        if (argLeft && (searches_.empty() || StartsBefore(args_[nextArg_], *searches_.front()))) {
            const Arg& arg = args_[nextArg_++];
            std::error_code ec;
            if (options_.recursive && std::filesystem::is_directory(std::filesystem::path(*arg.path), ec)) {
                // Not filled first: only what a listing reads is looked at, and untouched pages cost nothing.
                if (!buffer_)
                    buffer_ = std::make_unique_for_overwrite<char[]>(LISTING_BUFFER);
                auto search = std::make_unique<Search>(*arg.path, arg.index, options_, std::span(buffer_.get(), LISTING_BUFFER),
                                                       outputFolder_, listAhead_.get(), args_.size() == 1 ? MOST_FOUND : 1,
                                                       args_.size() == 1);
                if (search->HasHead())
                    PushSearch(std::move(search));
                continue;
            }
            // Opening it tells what is wrong, if anything; without -r a folder is refused there.
            found = Found();
            found.first.path = *arg.path;
            found.first.relativeAt = NameAt(*arg.path);
            return true;
        }
        std::unique_ptr<Search> search = PopSearch();
        search->Next(found);
        if (search->HasHead())
            PushSearch(std::move(search));
        return true;
    }
}

namespace {
// Orders a heap so that the search with the first next path is on top.
template <class Search>
bool After(const std::unique_ptr<Search>& a, const std::unique_ptr<Search>& b)
{
    const int order = a->Head().compare(b->Head());
    return order > 0 || (order == 0 && a->Index() > b->Index());
}
}  // namespace

void Collector::PushSearch(std::unique_ptr<Search> search)
{
    searches_.push_back(std::move(search));
    std::push_heap(searches_.begin(), searches_.end(), After<Search>);
}

std::unique_ptr<Collector::Search> Collector::PopSearch()
{
    std::pop_heap(searches_.begin(), searches_.end(), After<Search>);
    std::unique_ptr<Search> search = std::move(searches_.back());
    searches_.pop_back();
    return search;
}

}  // namespace kcheck
