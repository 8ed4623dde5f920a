// dos/ems.h -- the expanded memory manager (Lotus/Intel/Microsoft EMS 4.0):
// int 67h, logical pages of 16 KB in guest RAM above the first megabyte plus
// 64 KB, made visible through the page frame at E000h and through 16 KB
// regions of the first megabyte; the device "EMMXXXX0" with its import
// record; int 4Bh answering "not supported". EMS_Startup (an init function of
// the "dos" section, machine/init_functions.h) builds it.
#pragma once

#include <cstdint>

class Section;

// The "ems" setting: "true" 1, "emsboard" 2, "emm386" 3, anything else 0.
enum EmsKind : uint8_t {
    EMS_OFF = 0,
    EMS_TRUE = 1,
    EMS_BOARD = 2,
    EMS_EMM386 = 3,
};
uint8_t EMS_ReadType(Section* section);
