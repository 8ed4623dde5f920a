// The image a bare-machine run boots: opened through the host's regular-file
// open, checked against the sizes the machine can use, and read only where the
// machine needs it.
#include <unistd.h>
#include <utility>

#include "config/host_file.h"
#include "tools/bare_machine/bare_machine.h"

namespace {

constexpr uint64_t SECTOR_SIZE = 512;
constexpr uint64_t ROM_SIZE = 0x10000;
// The largest diskette format the INT 13h reader knows, 2.88 MB (80 cylinders,
// 2 heads, 36 sectors); it reads no sector beyond it.
constexpr uint64_t LARGEST_FLOPPY = 2949120;

} // namespace

BareImage::BareImage(BareImage&& other) noexcept
    : fd(std::exchange(other.fd, -1))
    , size(other.size)
    , boot(std::move(other.boot))
{
}

BareImage& BareImage::operator=(BareImage&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        fd = std::exchange(other.fd, -1);
        size = other.size;
        boot = std::move(other.boot);
    }
    return *this;
}

BareImage::~BareImage()
{
    if (fd >= 0)
        close(fd);
}

bool BareImage::ReadAt(uint64_t offset, uint8_t* out, size_t count) const
{
    return HOST_ReadAt(fd, out, count, offset) == ssize_t(count);
}

BareImage BARE_OpenImage(const BareMachineOptions& options)
{
    const std::string& path = options.image_path;
    BareImage image;
    std::string refusal;
    image.fd = HOST_OpenRegularFile(path, image.size, refusal);
    if (image.fd < 0) {
        if (refusal.empty())
            throw BareMachineUsageError {"cannot open image '" + path + "'"};
        throw BareMachineUsageError {"image '" + path + "' is " + refusal};
    }
    const std::string size = std::to_string(image.size);
    if (options.kind == BootKind::Rom && image.size != ROM_SIZE)
        throw BareMachineUsageError {"a ROM image must be 65536 bytes; '" + path + "' has " + size};
    if (options.kind == BootKind::Floppy && image.size < SECTOR_SIZE)
        throw BareMachineUsageError {
            "a floppy image holds at least one 512-byte sector; '" + path + "' has " + size};
    if (options.kind == BootKind::Floppy && image.size > LARGEST_FLOPPY)
        throw BareMachineUsageError {"a floppy image holds at most "
            + std::to_string(LARGEST_FLOPPY) + " bytes (2.88 MB); '" + path + "' has " + size};
    image.boot.resize(options.kind == BootKind::Rom ? ROM_SIZE : SECTOR_SIZE);
    if (!image.ReadAt(0, image.boot.data(), image.boot.size()))
        throw BareMachineUsageError {"cannot read image '" + path + "'"};
    return image;
}
