// machine/timer.cpp -- the 8254 programmable interval timer (Intel 8254 data
// sheet): three 16-bit down counters clocked at 1.193182 MHz, six counting
// modes, binary or BCD counting, counter latch and read-back commands.
//
// The counters are not stepped clock by clock. Each remembers when its count
// or period began (emulated milliseconds from PIC_Now) and a read computes the
// count from the time elapsed since then. Counter 0's interrupts come from one
// timed event that re-arms itself from its own due time, so IRQ 0 does not
// drift. Only counter 2 has a gate input (port 61h bit 0); counters 0 and 1
// are gated high as on the PC. Counter 1 cannot be written (port 41h has no
// write handler); its count serves only programs that read it.
//
// A counter's output is computed for the moment it is asked for, by mode and
// (counter 2) gate, as the data sheet's waveforms give it: port 61h bit 5 shows
// counter 2's. The speaker does not listen to that level; it gets counter 2 as
// count and mode.
//
// Not emulated: the hardware-triggered strobe of mode 5, and the retriggering
// of modes 1 and 5 on counters 0 and 1.
#include "machine/timer.h"

#include <cmath>
#include <memory>

#include "config/fatal_error.h"
#include "config/section.h"
#include "machine/bcd.h"
#include "machine/io_ports.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "sound/pcspeaker.h"

namespace {

// One counter clock in milliseconds, and counter clocks per millisecond.
constexpr double PIT_TICK_MS = 0.000838095110385507;
constexpr double PIT_TICKS_PER_MS = 1193.182;
// A full binary cycle of 65536 clocks, and a full BCD cycle of 10000 clocks.
constexpr double PIT_BINARY_WRAP_MS = 54.92540115422459;
constexpr double PIT_BCD_WRAP_MS = 8.38095110385507;

// Access modes of the control word's RW bits, also used as the byte order
// state: 0 means the MSB of an LSB/MSB pair comes next.
constexpr uint8_t ACCESS_PAIR_MSB_NEXT = 0;
constexpr uint8_t ACCESS_LSB = 1;
constexpr uint8_t ACCESS_MSB = 2;
constexpr uint8_t ACCESS_LSB_MSB = 3;

struct PitCounter {
    uint64_t count = 0; // reload value; 0 was written as 65536 (9999 in BCD)
    float period_ms = 0.0f;
    double start_ms = 0.0; // when the current count or period began
    uint16_t read_latch = 0;
    uint16_t write_latch = 0;
    uint8_t mode = 0;
    uint8_t read_state = 0;
    uint8_t write_state = 0;
    bool bcd = false;
    bool go_read_latch = false; // the next read samples the count afresh
    bool new_mode = false;      // control word written, no count since (null count)
    bool status_latched = false;
    bool counting = false;     // counter 2, mode 1: the gate has risen
    bool update_count = false; // counter 0, mode 2: new count waits for the period end
    bool held_output = false;  // counter 2, mode 0: the output while the gate is low
};

PitCounter pit_counters[3];
uint8_t pit_latched_status = 0;
bool pit_status_valid = false;
bool pit_gate2 = false;

float PeriodOf(uint64_t count)
{
    return 1000.0f / (static_cast<float>(PIT_CLOCK_HZ) / static_cast<float>(count));
}

// A computed count, truncated and kept to the counter's 16 bits.
uint16_t To16(double value)
{
    return static_cast<uint16_t>(static_cast<int64_t>(value) & 0xffff);
}

void TIMER_Counter0Event(uintptr_t /*value*/);

void TIMER_SampleCount(uint32_t index)
{
    PitCounter& counter = pit_counters[index];
    counter.go_read_latch = false;
    // Counter 2 does not count while its gate is low (mode 1 waits for an edge).
    if (index == 2 && !pit_gate2 && counter.mode != 1)
        return;
    const double t = PIC_Now() - counter.start_ms;
    if (counter.new_mode) {
        const int64_t clocks = static_cast<int64_t>(t / PIT_TICK_MS);
        counter.read_latch = static_cast<uint16_t>((counter.read_latch - clocks) & 0xffff);
        return;
    }
    const double count = static_cast<double>(counter.count);
    const double period = counter.period_ms;
    switch (counter.mode) {
    case 0:
    case 4:
        if (t <= period) {
            counter.read_latch = To16(count - t * PIT_TICKS_PER_MS);
        } else if (counter.bcd) {
            counter.read_latch
                = To16(9999 - PIT_TICKS_PER_MS * std::fmod(t - period, PIT_BCD_WRAP_MS));
        } else {
            counter.read_latch
                = To16(65535 - PIT_TICKS_PER_MS * std::fmod(t - period, PIT_BINARY_WRAP_MS));
        }
        break;
    case 1:
        if (counter.counting)
            counter.read_latch = (t > period) ? 0xffff : To16(count - t * PIT_TICKS_PER_MS);
        break;
    case 2: {
        const double r = std::fmod(t, period);
        counter.read_latch = To16(count - (r / period) * count);
        break;
    }
    case 3: {
        // The count falls by two per clock and is reloaded twice per period.
        double r = std::fmod(t, period) * 2;
        if (r > period)
            r -= period;
        counter.read_latch = To16(count - (r / period) * count) & 0xfffe;
        break;
    }
    default:
        counter.read_latch = 0xffff;
        break;
    }
}

void TIMER_BuildStatusByte(uint32_t index)
{
    PitCounter& counter = pit_counters[index];
    // Read-back status (Intel 8254 data sheet): D7 OUTPUT, D6 NULL COUNT,
    // D5-D4 RW, D3-D1 mode, D0 BCD.
    const uint8_t access
        = (counter.read_state == ACCESS_PAIR_MSB_NEXT || counter.read_state == ACCESS_LSB_MSB)
        ? ACCESS_LSB_MSB
        : counter.read_state;
    pit_latched_status
        = static_cast<uint8_t>((TIMER_OutputLevel(index) ? 0x80 : 0) | (counter.new_mode ? 0x40 : 0)
            | access << 4 | (counter.mode & 7) << 1 | (counter.bcd ? 1 : 0));
    pit_status_valid = true;
    counter.status_latched = true;
}

uint64_t TIMER_ReadCounterPort(uint32_t port, uint32_t /*width*/)
{
    const uint32_t index = (port - 0x40) & 3;
    PitCounter& counter = pit_counters[index];
    if (counter.status_latched) {
        counter.status_latched = false;
        pit_status_valid = false;
        return pit_latched_status;
    }
    if (counter.go_read_latch)
        TIMER_SampleCount(index);
    if (counter.bcd)
        counter.read_latch = static_cast<uint16_t>(BCD_FromBinary(counter.read_latch));
    uint8_t result = 0;
    switch (counter.read_state) {
    case ACCESS_PAIR_MSB_NEXT:
        result = static_cast<uint8_t>(counter.read_latch >> 8);
        counter.read_state = ACCESS_LSB_MSB;
        counter.go_read_latch = true;
        break;
    case ACCESS_LSB:
        result = static_cast<uint8_t>(counter.read_latch);
        counter.go_read_latch = true;
        break;
    case ACCESS_MSB:
        result = static_cast<uint8_t>(counter.read_latch >> 8);
        counter.go_read_latch = true;
        break;
    case ACCESS_LSB_MSB:
        result = static_cast<uint8_t>(counter.read_latch);
        counter.read_state = ACCESS_PAIR_MSB_NEXT;
        break;
    default:
        UTIL_FatalError("Timer: error in readlatch");
    }
    if (counter.bcd)
        counter.read_latch = static_cast<uint16_t>(BCD_ToBinary(counter.read_latch));
    return result;
}

void TIMER_WriteCounterPort(uint32_t port, uint32_t written, uint32_t /*width*/)
{
    const uint32_t index = (port - 0x40) & 3;
    PitCounter& counter = pit_counters[index];
    const uint16_t value = static_cast<uint8_t>(written);
    if (counter.bcd)
        counter.write_latch = static_cast<uint16_t>(BCD_FromBinary(counter.write_latch));
    switch (counter.write_state) {
    case ACCESS_PAIR_MSB_NEXT:
        counter.write_latch = static_cast<uint16_t>(counter.write_latch | value << 8);
        counter.write_state = ACCESS_LSB_MSB;
        break;
    case ACCESS_LSB:
        counter.write_latch = value;
        break;
    case ACCESS_MSB:
        counter.write_latch = static_cast<uint16_t>(value << 8);
        break;
    default:
        counter.write_latch = value;
        counter.write_state = ACCESS_PAIR_MSB_NEXT;
        break;
    }
    if (counter.bcd)
        counter.write_latch = static_cast<uint16_t>(BCD_ToBinary(counter.write_latch));
    if (counter.write_state == ACCESS_PAIR_MSB_NEXT)
        return; // the MSB of the pair is still to come

    counter.count = counter.write_latch ? counter.write_latch : (counter.bcd ? 9999 : 65536);
    if (index == 0 && counter.mode == 2 && !counter.new_mode) {
        // Mode 2 loads a new count at the end of the current period.
        counter.update_count = true;
        return;
    }
    counter.start_ms = PIC_Now();
    counter.period_ms = PeriodOf(counter.count);
    counter.held_output = false; // a new count starts low in mode 0
    if (index == 0) {
        if (counter.mode == 0) {
            PIC_CancelEvents(TIMER_Counter0Event);
            PIC_ScheduleEvent(TIMER_Counter0Event, counter.period_ms);
        } else if (counter.new_mode) {
            PIC_ScheduleEvent(TIMER_Counter0Event, counter.period_ms);
        }
    } else if (index == 2) {
        PCSPEAKER_OnTimerCounter(static_cast<uint32_t>(counter.count), counter.mode);
    }
    counter.new_mode = false;
}

void TIMER_WriteControlPort(uint32_t /*port*/, uint32_t written, uint32_t /*width*/)
{
    const uint8_t value = static_cast<uint8_t>(written);
    const uint32_t index = value >> 6;
    if (index == 3) {
        // Read-back: D5 clear latches counts, D4 clear latches status, D3-D1
        // select counters 2, 1 and 0.
        if (!(value & 0x20)) {
            for (uint32_t c = 0; c < 3; ++c) {
                if (value & (2u << c))
                    TIMER_SampleCount(c);
            }
        }
        if (!(value & 0x10) && !pit_status_valid) {
            for (uint32_t c = 0; c < 3; ++c) {
                if (value & (2u << c)) {
                    TIMER_BuildStatusByte(c);
                    break;
                }
            }
        }
        return;
    }
    if ((value & 0x30) == 0) {
        TIMER_SampleCount(index); // counter latch command
        return;
    }

    PitCounter& counter = pit_counters[index];
    const bool counter0_output = TIMER_OutputLevel(0);
    TIMER_SampleCount(index);
    counter.bcd = (value & 0x01) != 0;
    if (counter.bcd && counter.count > 9998)
        counter.count = 9999;
    if (counter.status_latched) {
        counter.status_latched = false;
        pit_status_valid = false;
    }
    counter.start_ms = PIC_Now();
    counter.go_read_latch = true;
    counter.update_count = false;
    counter.counting = false;
    counter.read_state = counter.write_state = static_cast<uint8_t>((value >> 4) & 3);
    uint8_t mode = (value >> 1) & 7;
    if (mode > 5)
        mode -= 4; // modes 6 and 7 are modes 2 and 3 (don't-care bit D3)
    counter.mode = mode;

    if (index == 0) {
        PIC_CancelEvents(TIMER_Counter0Event);
        if (mode != 0 && !counter0_output)
            PIC_RaiseIrq(0);
        else
            PIC_LowerIrq(0);
    } else if (index == 2) {
        PCSPEAKER_OnTimerCounter(0, 3);
    }
    counter.new_mode = true;
}

void TIMER_Counter0Event(uintptr_t /*value*/)
{
    PitCounter& counter = pit_counters[0];
    PIC_RaiseIrq(0);
    if (counter.mode == 0)
        return; // one shot
    counter.start_ms += counter.period_ms;
    if (counter.update_count) {
        counter.update_count = false;
        counter.period_ms = PeriodOf(counter.count);
    }
    PIC_ScheduleEvent(TIMER_Counter0Event, counter.period_ms);
}

void ResetCounters()
{
    struct Initial {
        uint64_t count;
        uint8_t mode;
        uint8_t read_state;
        uint16_t read_latch;
    };
    // What the BIOS leaves behind: the 18.2 Hz clock tick, the refresh
    // counter at 15 us, and the beep tone.
    const Initial initial[3]
        = {{65536, 3, ACCESS_LSB_MSB, 0}, {18, 2, ACCESS_LSB, 0}, {1320, 3, ACCESS_LSB_MSB, 1320}};
    for (uint32_t i = 0; i < 3; ++i) {
        PitCounter& counter = pit_counters[i];
        counter = PitCounter {};
        counter.count = initial[i].count;
        counter.mode = initial[i].mode;
        counter.period_ms = PeriodOf(counter.count);
        counter.read_state = initial[i].read_state;
        counter.write_state = ACCESS_LSB_MSB;
        counter.read_latch = initial[i].read_latch;
        counter.go_read_latch = true;
        counter.start_ms = 0.0;
    }
    pit_latched_status = 0;
    pit_status_valid = false;
    pit_gate2 = false;
}

} // namespace

class TIMER final : public Module_base {
public:
    explicit TIMER(Section* section)
        : Module_base(section)
    {
        m_reads[0].Attach(0x40, TIMER_ReadCounterPort, IO_WIDTH_BYTE, 1);
        m_reads[1].Attach(0x41, TIMER_ReadCounterPort, IO_WIDTH_BYTE, 1);
        m_reads[2].Attach(0x42, TIMER_ReadCounterPort, IO_WIDTH_BYTE, 1);
        m_writes[0].Attach(0x40, TIMER_WriteCounterPort, IO_WIDTH_BYTE, 1);
        m_writes[1].Attach(0x42, TIMER_WriteCounterPort, IO_WIDTH_BYTE, 1);
        m_writes[2].Attach(0x43, TIMER_WriteControlPort, IO_WIDTH_BYTE, 1);
        ResetCounters();
        PIC_ScheduleEvent(TIMER_Counter0Event, pit_counters[0].period_ms);
    }
    ~TIMER() override { PIC_CancelEvents(TIMER_Counter0Event); }

private:
    IO_readHandler m_reads[3];
    IO_writeHandler m_writes[3];
};

namespace {
std::unique_ptr<TIMER> timer_module;
}

bool TIMER_OutputLevel(uint32_t index)
{
    if (index > 2)
        return false;
    const PitCounter& counter = pit_counters[index];
    const bool gate = index != 2 || pit_gate2;
    // Intel 8254 data sheet, "Mode definitions": a control word sets the
    // output low in mode 0 and high in every other mode, until a count comes.
    if (counter.new_mode)
        return counter.mode != 0;
    const double t = PIC_Now() - counter.start_ms;
    switch (counter.mode) {
    case 0: // low until the count has run out; a low gate stops the count
        return gate ? t > counter.period_ms : counter.held_output;
    case 1: // low from the clock after the trigger until the count runs out
        return !counter.counting || t > counter.period_ms;
    case 2: // low for the last clock of each period; high while the gate is low
        return !gate || counter.period_ms - std::fmod(t, counter.period_ms) > PIT_TICK_MS;
    case 3: // high for the first half of each period; high while the gate is low
        return !gate || 2 * std::fmod(t, counter.period_ms) < counter.period_ms;
    case 4: // low for the one clock after the count runs out
        return !(t > counter.period_ms && t <= counter.period_ms + PIT_TICK_MS);
    default:
        return true;
    }
}

void TIMER_SetChannel2Gate(bool level)
{
    if (level == pit_gate2)
        return;
    PitCounter& counter = pit_counters[2];
    switch (counter.mode) {
    case 0:
        if (level) {
            // Counting goes on from where it stopped; an output that was
            // already high stays high.
            counter.start_ms = PIC_Now();
            if (counter.held_output)
                counter.start_ms -= counter.period_ms + PIT_TICK_MS;
            else
                counter.period_ms = PeriodOf(counter.count);
        } else {
            counter.held_output = TIMER_OutputLevel(2); // the gate is still high here
            TIMER_SampleCount(2);
            if (!counter.held_output)
                counter.count = counter.read_latch ? counter.read_latch : 1;
        }
        break;
    case 1:
        if (level) {
            counter.counting = true;
            counter.start_ms = PIC_Now();
        }
        break;
    case 2:
    case 3:
        if (level)
            counter.start_ms = PIC_Now();
        else
            TIMER_SampleCount(2);
        break;
    default:
        break;
    }
    pit_gate2 = level;
}

void TIMER_Teardown(Section* /*section*/)
{
    timer_module.reset();
}

void TIMER_Startup(Section* section)
{
    timer_module.reset();
    timer_module = std::make_unique<TIMER>(section);
    section->RegisterShutdown(TIMER_Teardown, false);
}
