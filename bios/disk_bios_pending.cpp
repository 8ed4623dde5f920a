// Stand-in for the disk BIOS until it is built: no int 13h of its own, so the
// vector keeps the default handler (and bare-machine its floppy reader), and
// no drive is counted at start; a floppy drive that MOUNT adds is counted as
// the disk BIOS counts it. Weak: the real definitions replace them.
#include "bios/bios_data_area.h"
#include "bios/disk_bios.h"
#include "machine/cmos.h"

__attribute__((weak)) void BIOSDISK_Setup() { }

__attribute__((weak)) void BIOSDISK_AddFloppyToEquipment()
{
    const BiosData bda;
    uint16_t equipment = bda.Get(BDA_FIELD(equipment));
    if (equipment & 0x0001)
        equipment = uint16_t((equipment & ~0x00C0) | 0x0040);
    else
        equipment |= 0x0001;
    bda.Set(BDA_FIELD(equipment), equipment);
    CMOS_StoreByte(0x14, uint8_t(equipment & 0xFF));
}
