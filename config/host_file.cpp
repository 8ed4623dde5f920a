/*
 * Opens host files only when they prove to be regular ones, and moves their bytes either whole or
 * at a given offset. The whole-file reader gets its descriptor from the same open that image files
 * use, then fills the caller's string in a capped loop. Kinds are checked by name before an open
 * and again on the descriptor after it, because the name may change in between. Descriptors and
 * streams handed back belong to the caller.
 */
#include "config/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/termination.h"
#include "frontend/console.h"

namespace {

constexpr size_t READ_PIECE = 64 * 1024;

const char* FileKindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

std::string NotRegular(mode_t mode)
{
    return std::string(FileKindOf(mode)) + ", not a regular file";
}

// Closes the descriptor on every way out of the reader.
struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};

} // namespace

int HOST_OpenRegularFile(
    const std::string& path, uint64_t& size, std::string& refusal, bool writable)
{
    size = 0;
    // HOST_ReadWholeFile tells Missing from Refused by this text alone, so it has to stay empty on
    // a -1 that is not about the file's kind.
    refusal.clear();
    // Looked at before opening: opening a device may have effects of its own.
    struct stat info { };
    if (stat(path.c_str(), &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode)) {
        refusal = NotRegular(info.st_mode);
        return -1;
    }
    // O_NONBLOCK: should the name have become a FIFO since, the open does not
    // wait for a writer; the check below then refuses it.
    const int access = writable ? O_RDWR : O_RDONLY;
    const int fd = open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Asks the descriptor, so kind and size describe the very file opened, not whatever the name
    // meant at the first look.
    if (fstat(fd, &info) != 0) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        refusal = NotRegular(info.st_mode);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = uint64_t(info.st_size);
    return fd;
}

HostFileRead HOST_ReadWholeFile(
    const std::string& path, size_t limit, const char* kind, std::string& contents)
{
    contents.clear();
    uint64_t size = 0;
    std::string refusal;
    const int fd = HOST_OpenRegularFile(path, size, refusal);
    if (fd < 0) {
        if (refusal.empty())
            return HostFileRead::Missing;
        CONSOLE_PrintLine("HOST: %s %s not read: %s", kind, path.c_str(), refusal.c_str());
        return HostFileRead::Refused;
    }
    // From here the closer owns the descriptor, also when an exception such as a failed allocation
    // unwinds the loop.
    const FileCloser closer {fd};
    auto refuse_size = [&](const char* more) {
        CONSOLE_PrintLine("HOST: %s %s not read: it holds %s%llu bytes, more than the %zu a %s "
                          "may have",
            kind, path.c_str(), more, static_cast<unsigned long long>(size), limit, kind);
        contents.clear();
        return HostFileRead::Refused;
    };
    if (size > limit)
        return refuse_size("");

    // A file that grows while it is read is still cut off one byte past the cap.
    contents.reserve(size_t(size));
    char piece[READ_PIECE];
    for (;;) {
        HOST_QuitOnTermination();
        // Asks for one byte past the cap at most: with a limit of 1048576, sixteen full pieces
        // fill it and the next request is for 1 byte. Getting 0 then proves the file fits, getting
        // 1 proves it does not. The request is never 0, as contents cannot exceed the limit here.
        const size_t want = std::min(sizeof(piece), limit + 1 - contents.size());
        const ssize_t got = read(fd, piece, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            CONSOLE_PrintLine("HOST: %s %s not read: %s", kind, path.c_str(), std::strerror(errno));
            contents.clear();
            return HostFileRead::Refused;
        }
        // The end comes from read, not from the size seen at opening, so a file that shrank
        // meanwhile is still read correctly.
        if (got == 0)
            break;
        contents.append(piece, size_t(got));
        if (contents.size() > limit) {
            size = contents.size();
            return refuse_size("at least ");
        }
    }
    return HostFileRead::Read;
}

ssize_t HOST_ReadAt(int fd, void* data, size_t count, uint64_t offset)
{
    size_t done = 0;
    while (done < count) {
        // Buffer and offset advance together: if 1000 bytes are wanted at 5000 and 600 arrive, the
        // next call asks for 400 at 5600.
        const ssize_t got
            = pread(fd, static_cast<uint8_t*>(data) + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

size_t HOST_WriteAt(int fd, const void* data, size_t count, uint64_t offset)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t put = pwrite(
            fd, static_cast<const uint8_t*>(data) + done, count - done, off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // Zero ends the loop too, since retrying a write that makes no progress might never
        // finish.
        if (put <= 0)
            break;
        done += size_t(put);
    }
    return done;
}

FILE* HOST_CreateTextFile(const std::string& path)
{
    struct stat info { };
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return nullptr;
    const int fd = open(
        path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "w");
    // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // it to be closed here.
    if (!file)
        close(fd);
    return file;
}
