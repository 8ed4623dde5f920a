// machine/pic.h -- the two cascaded 8259A interrupt controllers of the AT:
// master at 20h/21h (IRQ 0-7), slave at A0h/A1h (IRQ 8-15) on master line 2.
#pragma once

#include <cstdint>

class Section;

// Some line may be deliverable: PIC_ServiceIrqs must look at the next slice
// boundary. Read by every CPU core.
extern bool pic_irq_check_pending;

// Device lines, IRQ 0-15 (8-15 are the slave's lines 0-7); larger numbers
// are ignored. Edge-triggered: raising a line already requested does nothing.
void PIC_RaiseIrq(uint32_t irq);
// Withdraws a raised request that was not yet taken.
void PIC_LowerIrq(uint32_t irq);
// Masks or unmasks one line in its controller's IMR.
void PIC_MaskIrq(uint32_t irq, bool masked);

// Delivers at most one interrupt to the CPU, when IF is set.
void PIC_ServiceIrqs();
// Asks for a look at the lines before the next slice and ends the running one
// at the next instruction boundary, without losing the tick's cycles.
void PIC_RequestIrqCheck();

// Init function of the main section, and its shut-down function.
void PIC_Startup(Section* section);
void PIC_Teardown(Section* section);

// A read-only view of one controller's registers, for diagnostics and tests.
struct PicRegisters {
    uint8_t irr;
    uint8_t imr;
    uint8_t isr;
    uint8_t vector_base;
    uint8_t top_in_service; // 8 when nothing is in service
    bool special_mask;
    bool auto_eoi;
    uint32_t icw_step; // 0 when not initialising
};
PicRegisters PIC_GetRegisters(bool slave);
