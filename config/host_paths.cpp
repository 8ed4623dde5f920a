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

std::unique_ptr<HostDirectory> HOST_OpenDirectory(const std::string& folder)
{
    if (folder.empty())
        return nullptr;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    return std::make_unique<HostDirectory>(folder);
}

bool HOST_ReadFirstEntry(HostDirectory* dir, std::string& name, bool& is_folder)
{
    if (!dir)
        return false;
    dir->m_entries.clear();
    dir->m_next = 0;
    dir->m_read = false;
    DIR* handle = opendir(dir->m_folder.c_str());
    if (!handle)
        return false;
    std::string prefix = dir->m_folder;
    if (prefix.back() != '/')
        prefix += '/';
    while (const dirent* entry = readdir(handle)) {
        HostDirectory::Entry found;
        found.name = entry->d_name;
        if (entry->d_type == DT_DIR) {
            found.is_folder = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // The file system does not say, or a link: ask about its target.
            struct stat info;
            found.is_folder
                = stat((prefix + found.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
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
    return HOST_ReadNextEntry(dir, name, is_folder);
}

bool HOST_ReadNextEntry(HostDirectory* dir, std::string& name, bool& is_folder)
{
    if (!dir || !dir->m_read || dir->m_next >= dir->m_entries.size())
        return false;
    const HostDirectory::Entry& entry = dir->m_entries[dir->m_next++];
    name = entry.name;
    is_folder = entry.is_folder;
    return true;
}

void HOST_CloseDirectory(HostDirectory* dir)
{
    if (!dir)
        return;
    dir->m_entries.clear();
    dir->m_next = 0;
    dir->m_read = false;
}
