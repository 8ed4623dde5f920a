// machine/pic.cpp -- two 8259A programmable interrupt controllers, cascaded as
// in the IBM PC AT: the slave's INT output drives master line 2.
//
// Register model after the Intel 8259A datasheet: IRR, IMR, ISR, ICW1-ICW4,
// OCW1-OCW3. Edge-triggered, fully nested fixed priority (line 0 highest),
// special mask mode, automatic EOI and the poll command (OCW3) are emulated.
// Not emulated, and ignored with one log line each when a guest programs them:
// level triggering, the 4-byte call interval and 8080/8085 mode (ICW1/ICW4)
// and priority rotation (OCW2); the controller goes on edge-triggered, fully
// nested, with fixed priority. Special fully nested mode (ICW4 bit 4) is
// accepted and treated as fully nested. Buffered mode and the master/slave
// bits of ICW4 and the cascade identity of ICW3 have no effect on a PC and are
// ignored.
//
// Interrupts are handed to the CPU only between slices: raising a line marks a
// check as pending and cuts the running slice short.
#include "machine/pic.h"

#include <memory>

#include "config/section.h"
#include "frontend/console.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/pic_events.h"

bool pic_irq_check_pending = false;

namespace {

void RequestCascade();
void WithdrawCascade();

// What a guest may program that the controller does not model; each is logged
// the first time and then ignored.
enum Unmodelled {
    UNMODELLED_INTERVAL,
    UNMODELLED_LEVEL,
    UNMODELLED_8080,
    UNMODELLED_ROTATION,
    UNMODELLED_EMPTY_CASCADE,
    UNMODELLED_KINDS,
};
bool unmodelled_logged[UNMODELLED_KINDS] = {};

void LogUnmodelled(Unmodelled kind)
{
    static const char* const TEXTS[UNMODELLED_KINDS] = {
        "the 4-byte call interval (ICW1 ADI) is not emulated; ignored",
        "level triggering (ICW1 LTIM) is not emulated; edge triggering goes on",
        "8080/8085 mode is not emulated; 8086 mode goes on",
        "priority rotation (OCW2) is not emulated; priorities stay fixed",
        "the master delivered line 2 with no line of the slave requesting; ignored",
    };
    if (unmodelled_logged[kind])
        return;
    unmodelled_logged[kind] = true;
    CONSOLE_PrintLine("PIC: %s", TEXTS[kind]);
}

struct PicChip {
    uint64_t icw_total = 0; // words expected after ICW1: 2, or 3 with ICW4
    uint64_t icw_step = 0;  // 0: data port takes OCW1; 1-3: next is ICW2/ICW3/ICW4
    bool special_mask = false;
    bool auto_eoi = false;
    bool rotate_auto_eoi = false;
    bool single_mode = false;
    bool read_isr = false;
    bool poll_next_read = false; // OCW3 poll: the next status read acknowledges
    uint8_t vector_base = 0;
    uint8_t irr = 0;
    uint8_t imr = 0xff;
    uint8_t imr_inverse = 0;
    uint8_t isr = 0;
    uint8_t isr_inverse = 0xff;
    uint8_t top_in_service = 8; // 8: nothing in service
    bool is_master = false;

    uint8_t Limit() const { return special_mask ? 8 : top_in_service; }

    // Lines requested, unmasked, not in service and above the priority limit.
    uint8_t DeliverableLines() const
    {
        const uint8_t below_limit = static_cast<uint8_t>((1u << Limit()) - 1);
        return irr & imr_inverse & isr_inverse & below_limit;
    }

    // Could a newly raised line be delivered right away?
    bool CanDeliver(uint32_t line) const
    {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if ((imr & bit) || (isr & bit))
            return false;
        return special_mask || line < top_in_service;
    }

    void Check()
    {
        const bool deliverable = DeliverableLines() != 0;
        if (is_master) {
            if (deliverable)
                PIC_RequestIrqCheck();
            else
                pic_irq_check_pending = false;
        } else {
            if (deliverable)
                RequestCascade();
            else
                WithdrawCascade();
        }
    }

    void LoadMask(uint8_t value)
    {
        // On the PCjr the keyboard's IRQ 6 doubles as the NMI source and
        // cannot be masked (IBM PCjr Technical Reference).
        if (is_master && machine_kind == MACHINE_PCJR)
            value &= static_cast<uint8_t>(~0x40);
        const uint8_t old = imr;
        imr = value;
        imr_inverse = static_cast<uint8_t>(~value);
        if (((old ^ value) & irr & isr_inverse) == 0)
            return;
        Check();
    }

    void StartService(uint32_t line)
    {
        irr &= static_cast<uint8_t>(~(1u << line));
        if (auto_eoi) {
            if (rotate_auto_eoi)
                LogUnmodelled(UNMODELLED_ROTATION);
            return;
        }
        isr |= static_cast<uint8_t>(1u << line);
        isr_inverse = static_cast<uint8_t>(~isr);
        top_in_service = static_cast<uint8_t>(line);
    }

    void EndOfInterrupt(uint32_t line)
    {
        isr &= static_cast<uint8_t>(~(1u << line));
        isr_inverse = static_cast<uint8_t>(~isr);
        top_in_service = isr ? static_cast<uint8_t>(__builtin_ctz(isr)) : 8;
        Check();
    }
};

PicChip pic_chips[2];
PicChip& pic_master = pic_chips[0];
PicChip& pic_slave = pic_chips[1];

constexpr uint8_t CASCADE_BIT = 1u << 2;

void RequestCascade()
{
    if (pic_master.irr & CASCADE_BIT)
        return;
    pic_master.irr |= CASCADE_BIT;
    if ((pic_master.imr & CASCADE_BIT) || (pic_master.isr & CASCADE_BIT))
        return;
    if (pic_master.special_mask || pic_master.top_in_service > 2)
        PIC_RequestIrqCheck();
}

void WithdrawCascade()
{
    if (!(pic_master.irr & CASCADE_BIT))
        return;
    pic_master.irr &= static_cast<uint8_t>(~CASCADE_BIT);
    if ((pic_master.imr & CASCADE_BIT) || (pic_master.isr & CASCADE_BIT))
        return;
    if (!pic_master.special_mask && pic_master.top_in_service <= 2)
        return;
    if (pic_master.DeliverableLines())
        PIC_RequestIrqCheck();
    else
        pic_irq_check_pending = false;
}

PicChip& ChipOfPort(uint32_t port)
{
    return (port & 0x80) ? pic_slave : pic_master;
}

// The poll word (Intel 8259A datasheet, "The Poll Command"): bit 7 set when a
// line requests service, bits 0-2 the highest such line, which the read
// acknowledges as an interrupt acknowledge cycle would.
uint8_t Poll(PicChip& chip)
{
    const uint8_t lines = chip.DeliverableLines();
    if (!lines)
        return 0x00;
    const uint32_t line = __builtin_ctz(lines);
    chip.StartService(line);
    chip.Check();
    return static_cast<uint8_t>(0x80 | line);
}

uint64_t PIC_ReadStatusPort(uint32_t port, uint32_t /*width*/)
{
    PicChip& chip = ChipOfPort(port);
    if (chip.poll_next_read) {
        chip.poll_next_read = false;
        return Poll(chip);
    }
    return chip.read_isr ? chip.isr : chip.irr;
}

uint64_t PIC_ReadMaskPort(uint32_t port, uint32_t /*width*/)
{
    return ChipOfPort(port).imr;
}

void PIC_WriteControlPort(uint32_t port, uint32_t written, uint32_t /*width*/)
{
    PicChip& chip = ChipOfPort(port);
    const uint8_t value = static_cast<uint8_t>(written);
    if (value & 0x10) {
        // ICW1 (Intel 8259A datasheet): D0 IC4, D1 SNGL, D2 ADI, D3 LTIM,
        // D5-D7 the 8080/8085 call address.
        if (value & 0x04)
            LogUnmodelled(UNMODELLED_INTERVAL);
        if (value & 0x08)
            LogUnmodelled(UNMODELLED_LEVEL);
        chip.icw_step = 1;
        chip.poll_next_read = false;
        chip.icw_total = 2 + (value & 0x01);
        chip.single_mode = (value & 0x02) != 0;
        return;
    }
    if (value & 0x08) {
        // OCW3: D0 RIS, D1 RR, D2 P (poll), D5 SMM, D6 ESMM.
        chip.poll_next_read = (value & 0x04) != 0;
        if (value & 0x02)
            chip.read_isr = (value & 0x01) != 0;
        if (value & 0x40) {
            chip.special_mask = (value & 0x20) != 0;
            chip.Check();
        }
        return;
    }
    // OCW2: D5 EOI, D6 SL (specific level in D0-D2), D7 R (rotate).
    if (!(value & 0x20)) {
        if (!(value & 0x40))
            chip.rotate_auto_eoi = (value & 0x80) != 0; // 80h set, 00h clear
        else if (value & 0x80)
            LogUnmodelled(UNMODELLED_ROTATION); // C0h-C7h: set priority
        return;
    }
    if (value & 0x80)
        LogUnmodelled(UNMODELLED_ROTATION);
    if (value & 0x40) {
        chip.EndOfInterrupt(value & 0x07);
    } else {
        if (chip.top_in_service == 8)
            return;
        chip.EndOfInterrupt(chip.top_in_service);
    }
}

void PIC_WriteMaskPort(uint32_t port, uint32_t written, uint32_t /*width*/)
{
    PicChip& chip = ChipOfPort(port);
    const uint8_t value = static_cast<uint8_t>(written);
    switch (chip.icw_step) {
    case 0: // OCW1
        chip.LoadMask(value);
        break;
    case 1: // ICW2: T7-T3 of the vector; T2-T0 are the line number
        chip.vector_base = value & 0xf8;
        if (chip.single_mode)
            chip.icw_step = (chip.icw_total == 3) ? 3 : 0;
        else
            chip.icw_step = 2;
        break;
    case 2: // ICW3: the cascade wiring is fixed on the AT
        chip.icw_step = (chip.icw_total == 3) ? 3 : 0;
        break;
    default: // ICW4: D0 uPM, D1 AEOI, D2 M/S, D3 BUF, D4 SFNM
        chip.auto_eoi = (value & 0x02) != 0;
        if (!(value & 0x01))
            LogUnmodelled(UNMODELLED_8080);
        if (value & 0x10)
            CONSOLE_PrintLine("PIC:ICW4: %x, special fully-nested mode not handled", value);
        chip.icw_step = 0;
        break;
    }
}

// Selects chip and line of an IRQ number; false for numbers beyond the slave.
bool SelectLine(uint32_t irq, PicChip*& chip, uint32_t& line)
{
    if (irq > 15)
        return false;
    chip = (irq < 8) ? &pic_master : &pic_slave;
    line = irq & 7;
    return true;
}

class PIC_8259A final : public Module_base {
public:
    explicit PIC_8259A(Section* section)
        : Module_base(section)
    {
        m_reads[0].Attach(0x20, PIC_ReadStatusPort, IO_WIDTH_BYTE, 1);
        m_reads[1].Attach(0x21, PIC_ReadMaskPort, IO_WIDTH_BYTE, 1);
        m_writes[0].Attach(0x20, PIC_WriteControlPort, IO_WIDTH_BYTE, 1);
        m_writes[1].Attach(0x21, PIC_WriteMaskPort, IO_WIDTH_BYTE, 1);
        m_reads[2].Attach(0xa0, PIC_ReadStatusPort, IO_WIDTH_BYTE, 1);
        m_reads[3].Attach(0xa1, PIC_ReadMaskPort, IO_WIDTH_BYTE, 1);
        m_writes[2].Attach(0xa0, PIC_WriteControlPort, IO_WIDTH_BYTE, 1);
        m_writes[3].Attach(0xa1, PIC_WriteMaskPort, IO_WIDTH_BYTE, 1);
    }

private:
    // Destroyed writes first, then reads, each in reverse order.
    IO_readHandler m_reads[4];
    IO_writeHandler m_writes[4];
};

std::unique_ptr<PIC_8259A> pic_module;

} // namespace

void PIC_RequestIrqCheck()
{
    pic_irq_check_pending = true;
    cpu_tick_cycles_left += cpu_slice_cycles;
    cpu_slice_cycles = 0;
}

void PIC_RaiseIrq(uint32_t irq)
{
    PicChip* chip;
    uint32_t line;
    if (!SelectLine(irq, chip, line))
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    if (chip->irr & bit)
        return;
    chip->irr |= bit;
    if (!chip->CanDeliver(line))
        return;
    const int32_t slice_before = cpu_slice_cycles;
    if (chip->is_master)
        PIC_RequestIrqCheck();
    else
        RequestCascade();
    // A slice was running: it goes on for two more cycles before the main
    // loop regains control and can deliver the interrupt.
    if (cpu_slice_cycles != slice_before) {
        cpu_slice_cycles = 2;
        cpu_tick_cycles_left -= 2;
    }
}

void PIC_LowerIrq(uint32_t irq)
{
    PicChip* chip;
    uint32_t line;
    if (!SelectLine(irq, chip, line))
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    if (!(chip->irr & bit))
        return;
    chip->irr &= static_cast<uint8_t>(~bit);
    if (!chip->CanDeliver(line))
        return;
    chip->Check();
}

void PIC_MaskIrq(uint32_t irq, bool masked)
{
    PicChip* chip;
    uint32_t line;
    if (!SelectLine(irq, chip, line))
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    chip->LoadMask(masked ? (chip->imr | bit) : (chip->imr & static_cast<uint8_t>(~bit)));
}

void PIC_ServiceIrqs()
{
    if (!(reg_flags & FLAGBIT_IF) || !pic_irq_check_pending || CPU_SingleStepping())
        return;
    const uint8_t master_lines = pic_master.DeliverableLines();
    if (!master_lines) {
        pic_irq_check_pending = false;
        return;
    }
    const uint32_t line = __builtin_ctz(master_lines);
    if (line != 2) {
        pic_master.StartService(line);
        CPU_EnterInterrupt(pic_master.vector_base + line, 0, reg_eip);
    } else {
        const uint8_t slave_lines = pic_slave.DeliverableLines();
        if (!slave_lines) {
            LogUnmodelled(UNMODELLED_EMPTY_CASCADE);
            WithdrawCascade();
            return;
        }
        const uint32_t slave_line = __builtin_ctz(slave_lines);
        pic_slave.StartService(slave_line);
        pic_master.StartService(2);
        CPU_EnterInterrupt(pic_slave.vector_base + slave_line, 0, reg_eip);
    }
    pic_irq_check_pending = false;
}

PicRegisters PIC_GetRegisters(bool slave)
{
    const PicChip& chip = slave ? pic_slave : pic_master;
    return {chip.irr, chip.imr, chip.isr, chip.vector_base, chip.top_in_service, chip.special_mask,
        chip.auto_eoi, static_cast<uint32_t>(chip.icw_step)};
}

void PIC_Teardown(Section* /*section*/)
{
    pic_module.reset();
}

void PIC_Startup(Section* section)
{
    pic_module.reset();
    for (int i = 0; i < 2; ++i) {
        PicChip& chip = pic_chips[i];
        chip = PicChip {};
        chip.is_master = (i == 0);
    }
    for (bool& logged : unmodelled_logged)
        logged = false;
    pic_master.vector_base = 0x08;
    pic_slave.vector_base = 0x70;
    pic_irq_check_pending = false;
    pic_elapsed_ticks = 0;

    // The BIOS's usual masks: timer, keyboard and the cascade on the master,
    // the real-time clock on the slave; the PCjr's keyboard on IRQ 6 as well.
    pic_master.LoadMask(machine_kind == MACHINE_PCJR ? 0xb8 : 0xf8);
    pic_slave.LoadMask(0xfe);

    pic_module = std::make_unique<PIC_8259A>(section);
    PIC_InitEventPool();
    section->RegisterShutdown(PIC_Teardown, false);
}
