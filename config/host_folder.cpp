/*
 * Walks a path beneath a held folder one name at a time. The public opens all end in Walk, which
 * keeps a queue of names still to go and a stack of the folders entered; a link is replaced by the
 * names of its target at the front of the queue. Beneath decides whether an absolute target leads
 * back into the folder. Descriptors on the stack close themselves when the walk drops them, while
 * the root stays open as long as the object.
 */
#include "config/host_folder.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/host_paths.h"

namespace {

// As the kernel's own limit on links met in one path name (path_resolution(7)).
constexpr int LINK_LIMIT = 40;
constexpr size_t LINK_TARGET_LIMIT = 4096;

// Puts the names of a path before those still to walk, in order.
void PushNamesFront(std::deque<std::string>& names, const std::string& path)
{
    // Empty pieces are dropped, so "a//b/" gives a and b; with c still waiting, the queue becomes
    // a, b, c. Collecting them first keeps their order, which pushing one by one to the front
    // would reverse.
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            found.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    names.insert(names.begin(), found.begin(), found.end());
}

// The target of the link a descriptor (O_PATH, O_NOFOLLOW) holds; read from
// the descriptor itself, so it is the very link that was opened.
bool ReadLink(int link_fd, std::string& target)
{
    char buffer[LINK_TARGET_LIMIT];
    const ssize_t length = readlinkat(link_fd, "", buffer, sizeof(buffer));
    if (length < 0)
        return false;
    // A full buffer may hold a target that was cut off, so the longest one accepted is 4095 bytes.
    if (size_t(length) >= sizeof(buffer) || length == 0) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    target.assign(buffer, size_t(length));
    return true;
}

} // namespace

HostDescriptor::~HostDescriptor()
{
    if (m_fd >= 0)
        close(m_fd);
}

HostDescriptor& HostDescriptor::operator=(HostDescriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.Release();
    }
    return *this;
}

int HostDescriptor::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

HostFolder::HostFolder(const std::string& path)
    : m_root(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    , m_path(path)
{
    // HOST_IsInside expects a '/' right after the root's text: left as "/games/", the root would
    // not match "/games/a". The root "/" itself is kept.
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
    if (!HOST_ResolvePath(m_path, m_resolved))
        m_resolved = m_path;
}

bool HostFolder::Beneath(const std::string& target, std::string& rest) const
{
    // A link may spell the folder either way, so both forms are tried. For root "/games",
    // "/games/a/b" leaves "/a/b", whose leading '/' PushNamesFront ignores.
    for (const std::string* root : {&m_resolved, &m_path}) {
        if (HOST_IsInside(target, *root)) {
            rest = *root == "/" ? target : target.substr(root->size());
            return true;
        }
    }
    return false;
}

int HostFolder::Open(const std::string& relative, int flags, mode_t mode) const
{
    return Walk(relative, flags, mode, nullptr);
}

int HostFolder::OpenFile(const std::string& relative, int flags) const
{
    HostDescriptor fd(Open(relative, flags));
    struct stat info { };
    if (fd.IsOpen() && (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        errno = EISDIR;
        return -1;
    }
    return fd.Release();
}

int HostFolder::OpenParent(const std::string& relative, std::string& name) const
{
    // The flags do not matter here, as Walk returns before it would open the last name.
    return Walk(relative, 0, 0, &name);
}

int HostFolder::Walk(
    const std::string& relative, int flags, mode_t mode, std::string* parent_of) const
{
    if (!m_root.IsOpen()) {
        errno = EBADF;
        return -1;
    }
    // The folders entered, the last one innermost; none is the folder itself.
    // ".." leaves the innermost, never the folder.
    std::vector<HostDescriptor> entered;
    std::deque<std::string> names;
    PushNamesFront(names, relative);
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            if (entered.empty()) {
                errno = EXDEV;
                return -1;
            }
            entered.pop_back();
            continue;
        }
        const int here = entered.empty() ? m_root.Get() : entered.back().Get();
        const bool last = names.empty();
        // The last name is handed over unopened, so a link there is not followed. The folder is
        // duplicated because the walk closes its own descriptors on return.
        if (last && parent_of) {
            *parent_of = name;
            return fcntl(here, F_DUPFD_CLOEXEC, 0);
        }
        if (last && (flags & O_CREAT))
            return openat(here, name.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);

        // O_PATH with O_NOFOLLOW takes hold of the object, even a link, without opening it for
        // use, so its kind can be checked first.
        HostDescriptor step(openat(here, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info { };
        if (!step.IsOpen() || fstat(step.Get(), &info) != 0)
            return -1;
        if (S_ISLNK(info.st_mode)) {
            std::string target;
            // Counted over the whole walk, so links that point at each other end with ELOOP at the
            // 41st.
            if (++links > LINK_LIMIT) {
                errno = ELOOP;
                return -1;
            }
            if (!ReadLink(step.Get(), target))
                return -1;
            if (target[0] == '/') {
                std::string rest;
                if (!Beneath(target, rest)) {
                    errno = EXDEV;
                    return -1;
                }
                // An absolute target starts again from the top of the folder.
                entered.clear();
                target = rest;
            }
            // The link was not pushed on the stack, so a relative target continues from the folder
            // holding it: in "a/l/c" with l leading to "../b", the names "..", "b", "c" are walked
            // from a and reach "b/c".
            PushNamesFront(names, target);
            continue;
        }
        if (!last) {
            if (!S_ISDIR(info.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
            entered.push_back(std::move(step));
            continue;
        }
        if ((flags & O_PATH) != 0)
            return step.Release();
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            errno = EPERM;
            return -1;
        }
        // The name was a file or folder a moment ago. Should it have become
        // something else since, O_NOFOLLOW refuses a link (it is then walked
        // again) and O_NONBLOCK keeps a FIFO from waiting for a writer.
        const int fd
            = openat(here, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) {
            // Counting each retry as a link stops a name that keeps changing from holding the walk
            // forever.
            if (++links > LINK_LIMIT)
                return -1;
            names.push_front(name);
            continue;
        }
        if (fd < 0 || fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
            if (fd >= 0) {
                close(fd);
                errno = EPERM;
            }
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    // The path ends in the folder or one entered.
    if (parent_of) {
        errno = EINVAL;
        return -1;
    }
    const int here = entered.empty() ? m_root.Get() : entered.back().Get();
    // The held descriptors are O_PATH and cannot be read, so "." opens the same folder anew with
    // the flags asked for.
    return openat(here, ".", (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC);
}
