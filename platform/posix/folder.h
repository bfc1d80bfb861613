// CFolder: a folder held by its descriptor, so that the names in it are
// reached without walking a path again: a folder moved or replaced by a link
// meanwhile cannot send a file elsewhere. Operations return 0 or the errno
// of the call that failed; nothing raises.
#pragma once

#include <string>
#include <sys/stat.h>

class CFolder {
public:
    CFolder() = default;
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;
    CFolder(CFolder&& other) noexcept;
    CFolder& operator=(CFolder&& other) noexcept;
    ~CFolder();

    // The folder at path, following links as any path does.
    int Open(const char* path);
    // The folder called name in parent, never through a link (ELOOP for a
    // link, ENOTDIR for anything else that is not a folder). With create, a
    // missing one is made first; created then tells whether this call made it.
    int OpenChild(const CFolder& parent, const char* name, bool create, bool* created = nullptr);
    // Makes the names changed in it durable.
    int Sync() const;
    int Stat(struct stat& info) const;
    // What stands at name in the folder; a link there is followed only when asked.
    int StatAt(const char* name, struct stat& info, bool follow = false) const;
    // Removes the folder name in it if it is empty (ENOTEMPTY otherwise).
    int RemoveEmpty(const char* name) const;

    int Handle() const { return m_hFolder; }
    bool IsOpen() const { return m_hFolder >= 0; }
    void Close();

private:
    int m_hFolder = -1;
};

// The folder part of a path ("." for a bare name) and the name after it.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);
