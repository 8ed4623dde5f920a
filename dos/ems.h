// dos/ems.h -- the expanded memory manager (Lotus/Intel/Microsoft EMS 4.0):
// int 67h, logical pages of 16 KB in guest RAM above the first megabyte plus
// 64 KB, made visible through the page frame at E000h and through 16 KB
// regions of the first megabyte; the device "EMMXXXX0" with its import
// record; int 4Bh answering "not supported". With the kinds "true" and
// "emm386" the same interrupt serves VCPI (dos/vcpi.h). EMS_Startup (an init
// function of the "dos" section, machine/init_functions.h) builds it.
#pragma once

#include <cstdint>

#include "machine/memory.h"

class Section;

// The "ems" setting: "true" 1, "emsboard" 2, "emm386" 3, anything else 0.
enum EmsKind : uint8_t {
    EMS_OFF = 0,
    EMS_TRUE = 1,
    EMS_BOARD = 2,
    EMS_EMM386 = 3,
};
uint8_t EMS_ReadType(Section* section);
extern uint8_t ems_kind; // EMS_OFF also on the PCjr

// Status codes in AH (EMS 4.0, "Status codes").
constexpr uint8_t EMS_OK = 0x00;
constexpr uint8_t EMS_INVALID_HANDLE = 0x83;
constexpr uint8_t EMS_UNDEFINED_FUNCTION = 0x84;
constexpr uint8_t EMS_NO_HANDLE = 0x85;
constexpr uint8_t EMS_NOT_ENOUGH_PAGES = 0x88;
constexpr uint8_t EMS_ZERO_PAGES = 0x89;
constexpr uint8_t EMS_LOGICAL_OUT_OF_RANGE = 0x8A;
constexpr uint8_t EMS_NOT_MAPPABLE = 0x8B;
constexpr uint8_t EMS_MAP_SAVED = 0x8D;
constexpr uint8_t EMS_NO_MAP_SAVED = 0x8E;
constexpr uint8_t EMS_INVALID_SUBFUNCTION = 0x8F;
constexpr uint8_t EMS_REGION_WRAPS = 0xA2; // a conventional region runs past 1 MB
constexpr uint8_t EMS_NAME_NOT_FOUND = 0xA0;

constexpr uint16_t EMS_HANDLES = 200; // 0 is the system handle
constexpr uint16_t EMS_FRAME_SEGMENT = 0xE000;
constexpr uint32_t EMS_FRAME_PAGES = 4;
constexpr uint32_t EMS_REGIONS = 64; // 16 KB regions of the first megabyte
constexpr uint32_t EMS_PAGE_SIZE = 16384;
constexpr uint32_t EMS_GUEST_PAGES_PER_PAGE = 4;
constexpr uint16_t EMS_UNMAPPED = 0xFFFF;
constexpr uint16_t EMS_NOT_ALLOCATED = 0xFFFF; // page count of a free handle
constexpr uint32_t EMS_SYSTEM_GUEST_PAGES = 96;

// What one physical page (or region) shows: a logical page of a handle.
struct EmsPageSlot {
    uint16_t handle = EMS_UNMAPPED;
    uint16_t page = EMS_UNMAPPED;
};
static_assert(sizeof(EmsPageSlot) == 4);

struct EmsHandleRecord {
    uint16_t pages = EMS_NOT_ALLOCATED;
    PageChainId chain = 0; // 4 guest pages per logical page; 0 = none
    uint8_t name[8] = {};
    bool map_saved = false;
    EmsPageSlot saved_map[EMS_FRAME_PAGES];
};

extern EmsPageSlot ems_frame_slots[EMS_FRAME_PAGES];
extern EmsPageSlot ems_region_slots[EMS_REGIONS]; // 56-59 unused: the frame's
extern EmsHandleRecord ems_handle_records[EMS_HANDLES];

uintptr_t EMS_ServiceInt67();
uintptr_t EMS_ServiceInt4B();
void EMS_Teardown(Section* section);

// The workers behind the int 67h rows; each answers a status code. Mapping
// changes reach the first-megabyte map at once; the TLB is flushed once per
// int 67h call (EMS_FlushMappings).
uint8_t EMS_OpenHandle(uint16_t pages, bool zero_allowed, uint16_t& handle);
uint8_t EMS_MapFramePage(uint16_t physical_page, uint16_t handle, uint16_t logical_page);
uint8_t EMS_MapRegion(uint16_t segment, uint16_t handle, uint16_t logical_page);
uint8_t EMS_ReapplyMappings();
uint8_t EMS_MoveRegion(); // AL, DS:SI region record
void EMS_FlushMappings();

bool EMS_ValidHandle(uint16_t handle);
// Gives a handle's pages back (its chain becomes 0), except the system
// handle's while the VCPI control area lies in them: those stay taken until
// the teardown.
void EMS_ReleasePages(uint16_t handle);
// The guest page (4 KB) that holds piece 0-3 of a handle's logical page.
uint32_t EMS_GuestPage(uint16_t handle, uint16_t logical_page, uint32_t piece);
// The slot that holds the mapping at a segment: a frame page's or a region's.
EmsPageSlot& EMS_SlotOfSegment(uint16_t segment);
// Whether 4Fh may save or restore the region of that segment.
bool EMS_PartialMappable(uint16_t segment);
