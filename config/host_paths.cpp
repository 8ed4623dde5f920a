/*
 * Finds the configuration folder, expands and compares path names, and lists host folders. The
 * configuration functions build on one base folder and end their result with '/', so a file name
 * can be appended directly. A listing is read, classified and sorted in one go by the first-entry
 * call and kept in the HostDirectory; the next-entry calls then only step through it, so they give
 * nothing until the first-entry call has succeeded.
 */
#include "config/host_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home && *home)
        return home;
    // No HOME (a service account, a stripped environment): the password entry.
    const passwd* entry = getpwuid(getuid());
    if (entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    return ".";
}

// Creates every missing folder of the path; an existing one is fine.
void MakeFolders(const std::string& path)
{
    // The search starts at 1 to skip the leading '/': "/home/u/.config" makes "/home", "/home/u"
    // and then the whole path, where substr with npos takes everything. Results of mkdir are
    // ignored, since a folder already there fails as well.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty())
            mkdir(prefix.c_str(), 0755);
        if (slash == std::string::npos)
            break;
    }
}
} // namespace

void HOST_GetAppDataDir(std::string& out, bool create)
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory specification asks; otherwise the
    // folder would depend on where the program was started.
    if (xdg && *xdg == '/')
        out = xdg;
    else
        out = HomeFolder() + "/.config";
    if (create)
        MakeFolders(out);
}

void HOST_GetConfigDir(std::string& out)
{
    HOST_GetAppDataDir(out, false);
    out += "/quarvo/";
}

void HOST_CreateConfigDir(std::string& out)
{
    HOST_GetAppDataDir(out, true);
    out += "/quarvo";
    // Makes just the last level; HOST_GetAppDataDir has already tried to create those above it.
    mkdir(out.c_str(), 0755);
    out += '/';
}

void HOST_GetConfigFileName(std::string& out)
{
    out = "quarvo-SVN.conf";
}

void HOST_ExpandHome(std::string& path)
{
    if (path.empty() || path[0] != '~')
        return;
    // Only "~" and "~/..." are expanded; "~name/x" means another user's home and stays as it is.
    // With HOME "/home/u", "~/x" becomes "/home/u/x".
    if (path.size() > 1 && path[1] != '/')
        return;
    const char* home = getenv("HOME");
    if (!home)
        return;
    path.replace(0, 1, home);
}

bool HOST_IsAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

int HOST_MakeDir(const std::string& path)
{
    return mkdir(path.c_str(), 0755) == 0 ? 0 : -1;
}

bool HOST_ResolvePath(const std::string& path, std::string& resolved)
{
    // realpath needs the path to exist. On failure resolved keeps its old value, and the caller
    // has to choose a fallback, as HostFolder does.
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    resolved = real;
    free(real);
    return true;
}

bool HOST_IsInside(const std::string& resolved, const std::string& root)
{
    // Compares text only; ".." and links are not worked out here. HostFolder deals with them
    // afterwards in its walk.
    if (resolved.compare(0, root.size(), root) != 0)
        return false;
    // "/games" holds "/games/a" but not "/games2"; the root "/" holds everything.
    return resolved.size() == root.size() || root == "/" || resolved[root.size()] == '/';
}

std::unique_ptr<HostDirectory> HOST_OpenDirectory(const std::string& folder)
{
    if (folder.empty())
        return nullptr;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    return std::make_unique<HostDirectory>(folder);
}

namespace {
HostEntryType TypeOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return HostEntryType::File;
    if (S_ISDIR(mode))
        return HostEntryType::Folder;
    return HostEntryType::Other;
}

// What a name is: the directory entry's type where the file system gives
// one, otherwise (and for a link, whose target counts) asked with lstat/stat.
void ClassifyEntry(HostDirectory::Entry& entry, unsigned char d_type, const std::string& path)
{
    struct stat info;
    switch (d_type) {
    case DT_REG:
        entry.type = HostEntryType::File;
        break;
    case DT_DIR:
        entry.type = HostEntryType::Folder;
        break;
    case DT_LNK:
        entry.is_link = true;
        // A link whose target cannot be reached counts as Other, but is_link still marks it.
        entry.type
            = stat(path.c_str(), &info) == 0 ? TypeOfMode(info.st_mode) : HostEntryType::Other;
        break;
    case DT_UNKNOWN:
        // lstat comes first because stat would follow a link and hide that it is one.
        if (lstat(path.c_str(), &info) != 0) {
            entry.type = HostEntryType::Other;
        } else if (S_ISLNK(info.st_mode)) {
            entry.is_link = true;
            entry.type
                = stat(path.c_str(), &info) == 0 ? TypeOfMode(info.st_mode) : HostEntryType::Other;
        } else {
            entry.type = TypeOfMode(info.st_mode);
        }
        break;
    default: // FIFO, socket, character or block device
        entry.type = HostEntryType::Other;
        break;
    }
    // Derived once from the final type, so a link to a folder counts as a folder too.
    entry.is_folder = entry.type == HostEntryType::Folder;
}
} // namespace

bool HOST_ReadFirstEntry(HostDirectory* dir, HostDirectory::Entry& first)
{
    if (!dir)
        return false;
    // Reset before opening, so a failed opendir leaves an empty, unread listing instead of the
    // previous one. Calling again rereads the folder.
    dir->m_entries.clear();
    dir->m_next = 0;
    dir->m_read = false;
    DIR* handle = opendir(dir->m_folder.c_str());
    if (!handle)
        return false;
    std::string prefix = dir->m_folder;
    if (prefix.back() != '/')
        prefix += '/';
    // Names are kept as readdir gives them, "." and ".." included, so callers must expect those.
    while (const dirent* entry = readdir(handle)) {
        HostDirectory::Entry found;
        found.name = entry->d_name;
        ClassifyEntry(found, entry->d_type, prefix + found.name);
        dir->m_entries.push_back(std::move(found));
    }
    closedir(handle);
    // Byte order, so that names generated from the listing never depend on the
    // order in which the file system hands them out.
    std::sort(dir->m_entries.begin(), dir->m_entries.end(),
        [](const HostDirectory::Entry& a, const HostDirectory::Entry& b) {
            return a.name < b.name;
        });
    dir->m_read = true;
    // The first entry is simply the next one at index 0; an empty listing gives false.
    return HOST_ReadNextEntry(dir, first);
}

bool HOST_ReadNextEntry(HostDirectory* dir, HostDirectory::Entry& next)
{
    if (!dir || !dir->m_read || dir->m_next >= dir->m_entries.size())
        return false;
    // The entry is moved out, so each is handed over once per listing.
    next = std::move(dir->m_entries[dir->m_next++]);
    return true;
}

bool HOST_ReadFirstEntry(HostDirectory* dir, std::string& name, bool& is_folder)
{
    HostDirectory::Entry entry;
    if (!HOST_ReadFirstEntry(dir, entry))
        return false;
    name = std::move(entry.name);
    is_folder = entry.is_folder;
    return true;
}

bool HOST_ReadNextEntry(HostDirectory* dir, std::string& name, bool& is_folder)
{
    HostDirectory::Entry entry;
    if (!HOST_ReadNextEntry(dir, entry))
        return false;
    name = std::move(entry.name);
    is_folder = entry.is_folder;
    return true;
}

void HOST_CloseDirectory(HostDirectory* dir)
{
    if (!dir)
        return;
    // The object itself stays with its owner and can be listed again; the system's handle was
    // already closed after reading.
    dir->m_entries.clear();
    dir->m_next = 0;
    dir->m_read = false;
}
