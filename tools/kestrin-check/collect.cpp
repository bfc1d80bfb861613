// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "collect.h"

#include "image_names.h"
#include "pending_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kcheck {

namespace {

// One read of a listing: a folder of ten thousand images in one or two calls.
constexpr std::size_t LISTING_BUFFER = 256 * 1024;

// A folder's names are searched in the order of the paths they lead to: a
// folder's own path sorts at its name, everything below it at its name and a
// slash. So "a" (the folder's error, if any) < "a.xdf" < "a/b.xdf".
enum class ItemKind : std::uint8_t {
    File,        // a regular file in the listing
    LinkedFile,  // a link that names a regular file
    Probe,       // a folder, opened and listed at its own path
    Descend,     // the same folder, searched at its name and a slash
};

bool KeyLess(std::string_view a, bool aSlash, std::string_view b, bool bSlash)
{
    const std::size_t common = std::min(a.size(), b.size());
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0)
        return order < 0;
    if (a.size() == b.size())
        return !aSlash && bSlash;
    // One name starts the other; a name holds no slash, so the slash after the shorter decides.
    if (a.size() < b.size())
        return !aSlash || '/' < static_cast<unsigned char>(b[common]);
    return bSlash && static_cast<unsigned char>(a[common]) < '/';
}

// Folders are held by every path in flight that lies in them.
using FolderResult = platform::Result<std::shared_ptr<platform::Folder>, platform::SystemError>;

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

FolderResult OpenFolderIn(const platform::Folder& parent, const char* name)
{
    auto folder = std::make_shared<platform::Folder>();
    const platform::Status opened = folder->OpenChild(parent, name, false);
    return Held(std::move(folder), opened);
}

FolderResult OpenFolderAbove(const platform::Folder& child, int levels)
{
    auto folder = std::make_shared<platform::Folder>();
    const platform::Status opened = folder->OpenParent(child, levels);
    return Held(std::move(folder), opened);
}

// The folder, if it is the one of this identity: ENOENT when another folder took its name meanwhile.
FolderResult Identified(FolderResult folder, dev_t device, ino_t inode)
{
    if (!folder)
        return folder;
    const auto info = (*folder)->Stat();
    if (!info)
        return info.Failure();
    if (info->st_dev != device || info->st_ino != inode)
        return platform::SystemError{ENOENT};
    return folder;
}

// What stands in the folder, or why it cannot be seen.
platform::Result<struct stat, platform::SystemError> StatOf(const FolderResult& folder)
{
    if (!folder)
        return folder.Failure();
    return (*folder)->Stat();
}

}  // namespace


// The search below one folder given: depth first, each folder's names sorted
// as above, so that paths come out in the order of the report. It holds the
// listing of each folder on the way down (names only) and the descriptor of
// the folder being searched, never one for every level: on the way back up
// the parent is reached again through "..", checked against the identity it
// had, or else from the folder given, name by name.
class Collector::Search {
public:
    Search(const std::string& root, std::size_t index, const CheckOptions& options, std::span<char> buffer, const std::optional<FolderIdentity>& outputFolder);

    bool HasHead() const { return head_.has_value(); }
    const std::string& Head() const { return head_->path; }
    std::size_t Index() const { return index_; }
    // Hands out the next path and finds the one after it.
    void Next(Entry& entry);

private:
    struct Item {
        std::uint32_t at;  // in the folder's names, which end each in a NUL
        std::uint32_t length;
        ItemKind kind;
    };
    struct Level {
        std::string names;
        std::vector<Item> items;
        std::size_t next = 0;
        std::size_t pathLength = 0;  // of path_ down to this folder and its slash
        std::string name;            // in its parent
        std::uint32_t itemAt = 0;    // the name's place in the parent's names, for its Descend
        dev_t device = 0;
        ino_t inode = 0;
        std::shared_ptr<platform::Folder> folder;                // null while a folder below is searched
        std::vector<std::unique_ptr<Level>> probed;  // listed, searched once siblings before them are out
    };

    void Advance();
    platform::Status List(Level& level, const platform::Folder& folder);
    void Probe(Level& level, const Item& item, std::string_view name);
    void Descend(Level& level, const Item& item, std::string_view name);
    void Ascend();
    FolderResult ReachFromRoot() const;
    void Fail(std::string path, int error) { head_ = Entry{std::move(path), 0, Failure{FailureKind::Search, error}, {}, false}; }

    const CheckOptions& options_;
    std::span<char> buffer_;
    const std::optional<FolderIdentity>& outputFolder_;
    std::string root_;
    std::size_t index_;
    std::string path_;  // the folder being searched, with a slash at its end
    std::size_t relativeAt_;
    std::vector<std::unique_ptr<Level>> levels_;  // from the folder given down
    std::optional<Entry> head_;
};

Collector::Search::Search(const std::string& root, std::size_t index, const CheckOptions& options,
                             std::span<char> buffer,
                             const std::optional<FolderIdentity>& outputFolder)
    : options_(options), buffer_(buffer), outputFolder_(outputFolder),
      root_(root), index_(index)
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
    level->device = info->st_dev;
    level->inode = info->st_ino;
    if (const platform::Status listed = List(*level, **folder); !listed)
        Fail(root, listed.Failure().error);  // what was listed before is still searched
    level->folder = std::move(*folder);
    levels_.push_back(std::move(level));
    if (!head_)
        Advance();
}

void Collector::Search::Next(Entry& entry)
{
    entry = std::move(*head_);
    Advance();
}

platform::Status Collector::Search::List(Level& level, const platform::Folder& folder)
{
    const auto add = [&](std::string_view name, ItemKind kind) {
        const auto at = std::uint32_t(level.names.size());
        level.names.append(name);
        level.names += '\0';
        level.items.push_back({at, std::uint32_t(name.size()), kind});
    };
    const platform::Status listed = folder.List(buffer_, [&](std::string_view name, platform::Folder::Kind kind) {
        // name ends in a NUL in the buffer, so it can be asked about as it is.
        if (kind == platform::Folder::Kind::Unknown)
            kind = folder.KindOf(name.data(), false);
        if (kind == platform::Folder::Kind::Folder) {
            add(name, ItemKind::Probe);
            level.items.push_back({level.items.back().at, level.items.back().length, ItemKind::Descend});
        } else if (kind == platform::Folder::Kind::Regular || kind == platform::Folder::Kind::Link) {
            // The temporary files of interrupted copies and saves are no images.
            if ((!options_.all && !IsImageName(name)) || platform::IsTemporaryName(name))
                return;
            if (kind == platform::Folder::Kind::Regular)
                add(name, ItemKind::File);
            else if (folder.KindOf(name.data(), true) == platform::Folder::Kind::Regular)
                add(name, ItemKind::LinkedFile);
        }
    });
    const char* names = level.names.data();
    std::sort(level.items.begin(), level.items.end(), [names](const Item& a, const Item& b) {
        return KeyLess({names + a.at, a.length}, a.kind == ItemKind::Descend, {names + b.at, b.length},
                       b.kind == ItemKind::Descend);
    });
    return listed;
}

void Collector::Search::Advance()
{
    head_.reset();
    while (!head_ && !levels_.empty()) {
        Level& level = *levels_.back();
        if (level.next == level.items.size()) {
            Ascend();
            continue;
        }
        const Item item = level.items[level.next++];
        const std::string_view name(level.names.data() + item.at, item.length);
        switch (item.kind) {
        case ItemKind::File:
        case ItemKind::LinkedFile:
            head_ = Entry{{}, relativeAt_, {}, level.folder, item.kind == ItemKind::File};
            head_->path.reserve(path_.size() + name.size());
            head_->path.append(path_).append(name);
            break;
        case ItemKind::Probe: Probe(level, item, name); break;
        case ItemKind::Descend: Descend(level, item, name); break;
        }
    }
}

void Collector::Search::Probe(Level& level, const Item& item, std::string_view name)
{
    FolderResult folder = OpenFolderIn(*level.folder, name.data());
    const auto found = StatOf(folder);
    if (!found) {
        Fail(path_ + std::string(name), found.Failure().error);  // its Descend finds nothing probed and passes
        return;
    }
    const struct stat& info = *found;
    // The copies of an earlier run into a folder below are not inputs of this one.
    if (outputFolder_ && outputFolder_->device == info.st_dev && outputFolder_->inode == info.st_ino)
        return;
    // A share may show a link to a folder above as a folder: searched again, it would never end.
    for (const std::unique_ptr<Level>& above : levels_) {
        if (above->device == info.st_dev && above->inode == info.st_ino) {
            head_ = Entry{path_ + std::string(name), 0, Failure{FailureKind::FolderCycle}, {}, false};
            return;  // its Descend finds nothing probed and passes
        }
    }
    auto below = std::make_unique<Level>();
    below->name = name;
    below->itemAt = item.at;
    below->device = info.st_dev;
    below->inode = info.st_ino;
    if (const platform::Status listed = List(*below, **folder); !listed)
        Fail(path_ + std::string(name), listed.Failure().error);
    // Its descriptor is kept only when its search comes next; otherwise other
    // folders may be probed meanwhile, and it is opened again then.
    const bool next = level.next < level.items.size() && level.items[level.next].kind == ItemKind::Descend &&
                      level.items[level.next].at == item.at;
    if (next)
        below->folder = std::move(*folder);
    level.probed.push_back(std::move(below));
}

void Collector::Search::Descend(Level& level, const Item& item, std::string_view name)
{
    const auto probed = std::find_if(level.probed.begin(), level.probed.end(),
                                     [&](const std::unique_ptr<Level>& p) { return p->itemAt == item.at; });
    if (probed == level.probed.end())
        return;
    std::unique_ptr<Level> below = std::move(*probed);
    level.probed.erase(probed);
    if (!below->folder) {
        FolderResult folder = Identified(OpenFolderIn(*level.folder, name.data()), below->device, below->inode);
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
    level.folder.reset();
    levels_.push_back(std::move(below));
}

void Collector::Search::Ascend()
{
    std::shared_ptr<platform::Folder> from = std::move(levels_.back()->folder);
    levels_.pop_back();
    int steps = 1;
    while (!levels_.empty() && levels_.back()->next == levels_.back()->items.size()) {
        levels_.pop_back();
        ++steps;
    }
    if (levels_.empty())
        return;
    Level& level = *levels_.back();
    path_.resize(level.pathLength);
    FolderResult folder = from ? Identified(OpenFolderAbove(*from, steps), level.device, level.inode)
                               : FolderResult(platform::SystemError{ENOENT});
    if (!folder)
        folder = ReachFromRoot();
    if (!folder) {
        // What is left of this folder cannot be reached.
        Fail(levels_.size() == 1 ? root_ : path_.substr(0, path_.size() - 1), folder.Failure().error);
        level.items.clear();
        level.next = 0;
        level.probed.clear();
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
        folder = Identified(std::move(folder), levels_[i]->device, levels_[i]->inode);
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

bool Collector::Next(Entry& entry)
{
    // Only paths of different arguments can meet.
    if (args_.size() == 1)
        return FindNext(entry);
    while (FindNext(entry)) {
        if (any_ && entry.path == last_)
            continue;
        last_ = entry.path;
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

bool Collector::FindNext(Entry& entry)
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
                                                       outputFolder_);
                if (search->HasHead())
                    PushSearch(std::move(search));
                continue;
            }
            // Opening it tells what is wrong, if anything; without -r a folder is refused there.
            entry = Entry{*arg.path, NameAt(*arg.path), {}, {}, false};
            return true;
        }
        std::unique_ptr<Search> search = PopSearch();
        search->Next(entry);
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
