#include "collect.h"

#include "image_names.h"
#include "pending_file.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace kcheck {

namespace {

std::size_t NameAt(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Folders are searched without following links to folders, so a link loop
// ends; links to files count as the files they name; the temporary files of
// interrupted copies and saves are no images. Paths found keep the part below
// the folder given from relativeAt on.
void Search(const std::string& folder, std::size_t relativeAt, const CheckOptions& options,
            std::vector<Entry>& entries)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string& path = it->path().native();
        const std::string_view name = std::string_view(path).substr(NameAt(path));
        std::error_code typeError;
        if (it->is_symlink(typeError) ? false : it->is_directory(typeError)) {
            Search(path, relativeAt, options, entries);
        } else if ((options.all || IsImageName(name)) && !platform::IsTemporaryName(name) &&
                   it->is_regular_file(typeError)) {
            entries.push_back({path, relativeAt, {}});
        }
    }
    if (ec)
        entries.push_back({folder, 0, Failure{FailureKind::Search, ec.value()}});
}

}  // namespace

std::vector<Entry> CollectEntries(const std::vector<std::string>& paths, const CheckOptions& options)
{
    std::vector<Entry> entries;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!fs::is_directory(fs::path(path), ec))
            entries.push_back({path, NameAt(path), {}});  // opening it tells what is wrong, if anything
        else if (options.recursive)
            Search(path, path.back() == '/' ? path.size() : path.size() + 1, options, entries);
        else
            entries.push_back({path, 0, Failure{FailureKind::Folder}});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.path == b.path; }),
                  entries.end());
    return entries;
}

}  // namespace kcheck
