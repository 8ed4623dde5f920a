// bios/keyboard_controller.h -- the 8042 keyboard controller and its keyboard:
// port 60h (data), 61h (system control: speaker gate, refresh toggle) and 64h
// (status and controller commands). Keys from the front end become scan-code
// set 1 bytes that reach the guest one at a time through port 60h and IRQ 1
// (IRQ 6 on the PCjr), each only after the last was read.
#pragma once

#include <cstdint>

#include "bios/keyboard_keys.h"

class Section;

// Size of the controller's byte queue; a byte beyond it is lost.
constexpr uint32_t KBC_QUEUE_SIZE = 32;
// Emulated time between a byte's arrival (or the read of the previous one) and
// its delivery.
constexpr float KBC_DELIVERY_DELAY_MS = 0.3f;

// A key went down or up: its scan-code sequence joins the queue. Called by the
// front end between CPU slices and by the typematic repeat. A key outside
// 1..KBD_LAST ends the run with "Unsupported key press".
void KBC_QueueKeyEvent(KeyboardKey key, bool pressed);
// Empties the queue, cancels the pending delivery and stops the key repeat (a
// key held while the front end paused must not go on repeating after it).
void KBC_FlushBuffer();

// Init function of the "cpu" section: the port handlers, the typematic tick,
// the state reset. Its shut-down removes the tick listener and the pending
// delivery.
void KBC_Startup(Section* section);

// Port handlers.
uint64_t KBC_ReadDataPort(uint32_t port, uint32_t width);
void KBC_WriteDataPort(uint32_t port, uint32_t value, uint32_t width);
uint64_t KBC_ReadPort61(uint32_t port, uint32_t width);
void KBC_WritePort61(uint32_t port, uint32_t value, uint32_t width);
uint64_t KBC_ReadStatusPort(uint32_t port, uint32_t width);
void KBC_WriteCommandPort(uint32_t port, uint32_t value, uint32_t width);
