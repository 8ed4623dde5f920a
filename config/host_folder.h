// config/host_folder.h -- a host folder held open by a directory descriptor,
// with every path beneath it opened one name at a time from that descriptor.
//
// A path is never handed to the host by name: each name is opened with
// openat(..., O_NOFOLLOW) in the folder reached so far, a symbolic link is
// read on its own descriptor and followed by the walk itself, "." and ".." are
// taken within the walk, and a path that would leave the folder fails with
// EXDEV. Whatever another process does to the folder meanwhile (a link swapped
// between an inside and an outside target, a name replaced by a FIFO), what
// comes back is an object reached from inside the folder. Hard links and
// mount points are files and folders of the folder like any other.
#pragma once

#include <string>
#include <sys/types.h>

// A descriptor that closes itself.
class HostDescriptor {
public:
    HostDescriptor() = default;
    explicit HostDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~HostDescriptor();
    HostDescriptor(HostDescriptor&& other) noexcept
        : m_fd(other.Release())
    {
    }
    HostDescriptor& operator=(HostDescriptor&& other) noexcept;
    HostDescriptor(const HostDescriptor&) = delete;
    HostDescriptor& operator=(const HostDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int Release();

private:
    int m_fd = -1;
};

class HostFolder {
public:
    // Opens the folder at once; IsOpen() is false when it is not a folder.
    explicit HostFolder(const std::string& path);

    bool IsOpen() const { return m_root.IsOpen(); }

    // Opens the '/'-separated path beneath the folder ("" is the folder
    // itself) with open(2) flags: O_RDONLY, O_RDWR, O_PATH, or O_CREAT with
    // O_EXCL, which fails with EEXIST on any name already there, a link
    // included. Only a regular file or a folder is opened for reading or
    // writing (anything else fails with EPERM before it is opened, so a
    // device never sees an open); O_PATH gives whatever the path reaches. The
    // descriptor is closed on exec and blocks as usual; the caller's fstat on
    // it tells what was reached. -1 with errno otherwise.
    int Open(const std::string& relative, int flags, mode_t mode = 0) const;
    // Open, for a path that must reach a regular file: a folder fails with
    // EISDIR.
    int OpenFile(const std::string& relative, int flags) const;

    // The folder that holds the last name of the path, and that name, for the
    // *at calls (unlinkat, mkdirat, renameat) that never follow a link in the
    // last place. -1 with errno when the path has no last name ("", "..") or
    // its folder cannot be reached.
    int OpenParent(const std::string& relative, std::string& name) const;

private:
    int Walk(const std::string& relative, int flags, mode_t mode, std::string* parent_of) const;
    // The part of an absolute link target below the folder; false when it
    // does not lead into the folder.
    bool Beneath(const std::string& target, std::string& rest) const;

    HostDescriptor m_root;
    std::string m_path;     // as given, without a trailing '/'
    std::string m_resolved; // the same with its links resolved
};
