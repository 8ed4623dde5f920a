// video/int10_state.h -- video BIOS services that read out or preserve the
// adapter's state: the EGA register interface (INT 10h AH=F0h-F5h, FAh), the
// display combination code (AH=1Ah), the functionality and state block
// (AH=1Bh) and the video state buffer (AH=1Ch, also VBE function 04h).
#pragma once

#include <cstdint>

#include "machine/types.h"

// The register groups of the EGA register interface, chosen by DX: an index
// port with `count` registers (data at the next port; the attribute
// controller reads at 3C1h), or a single register (`count` 0). `valid` is
// false for a group number the interface does not know.
struct EgaRegisterGroup {
    bool valid;
    uint16_t port;
    uint8_t count;
};
EgaRegisterGroup INT10_EgaRegisterGroup(uint16_t group);

// AH=F0h: BL = the register's value (BL selects it in an indexed group).
void INT10_ReadEgaRegister(uint8_t& bl, uint16_t group);
// AH=F1h: indexed groups: register BL = BH, then BL = BH; single: port = BL.
void INT10_WriteEgaRegister(uint8_t& bl, uint8_t bh, uint16_t group);
// AH=F2h/F3h: `count` registers from `first` to or from the table.
void INT10_ReadEgaRange(uint8_t first, uint8_t count, uint16_t group, LinearAddress table);
void INT10_WriteEgaRange(uint8_t first, uint8_t count, uint16_t group, LinearAddress table);
// AH=F4h/F5h: `count` entries of group (word), register, value.
void INT10_ReadEgaSet(uint16_t count, LinearAddress table);
void INT10_WriteEgaSet(uint16_t count, LinearAddress table);
// AH=FAh: the far pointer to the interface's version bytes.
FarPtr16 INT10_EgaInterfaceVersionPointer();

// AH=1Ah AL=00h: the display combination code pair, FFFFh when unknown.
uint16_t INT10_GetDisplayCombination();
// AH=1Ah AL=01h: selects the table entry that holds the pair.
void INT10_SetDisplayCombination(uint16_t codes);
// AH=1Bh: the 64-byte functionality and state block.
void INT10_GetFunctionalityInfo(LinearAddress block);

// AH=1Ch: the state buffer's size in 64-byte blocks for a mask of bit 0
// (hardware), bit 1 (BIOS data), bit 2 (DAC) and bit 3 (S3 registers); 0
// when the mask asks for none of the first three.
uint16_t INT10_StateBufferSize(uint16_t mask);
// Save and restore at `offset` of the segment that starts at `segment_base`
// (the block offsets in the buffer's header are offsets in that segment).
// False when the mask asks for none of the first three blocks.
bool INT10_SaveState(uint16_t mask, LinearAddress segment_base, uint16_t offset);
bool INT10_RestoreState(uint16_t mask, LinearAddress segment_base, uint16_t offset);
