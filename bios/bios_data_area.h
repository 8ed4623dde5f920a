// bios/bios_data_area.h -- the BIOS data area, 256 bytes at 0040:0000 (IBM PC
// AT Technical Reference, "BIOS data area"; RBIL memory table M0040). Programs
// read and write it directly, so the BIOS keeps nothing of it in host memory:
// every field is read afresh through the guest-memory accessors. The video
// fields (49h-66h, 84h-8Ah, A8h) belong to the video BIOS (video/int10_bda.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/guest_record.h"

constexpr uint16_t BDA_SEGMENT = 0x0040;
constexpr LinearAddress BDA_BASE = 0x0400;
constexpr uint32_t BDA_SIZE = 0x100;

struct [[gnu::packed]] BiosDataLayout {
    uint16_t com_ports[4];      // 00h, base ports of COM1-COM4, 0 = none
    uint16_t lpt_ports[3];      // 08h, base ports of LPT1-LPT3 in detection order
    uint16_t reserved_0e;       // 0Eh
    uint16_t equipment;         // 10h, the int 11h word
    uint8_t reserved_12;        // 12h
    uint16_t memory_kb;         // 13h, conventional memory (int 12h)
    uint16_t full_memory_kb;    // 15h, PCjr and Tandy: memory fitted
    uint8_t keyboard_flags1;    // 17h, shift and lock states
    uint8_t keyboard_flags2;    // 18h, keys held, pause
    uint8_t alt_keypad;         // 19h, the Alt+keypad code being typed
    uint16_t key_head;          // 1Ah, offset of the next key word to take
    uint16_t key_tail;          // 1Ch, offset of the next free key word
    uint16_t key_buffer[16];    // 1Eh, the default key buffer
    uint8_t reserved_3e;        // 3Eh, diskette recalibrate status
    uint8_t motor_status;       // 3Fh, diskette motors
    uint8_t motor_timeout;      // 40h, ticks until the motors stop
    uint8_t reserved_41[0x2B];  // 41h, diskette status and the video fields
    uint32_t timer_ticks;       // 6Ch, ticks since midnight
    uint8_t timer_overflow;     // 70h, midnight passed since the last int 1Ah AH=00h
    uint8_t reserved_71[4];     // 71h
    uint8_t hard_disk_count;    // 75h
    uint8_t reserved_76[2];     // 76h
    uint8_t lpt_timeouts[4];    // 78h, printer time-outs
    uint8_t com_timeouts[4];    // 7Ch, serial time-outs in seconds
    uint16_t key_buffer_start;  // 80h, offset of the key buffer
    uint16_t key_buffer_end;    // 82h, offset just past it
    uint8_t reserved_84[0x12];  // 84h, video fields
    uint8_t keyboard_flags3;    // 96h, prefixes, right-hand modifiers, enhanced keyboard
    uint8_t keyboard_leds;      // 97h
    uint32_t wait_flag_pointer; // 98h, far pointer of the event wait's user flag
    uint32_t wait_count;        // 9Ch, event wait left, in microseconds
    uint8_t wait_active;        // A0h
    uint8_t wait_user_flag;     // A1h, the default user flag: bit 7 when the wait ended
    uint8_t reserved_a2[0x2E];  // A2h
    uint16_t tandy_dac_length;  // D0h, Tandy DAC BIOS: bytes still to transfer
    uint16_t tandy_dac_rate;    // D2h, divider, amplitude, record flag
    uint8_t tandy_dac_page;     // D4h, FFh idle, else the buffer's 64 KB page
    uint8_t reserved_d5;        // D5h
    uint32_t tandy_dac_vector;  // D6h, the IRQ vector the DAC stub replaced
    uint8_t reserved_da[0x26];  // DAh
};
static_assert(sizeof(BiosDataLayout) == BDA_SIZE);
static_assert(offsetof(BiosDataLayout, lpt_ports) == 0x08);
static_assert(offsetof(BiosDataLayout, equipment) == 0x10);
static_assert(offsetof(BiosDataLayout, memory_kb) == 0x13);
static_assert(offsetof(BiosDataLayout, full_memory_kb) == 0x15);
static_assert(offsetof(BiosDataLayout, keyboard_flags1) == 0x17);
static_assert(offsetof(BiosDataLayout, key_head) == 0x1A);
static_assert(offsetof(BiosDataLayout, key_buffer) == 0x1E);
static_assert(offsetof(BiosDataLayout, motor_status) == 0x3F);
static_assert(offsetof(BiosDataLayout, timer_ticks) == 0x6C);
static_assert(offsetof(BiosDataLayout, timer_overflow) == 0x70);
static_assert(offsetof(BiosDataLayout, hard_disk_count) == 0x75);
static_assert(offsetof(BiosDataLayout, lpt_timeouts) == 0x78);
static_assert(offsetof(BiosDataLayout, com_timeouts) == 0x7C);
static_assert(offsetof(BiosDataLayout, key_buffer_start) == 0x80);
static_assert(offsetof(BiosDataLayout, keyboard_flags3) == 0x96);
static_assert(offsetof(BiosDataLayout, wait_flag_pointer) == 0x98);
static_assert(offsetof(BiosDataLayout, wait_count) == 0x9C);
static_assert(offsetof(BiosDataLayout, wait_active) == 0xA0);
static_assert(offsetof(BiosDataLayout, tandy_dac_length) == 0xD0);
static_assert(offsetof(BiosDataLayout, tandy_dac_page) == 0xD4);
static_assert(offsetof(BiosDataLayout, tandy_dac_vector) == 0xD6);

// A scalar field of the data area: BDA_FIELD(timer_ticks).
#define BDA_FIELD(member) GUEST_FIELD(BiosDataLayout, member)

// Element `index` of one of the port or time-out arrays, or a word at an
// offset of segment 40h (the key buffer's head and tail are such offsets).
constexpr GuestField<uint16_t> BDA_ComPort(uint32_t index)
{
    return {uint32_t(offsetof(BiosDataLayout, com_ports) + 2 * index)};
}
constexpr GuestField<uint16_t> BDA_LptPort(uint32_t index)
{
    return {uint32_t(offsetof(BiosDataLayout, lpt_ports) + 2 * index)};
}
constexpr GuestField<uint8_t> BDA_LptTimeout(uint32_t index)
{
    return {uint32_t(offsetof(BiosDataLayout, lpt_timeouts) + index)};
}
constexpr GuestField<uint8_t> BDA_ComTimeout(uint32_t index)
{
    return {uint32_t(offsetof(BiosDataLayout, com_timeouts) + index)};
}
constexpr GuestField<uint16_t> BDA_WordAt(uint16_t offset)
{
    return {offset};
}

// The data area as a view: bda.Get(BDA_FIELD(equipment)), bda.Set(...).
class BiosData : public GuestRecordView {
public:
    BiosData()
        : GuestRecordView(BDA_BASE)
    {
    }
};
