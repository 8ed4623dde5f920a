// bios/keyboard_bios.h -- the keyboard BIOS: IRQ 1 turns the controller's scan
// codes into key words (scan code high, character low) in the BIOS key buffer
// and keeps the shift and lock states in the BIOS data area; int 16h hands the
// words to programs. The buffer and the flags live only in guest memory.
#pragma once

#include <cstdint>

// Flag bits of the data area (IBM PC AT Technical Reference, keyboard BIOS).
// 40h:17h
constexpr uint8_t KBD_FLAG1_RIGHT_SHIFT = 0x01;
constexpr uint8_t KBD_FLAG1_LEFT_SHIFT = 0x02;
constexpr uint8_t KBD_FLAG1_CTRL = 0x04;
constexpr uint8_t KBD_FLAG1_ALT = 0x08;
constexpr uint8_t KBD_FLAG1_SCROLL_LOCK = 0x10;
constexpr uint8_t KBD_FLAG1_NUM_LOCK = 0x20;
constexpr uint8_t KBD_FLAG1_CAPS_LOCK = 0x40;
constexpr uint8_t KBD_FLAG1_INSERT = 0x80;
// 40h:18h
constexpr uint8_t KBD_FLAG2_LEFT_CTRL = 0x01;
constexpr uint8_t KBD_FLAG2_LEFT_ALT = 0x02;
constexpr uint8_t KBD_FLAG2_SYSREQ = 0x04;
constexpr uint8_t KBD_FLAG2_PAUSE = 0x08;
constexpr uint8_t KBD_FLAG2_SCROLL_KEY = 0x10;
constexpr uint8_t KBD_FLAG2_NUM_KEY = 0x20;
constexpr uint8_t KBD_FLAG2_CAPS_KEY = 0x40;
constexpr uint8_t KBD_FLAG2_INSERT_KEY = 0x80;
// 40h:96h
constexpr uint8_t KBD_FLAG3_E1_PREFIX = 0x01;
constexpr uint8_t KBD_FLAG3_E0_PREFIX = 0x02;
constexpr uint8_t KBD_FLAG3_RIGHT_CTRL = 0x04;
constexpr uint8_t KBD_FLAG3_RIGHT_ALT = 0x08;
constexpr uint8_t KBD_FLAG3_ENHANCED = 0x10;
// 40h:97h
constexpr uint8_t KBD_LED_SCROLL_LOCK = 0x01;
constexpr uint8_t KBD_LED_NUM_LOCK = 0x02;
constexpr uint8_t KBD_LED_CAPS_LOCK = 0x04;

// The default buffer: offsets 1Eh-3Dh of segment 40h, 15 key words.
constexpr uint16_t KBD_BUFFER_START = 0x1E;
constexpr uint16_t KBD_BUFFER_END = 0x3E;

// Called by the BIOS construction: the data-area fields, int 16h and the
// IRQ 1 handler at F000:E987 (and the PCjr's IRQ 6 stub).
void BIOSKBD_Setup();

// Stores a key word at the buffer's tail; false when the buffer is full. While
// a pause is active the word is dropped and reported as stored.
bool BIOSKBD_EnqueueKey(uint16_t word);
// The word at the head, taken out or left in place; false when empty.
bool BIOSKBD_TakeKey(uint16_t& word);
bool BIOSKBD_PeekKey(uint16_t& word);
// For the int 16h calls that predate the enhanced keyboard: true when they
// must drop the word; may change it to its old form (keypad Enter and slash,
// the gray cursor keys).
bool BIOSKBD_FilterEnhancedKey(uint16_t& word);

// Callback handlers: IRQ 1 (entered with the scan code in AL) and int 16h.
uintptr_t BIOSKBD_ServiceIrq1();
uintptr_t BIOSKBD_ServiceInt16();
