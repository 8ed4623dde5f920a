// config/host_paths.h -- where the per-user configuration lives, "~" expansion,
// the absolute-path test and directory listing on the host (Linux).
#pragma once

#include <memory>
#include <string>
#include <vector>

// $XDG_CONFIG_HOME, else $HOME/.config (created with create set).
void HOST_GetAppDataDir(std::string& out, bool create);
// The per-user configuration folder with a trailing '/', not created.
void HOST_GetConfigDir(std::string& out);
// As HOST_GetConfigDir, creating the folder (an existing folder is fine).
void HOST_CreateConfigDir(std::string& out);
// "quarvo-SVN.conf".
void HOST_GetConfigFileName(std::string& out);
// "~" alone or "~/..." is replaced by $HOME when HOME is set.
void HOST_ExpandHome(std::string& path);
bool HOST_IsAbsolutePath(const std::string& path);
// mkdir(path, 0755): 0 on success, -1 on failure (an existing folder is a failure).
int HOST_MakeDir(const std::string& path);

// The path with every symbolic link, "." and ".." resolved (realpath); false
// when a part of it does not exist or cannot be looked at.
bool HOST_ResolvePath(const std::string& path, std::string& resolved);
// Whether a resolved path is the resolved folder `root` itself or lies below it.
bool HOST_IsInside(const std::string& resolved, const std::string& root);

// What a listed name is; a symbolic link is reported as what it leads to.
enum class HostEntryType {
    File,   // a regular file
    Folder, // a directory
    Other,  // a FIFO, socket or device node, or a link that leads nowhere
};

// One directory listing, owned by the caller; several may be open at once. The
// entries ("." and ".." included) come sorted by name in byte order.
class HostDirectory {
public:
    struct Entry {
        std::string name;
        bool is_folder = false;
        HostEntryType type = HostEntryType::File;
        bool is_link = false; // the name is a symbolic link (type is its target's)
    };
    explicit HostDirectory(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    const std::string& Folder() const { return m_folder; }

private:
    friend bool HOST_ReadFirstEntry(HostDirectory*, Entry&);
    friend bool HOST_ReadNextEntry(HostDirectory*, Entry&);
    friend void HOST_CloseDirectory(HostDirectory*);
    std::string m_folder;
    std::vector<Entry> m_entries;
    size_t m_next = 0;
    bool m_read = false;
};

// Null for an empty path or a folder that does not exist.
std::unique_ptr<HostDirectory> HOST_OpenDirectory(const std::string& folder);
// Reads the folder again and gives its first entry; false when there is none.
bool HOST_ReadFirstEntry(HostDirectory* dir, std::string& name, bool& is_folder);
bool HOST_ReadNextEntry(HostDirectory* dir, std::string& name, bool& is_folder);
// The same, with what each name is.
bool HOST_ReadFirstEntry(HostDirectory* dir, HostDirectory::Entry& entry);
bool HOST_ReadNextEntry(HostDirectory* dir, HostDirectory::Entry& entry);
// Drops the entries read; the object may be read again or destroyed.
void HOST_CloseDirectory(HostDirectory* dir);
