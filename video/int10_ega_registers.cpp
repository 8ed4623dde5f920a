// The EGA register interface (INT 10h AH=F0h-F5h and FAh, as the EGA
// Register Interface of the Microsoft mouse driver and EGA.SYS defines it):
// adapter registers read and written by group, one at a time, in ranges or in
// sets of (group, register, value) entries. This BIOS keeps no shadow copies:
// every request reads or writes the adapter's ports, so it works on every
// machine with an EGA or VGA and changes nothing elsewhere.
//
// Accesses to the attribute controller end with its flip-flop reset and the
// palette handed back to the display (index 20h), so a register read or
// written through the interface does not leave the screen blank.
#include <algorithm>
#include <cstddef>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "video/int10_ports.h"
#include "video/int10_rom.h"
#include "video/int10_state.h"

namespace {

// A set-table entry (AH=F4h/F5h).
struct [[gnu::packed]] EgaSetEntry {
    uint16_t group; // as DX of AH=F0h
    uint8_t reg;
    uint8_t value;
};
static_assert(sizeof(EgaSetEntry) == 4 && offsetof(EgaSetEntry, reg) == 2
    && offsetof(EgaSetEntry, value) == 3);

EgaSetEntry ReadSetEntry(LinearAddress at)
{
    EgaSetEntry entry;
    MEM_ReadToHost(at, &entry, sizeof(entry));
    return entry;
}

void WriteSetEntry(LinearAddress at, const EgaSetEntry& entry)
{
    MEM_WriteFromHost(at, &entry, sizeof(entry));
}

// The version bytes of the interface at C000:0030 read as 0.0.
constexpr uint16_t VERSION_OFFSET = 0x0030;

bool IsAttribute(const EgaRegisterGroup& g)
{
    return g.port == INT10_ATTR_PORT;
}

void EndAttributeAccess()
{
    INT10_AttributeDisplayOn();
}

uint8_t ReadGroupRegister(const EgaRegisterGroup& g, uint8_t reg)
{
    if (g.count == 0)
        return IO_PortReadByte(g.port);
    if (!IsAttribute(g))
        return INT10_ReadIndexed(g.port, reg);
    const uint8_t value = INT10_ReadAttribute(reg);
    EndAttributeAccess();
    return value;
}

void WriteGroupRegister(const EgaRegisterGroup& g, uint8_t reg, uint8_t value)
{
    if (g.count == 0) {
        IO_PortWriteByte(g.port, value);
    } else if (IsAttribute(g)) {
        INT10_WriteAttribute(reg, value);
        EndAttributeAccess();
    } else {
        INT10_WriteIndexed(g.port, reg, value);
    }
}

} // namespace

EgaRegisterGroup INT10_EgaRegisterGroup(uint16_t group)
{
    switch (group) {
    case 0x00:
        return {true, INT10_CrtcPort(), 25};
    case 0x08:
        return {true, INT10_SEQ_PORT, 5};
    case 0x10:
        return {true, INT10_GFX_PORT, 9};
    case 0x18:
        return {true, INT10_ATTR_PORT, 20};
    case 0x20:
        return {true, 0x3C2, 0}; // misc output
    case 0x28:
        return {true, uint16_t(INT10_CrtcPort() + 6), 0}; // feature control
    case 0x30:
        return {true, 0x3CC, 0};
    case 0x38:
        return {true, 0x3CA, 0};
    default:
        return {false, 0, 0};
    }
}

void INT10_ReadEgaRegister(uint8_t& bl, uint16_t group)
{
    const EgaRegisterGroup g = INT10_EgaRegisterGroup(group);
    if (g.valid)
        bl = ReadGroupRegister(g, bl);
}

void INT10_WriteEgaRegister(uint8_t& bl, uint8_t bh, uint16_t group)
{
    const EgaRegisterGroup g = INT10_EgaRegisterGroup(group);
    if (!g.valid)
        return;
    if (g.count == 0) {
        IO_PortWriteByte(g.port, bl); // a single register takes its value in BL
        return;
    }
    WriteGroupRegister(g, bl, bh);
    bl = bh;
}

void INT10_ReadEgaRange(uint8_t first, uint8_t count, uint16_t group, LinearAddress table)
{
    const EgaRegisterGroup g = INT10_EgaRegisterGroup(group);
    if (!g.valid || g.count == 0 || first >= g.count)
        return;
    const uint32_t n = std::min<uint32_t>(count, g.count - first);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t reg = uint8_t(first + i);
        // Each attribute read needs the flip-flop on "index" again.
        MEM_WriteByte(
            table + i, IsAttribute(g) ? INT10_ReadAttribute(reg) : INT10_ReadIndexed(g.port, reg));
    }
    if (IsAttribute(g))
        EndAttributeAccess();
}

void INT10_WriteEgaRange(uint8_t first, uint8_t count, uint16_t group, LinearAddress table)
{
    const EgaRegisterGroup g = INT10_EgaRegisterGroup(group);
    if (!g.valid || g.count == 0 || first >= g.count)
        return;
    const uint32_t n = std::min<uint32_t>(count, g.count - first);
    if (IsAttribute(g))
        INT10_ResetAttributeFlipFlop();
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t reg = uint8_t(first + i);
        const uint8_t value = MEM_ReadByte(table + i);
        if (IsAttribute(g)) {
            IO_PortWriteByte(INT10_ATTR_PORT, reg);
            IO_PortWriteByte(INT10_ATTR_PORT, value);
        } else {
            INT10_WriteIndexed(g.port, reg, value);
        }
    }
    if (IsAttribute(g))
        EndAttributeAccess();
}

void INT10_ReadEgaSet(uint16_t count, LinearAddress table)
{
    for (uint32_t i = 0; i < count; ++i, table += sizeof(EgaSetEntry)) {
        EgaSetEntry entry = ReadSetEntry(table);
        const EgaRegisterGroup g = INT10_EgaRegisterGroup(entry.group);
        if (!g.valid)
            continue;
        entry.value = ReadGroupRegister(g, entry.reg);
        WriteSetEntry(table, entry);
    }
}

void INT10_WriteEgaSet(uint16_t count, LinearAddress table)
{
    for (uint32_t i = 0; i < count; ++i, table += sizeof(EgaSetEntry)) {
        const EgaSetEntry entry = ReadSetEntry(table);
        const EgaRegisterGroup g = INT10_EgaRegisterGroup(entry.group);
        if (g.valid)
            WriteGroupRegister(g, entry.reg, entry.value);
    }
}

FarPtr16 INT10_EgaInterfaceVersionPointer()
{
    return FarPtr16Make(INT10_ROM_BASE >> 4, VERSION_OFFSET);
}
