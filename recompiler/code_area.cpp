// Executable memory for translated code: two views of a memfd object, or one
// mapping switched with mprotect; placed near the program's globals.
#include "recompiler/code_area.h"

#include <initializer_list>
#include <sys/mman.h>
#include <unistd.h>

#include "machine/cpu/registers.h"

namespace {

constexpr size_t PAGE_BYTES = 4096;
constexpr uintptr_t HINT_ALIGN = 0x10000;
constexpr int64_t HINT_STEP = int64_t(1) << 28; // 256 MB

size_t RoundToPages(size_t size)
{
    return (size + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
}

bool WithinReach(uintptr_t start, size_t total)
{
    const auto anchor = reinterpret_cast<uintptr_t>(&guest_registers);
    const int64_t low = int64_t(start) - int64_t(anchor);
    const int64_t high = int64_t(start + total) - int64_t(anchor);
    return low >= -DYNREC_AREA_REACH && high <= DYNREC_AREA_REACH;
}

// Reserves `total` bytes without access near the guest state: below the
// program first (its heap grows upwards from the end of its data), then above
// it. A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a
// hint only; a mapping that landed elsewhere is given back.
uint8_t* ReserveNearGuestState(size_t total)
{
    const uintptr_t anchor = reinterpret_cast<uintptr_t>(&guest_registers) & ~(HINT_ALIGN - 1);
    for (int64_t side : {-1, 1}) {
        for (int64_t step = 2; step <= 5; ++step) {
            const int64_t offset = side * step * HINT_STEP;
            if (offset < 0 && anchor < uintptr_t(-offset) + HINT_ALIGN)
                continue;
            const uintptr_t hint = anchor + uintptr_t(offset);
            if (!WithinReach(hint, total))
                continue;
            void* p = mmap(reinterpret_cast<void*>(hint), total, PROT_NONE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == MAP_FAILED)
                continue;
            if (p == reinterpret_cast<void*>(hint))
                return static_cast<uint8_t*>(p);
            munmap(p, total);
        }
    }
    return nullptr;
}

bool MapViews(DynrecCodeArea& area, uint8_t* reserved, size_t size)
{
    const int fd = memfd_create("quarvo-code-cache", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    void* exec = MAP_FAILED;
    void* write = MAP_FAILED;
    if (ftruncate(fd, off_t(size)) == 0) {
        exec = mmap(reserved, size, PROT_READ | PROT_EXEC, MAP_SHARED | MAP_FIXED, fd, 0);
        write = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (exec == MAP_FAILED || write == MAP_FAILED) {
        if (write != MAP_FAILED)
            munmap(write, size);
        // Back to an inaccessible reservation for the next attempt.
        mmap(reserved, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        return false;
    }
    area.exec = reserved;
    area.write_offset = static_cast<uint8_t*>(write) - reserved;
    area.form = CodeAreaForm::Views;
    return true;
}

bool MapSwitched(DynrecCodeArea& area, uint8_t* reserved, size_t size)
{
    void* p = mmap(
        reserved, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED)
        return false;
    // A system that forbids executable anonymous memory refuses this.
    if (mprotect(reserved, size, PROT_READ | PROT_EXEC) != 0) {
        mmap(reserved, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        return false;
    }
    area.exec = reserved;
    area.write_offset = 0;
    area.form = CodeAreaForm::Switched;
    return true;
}

bool Map(DynrecCodeArea& area, size_t size, bool views, bool switched)
{
    DYNREC_UnmapCodeArea(area);
    const size_t usable = RoundToPages(size);
    uint8_t* reserved = ReserveNearGuestState(usable + PAGE_BYTES);
    if (!reserved)
        return false;
    if ((views && MapViews(area, reserved, usable))
        || (switched && MapSwitched(area, reserved, usable))) {
        area.size = usable;
        area.write_depth = 0;
        return true;
    }
    munmap(reserved, usable + PAGE_BYTES);
    return false;
}

} // namespace

bool DYNREC_MapCodeArea(DynrecCodeArea& area, size_t size)
{
    return Map(area, size, true, true);
}

bool DYNREC_MapCodeArea(DynrecCodeArea& area, size_t size, CodeAreaForm only)
{
    return Map(area, size, only == CodeAreaForm::Views, only == CodeAreaForm::Switched);
}

void DYNREC_UnmapCodeArea(DynrecCodeArea& area)
{
    if (!area.exec)
        return;
    if (area.form == CodeAreaForm::Views)
        munmap(area.exec + area.write_offset, area.size);
    munmap(area.exec, area.size + PAGE_BYTES);
    area = DynrecCodeArea {};
}

void DYNREC_BeginCodeWrite(DynrecCodeArea& area)
{
    if (area.form != CodeAreaForm::Switched || area.write_depth++ > 0)
        return;
    mprotect(area.exec, area.size, PROT_READ | PROT_WRITE);
}

void DYNREC_EndCodeWrite(DynrecCodeArea& area)
{
    if (area.form != CodeAreaForm::Switched || area.write_depth == 0 || --area.write_depth > 0)
        return;
    // Reached only after the same mapping was made executable once, so the
    // system allows it.
    mprotect(area.exec, area.size, PROT_READ | PROT_EXEC);
}
