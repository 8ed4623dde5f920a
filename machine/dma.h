// machine/dma.h -- the two 8237 DMA controllers of the AT: the primary with the
// 8-bit channels 0-3 at ports 00h-0Fh, and on EGA and VGA machines the secondary
// with the 16-bit channels 4-7 at the even ports C0h-DEh, each channel with its
// page register.
//
// The controllers move nothing on their own. A device that owns a channel pulls
// or pushes data with the channel's ReadMemory / WriteMemory and learns of mask
// changes and terminal counts through the listener it registers.
#pragma once

#include <cstdint>

class Section;
class Dma8237Channel;

enum DmaSignal : uint8_t {
    DMA_EV_TERMINAL_COUNT = 0,
    DMA_EV_MASKED = 1,
    DMA_EV_UNMASKED = 2,
    DMA_EV_TRANSFER_DONE = 3,
};

using DmaListenerFn = void (*)(Dma8237Channel* channel, DmaSignal signal);

// One channel. Units are bytes on channels 0-3 and 16-bit words on 4-7; host
// buffers hold units << width_shift bytes. The transfer operations ignore the
// mask bit: a device transfers only while its listener says it is unmasked.
class Dma8237Channel {
public:
    Dma8237Channel(uint8_t number, uint8_t shift);

    // Device pulls from guest memory / pushes into guest memory; result the
    // units moved, fewer than asked when the count ran out without auto-init.
    uint32_t ReadMemory(uint32_t units, void* destination);
    uint32_t WriteMemory(uint32_t units, const void* source);

    // Stores the listener and, when there is one, tells it the mask state at
    // once; the request bit then shows whether a listener is still set.
    void SetListener(DmaListenerFn fn);

    // The mask bit as the registers set it; the listener hears of it.
    void SetMasked(bool mask);
    void SetPageRegister(uint8_t value);
    // Calls the listener, when one is set.
    void Signal(DmaSignal signal);

    uint32_t page_base = 0;       // (page register >> width_shift) << (16 + width_shift)
    uint16_t base_address = 0;    // programmed start, in units
    uint32_t current_address = 0; // in units
    uint16_t base_count = 0;      // units minus one
    uint16_t current_count = 0;   // units left minus one
    uint8_t channel_number = 0;
    uint8_t page_register = 0;
    uint8_t width_shift = 0;
    bool autoinit = false;
    bool masked = true;
    bool terminal_count = false; // count ran out since the status register was read
    bool request = false;
    DmaListenerFn listener = nullptr;

private:
    uint32_t Transfer(uint32_t units, uint8_t* to_host, const uint8_t* from_host);
};

// Init function of the "cpu" section, and its shut-down function.
void DMA_Startup(Section* section);
void DMA_Teardown(Section* section);

// Channel 0-7, or null: 4-7 exist only with the secondary controller.
Dma8237Channel* DMA_ChannelAt(uint32_t number);
bool DMA_HasSecondController();
// Deletes the secondary controller and frees its ports (C0h-DEh, 89h-8Bh) for
// another device; nothing when it is absent.
void DMA_RemoveSecondController();
// Mask applied to channel addresses; FFFFh keeps transfers inside their page.
void DMA_SetWrapMask(uint32_t mask);

// Handlers of every DMA port.
void DMA_HandlePortWrite(uint32_t port, uint32_t value, uint32_t width);
uint64_t DMA_HandlePortRead(uint32_t port, uint32_t width);

// The byte copies behind the transfers: `units` units at `address` (in units)
// of the page at `page_base`, wrapping inside the page unless the wrap mask is
// wider. Bytes that fall beyond guest RAM read FFh; writes to them are dropped.
void DMA_CopyFromGuest(
    uint32_t page_base, uint32_t address, uint8_t* destination, uint32_t units, uint8_t shift);
void DMA_CopyToGuest(
    uint32_t page_base, uint32_t address, const uint8_t* source, uint32_t units, uint8_t shift);
