// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "outputs.h"

#include "file_calls.h"

#include <cerrno>
#include <fcntl.h>

namespace kcheck {

namespace {

constexpr std::size_t OPEN_FOLDERS = 64;

std::string FolderPart(const std::string& relative)
{
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string LastPart(const std::string& relative)
{
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

std::string JoinPath(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

COutputs::COutputs(std::string root) : m_strRoot(std::move(root)), m_strRootPath(m_strRoot)
{
    while (m_strRootPath.size() > 1 && m_strRootPath.back() == '/')
        m_strRootPath.pop_back();
}

void COutputs::AddInput(const std::string& path)
{
    struct stat info {};
    if (platform::g_fileCalls->fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0)
        AddInput(info);
}

void COutputs::AddInput(const struct stat& info)
{
    const std::lock_guard lock(m_mutex);
    m_setInputs.insert({info.st_dev, info.st_ino});
}

bool COutputs::IsInput(const struct stat& info) const
{
    const std::lock_guard lock(m_mutex);
    return m_setInputs.contains({info.st_dev, info.st_ino});
}

void COutputs::AddWritten(const struct stat& info)
{
    const std::lock_guard lock(m_mutex);
    m_setWritten.insert({info.st_dev, info.st_ino});
}

bool COutputs::IsWritten(const struct stat& info) const
{
    const std::lock_guard lock(m_mutex);
    return m_setWritten.contains({info.st_dev, info.st_ino});
}

std::string COutputs::Shown(const std::string& relative) const
{
    return relative.empty() ? m_strRoot : JoinPath(m_strRoot, relative);
}

std::optional<Failure> COutputs::Take(std::string_view relative, Place& place)
{
    const std::string path(relative);
    const std::string folder = FolderPart(path);
    place.name = LastPart(path);
    place.shown = Shown(path);
    place.folderShown = Shown(folder);
    const std::lock_guard lock(m_mutex);
    if (std::optional<Failure> failure = FolderAt(folder, true, place.folder))
        return failure;
    struct stat info {};
    if (const int error = place.folder->Stat(info); error != 0)
        return Failure{FailureKind::OutputFolder, error, place.folderShown};
    if (!m_setTaken.insert({info.st_dev, info.st_ino, place.name}).second)
        return Failure{FailureKind::OutputTaken, 0, place.shown};
    return {};
}

void COutputs::GiveBack(const Place& place)
{
    struct stat info {};
    if (!place.folder || place.folder->Stat(info) != 0)
        return;
    const std::lock_guard lock(m_mutex);
    m_setTaken.erase({info.st_dev, info.st_ino, place.name});
}

// The caller holds the lock.
std::optional<Failure> COutputs::FolderAt(const std::string& relative, bool create,
                                          std::shared_ptr<const CFolder>& folder)
{
    if (const auto known = m_mapFolders.find(relative); known != m_mapFolders.end()) {
        folder = known->second;
        return {};
    }
    auto opened = std::make_shared<CFolder>();
    if (relative.empty()) {
        if (const int error = create ? OpenRoot(m_strRootPath, *opened) : opened->Open(m_strRootPath.c_str());
            error != 0)
            return Failure{FailureKind::OutputFolder, error, m_strRoot};
    } else {
        std::shared_ptr<const CFolder> parent;
        if (std::optional<Failure> failure = FolderAt(FolderPart(relative), create, parent))
            return failure;
        const std::string name = LastPart(relative);
        bool made = false;
        if (const int error = opened->OpenChild(*parent, name.c_str(), create, &made); error != 0) {
            struct stat info {};
            if ((error == ENOTDIR || error == ELOOP) && parent->StatAt(name.c_str(), info) == 0 && S_ISLNK(info.st_mode))
                return Failure{FailureKind::OutputFolderLink, 0, Shown(relative)};
            return Failure{FailureKind::OutputFolder, error, Shown(relative)};
        }
        if (made)
            m_made.push_back({true, FolderPart(relative), name, Shown(relative)});
    }
    if (m_mapFolders.size() >= OPEN_FOLDERS)
        std::erase_if(m_mapFolders, [](const auto& entry) { return !entry.first.empty(); });
    m_mapFolders.emplace(relative, opened);
    folder = std::move(opened);
    return {};
}

// The output folder as given, following links in it as any path does; the
// folders missing on the way are made.
int COutputs::OpenRoot(const std::string& path, CFolder& folder)
{
    const int error = folder.Open(path.c_str());
    const std::string parentPath = FolderOfPath(path);
    const std::string name = NameOfPath(path);
    if (error != ENOENT || name.empty() || name == "." || name == ".." || parentPath == path)
        return error;
    CFolder parent;
    if (const int parentError = OpenRoot(parentPath, parent); parentError != 0)
        return parentError;
    bool made = false;
    const int childError = folder.OpenChild(parent, name.c_str(), true, &made);
    if (made)
        m_made.push_back({false, parentPath, name, path});
    return childError;
}

std::vector<std::pair<std::string, int>> COutputs::RemoveEmptyFolders()
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, int>> failures;
    m_mapFolders.clear();
    for (auto made = m_made.rbegin(); made != m_made.rend(); ++made) {
        std::shared_ptr<const CFolder> parent;
        if (made->belowRoot) {
            if (FolderAt(made->parent, false, parent))
                continue;  // gone already, or never there
        } else {
            auto opened = std::make_shared<CFolder>();
            if (opened->Open(made->parent.c_str()) != 0)
                continue;
            parent = std::move(opened);
        }
        const int error = parent->RemoveEmpty(made->name.c_str());
        if (error != 0 && error != ENOTEMPTY && error != ENOENT)
            failures.emplace_back(made->shown, error);
    }
    m_made.clear();
    m_mapFolders.clear();
    return failures;
}

}  // namespace kcheck
