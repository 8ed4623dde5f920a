// Drive swap lists: a letter's disks in the order they were mounted.
#include "dos/drives/drive_swap.h"

#include <cstring>
#include <vector>

#include "config/section.h"
#include "dos/drives/dos_drive.h"
#include "frontend/console.h"

namespace {

// Keeps an ordered list of disks for each drive letter and decides which one sits in
// dos_drive_slots. Appending a disk only stores it; ActivateFirst or CycleAll puts one into the
// slot and calls its SwapIn. A list's current index refers to an existing disk whenever the list
// is not empty, so code that empties a list also sets the index back to 0.
struct SwapList {
    std::vector<DOS_Drive*> disks; // owned
    size_t current = 0;
};
SwapList diskswap_lists[DOS_DRIVES];

} // namespace

// Shut-down function of the "dos" section, run before the kernel's own: the
// kernel deletes the drives in dos_drive_slots, this the other disks of
// every list.
void DISKSWAP_Shutdown(Section* /*section*/)
{
    for (uint8_t letter = 0; letter < DOS_DRIVES; ++letter) {
        SwapList& list = diskswap_lists[letter];
        for (DOS_Drive* disk : list.disks) {
            if (disk != dos_drive_slots[letter])
                delete disk;
        }
        // The pointers are dropped along with the disks, so a second run finds empty lists and
        // deletes nothing twice.
        list.disks.clear();
        list.current = 0;
    }
}

void DISKSWAP_Startup(Section* section)
{
    DISKSWAP_Reset();
    if (section)
        section->RegisterShutdown(DISKSWAP_Shutdown);
}

void DISKSWAP_Reset()
{
    for (SwapList& list : diskswap_lists)
        list.current = 0;
}

void DISKSWAP_AppendDisk(uint8_t drive_index, DOS_Drive* drive)
{
    // With a null drive or a letter out of range nothing is stored, and the list takes no
    // ownership.
    if (drive_index < DOS_DRIVES && drive)
        diskswap_lists[drive_index].disks.push_back(drive);
}

void DISKSWAP_ActivateFirst(uint8_t drive_index)
{
    if (drive_index >= DOS_DRIVES)
        return;
    SwapList& list = diskswap_lists[drive_index];
    if (list.disks.empty())
        return;
    list.current = 0;
    dos_drive_slots[drive_index] = list.disks[0];
    list.disks[0]->SwapIn();
}

void DISKSWAP_CycleAll()
{
    for (uint8_t letter = 0; letter < DOS_DRIVES; ++letter) {
        SwapList& list = diskswap_lists[letter];
        if (list.disks.size() < 2)
            continue;
        // The modulo wraps from the last disk to the first: with three disks and current at 2, (2
        // + 1) % 3 gives 0.
        const size_t next = (list.current + 1) % list.disks.size();
        DOS_Drive* outgoing = list.disks[list.current];
        DOS_Drive* incoming = list.disks[next];
        std::memcpy(incoming->current_dir, outgoing->current_dir, sizeof(incoming->current_dir));
        incoming->SwapIn();
        dos_drive_slots[letter] = incoming;
        list.current = next;
        CONSOLE_PrintLine("Drive %c: disk %d of %d now active", 'A' + letter, int(next + 1),
            int(list.disks.size()));
    }
}

uint32_t DISKSWAP_DiskCount(uint8_t drive_index)
{
    return drive_index < DOS_DRIVES ? uint32_t(diskswap_lists[drive_index].disks.size()) : 0;
}

int DISKSWAP_UnmountLetter(uint8_t drive_index)
{
    if (drive_index >= DOS_DRIVES)
        return DOS_DETACHED;
    SwapList& list = diskswap_lists[drive_index];
    if (list.disks.empty()) {
        DOS_Drive* drive = dos_drive_slots[drive_index];
        return drive ? drive->Detach() : DOS_DETACHED;
    }
    DOS_Drive* current = list.disks[list.current];
    // Detach may destroy the object, as fatDrive's does, so from here on current is only compared
    // as an address and not dereferenced.
    const int refusal = current->Detach();
    if (refusal != DOS_DETACHED)
        return refusal;
    for (DOS_Drive* disk : list.disks) {
        if (disk != current)
            delete disk;
    }
    list.disks.clear();
    list.current = 0;
    return DOS_DETACHED;
}
