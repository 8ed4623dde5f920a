// dos/vcpi.h -- the Virtual Control Program Interface 1.0 (Phar Lap and
// Quarterdeck, 1989) on int 67h AH=DEh, by which DOS extenders switch between
// virtual-8086 mode and their own protected mode; and the small virtual-8086
// monitor under whose tables the machine runs after a client's first return
// to virtual-8086 mode. Offered with the "ems" kinds "true" and "emm386" when
// the EMS system handle exists; its control area lies in that handle's first
// four pages (dos/ems.h).
#pragma once

#include <cstdint>

class CallbackHolder;

extern bool vcpi_active;
extern uint32_t vcpi_area_base;       // linear (= physical) address of the control area
extern uint16_t vcpi_pm_entry_offset; // offset of the protected-mode entry in its code segment
extern uint8_t vcpi_pic_bases[2];     // the 8259 vector bases a client announced

// Control-area layout: offsets from vcpi_area_base.
constexpr uint32_t VCPI_GDT = 0x0000;
constexpr uint32_t VCPI_LDT = 0x1000;
constexpr uint32_t VCPI_IDT = 0x2000;
constexpr uint32_t VCPI_STUBS = 0x2800;
constexpr uint32_t VCPI_MONITOR_ENTRY = 0x2E00;
constexpr uint32_t VCPI_TSS = 0x3000;
constexpr uint32_t VCPI_TSS_LIMIT = 0x0268;
constexpr uint32_t VCPI_AREA_SIZE = VCPI_TSS + VCPI_TSS_LIMIT;
constexpr uint16_t VCPI_MONITOR_STACK_TOP = 0x2000;

// Binds the protected-mode entry and the monitor on the holders and writes
// the control area at `area_base` (four consecutive guest pages).
void VCPI_Setup(uint32_t area_base, CallbackHolder& pm_entry, CallbackHolder& monitor);
// Gives back the pages that DE04h handed out; VCPI is no longer offered.
void VCPI_Teardown();

// int 67h AH=DEh, by AL; answers the status for AH (DE0Ch: AH as it stands).
uint8_t VCPI_ServiceInt67();
// The protected-mode entry (a far call from the client's protected mode).
uintptr_t VCPI_ServiceProtectedMode();
// The monitor: interrupts reflected to the real-mode vectors, the
// instructions that fault in virtual-8086 mode carried out.
uintptr_t V86MON_Dispatch();
