/*
 * Models the UART registers of up to four serial ports and ties them to interrupts and emulated
 * time. Guest port accesses are routed through the port table to ReadRegister() and
 * WriteRegister(), and timed events come back through the same table to HandleEvent(), which
 * passes the ones it does not know to the back end. Whatever happens on the line sets or clears
 * bits in a mask of pending sources, and RefreshInterruptState() turns that mask into the
 * interrupt identification and the IRQ level. A back end calls ResetRegisters() once its own side
 * can take the resulting calls.
 */
#include "bios/serial_port.h"

#include <cstdlib>
#include <cstring>

#include "dos/dos_devices.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/pic.h"
#include "machine/pic_events.h"

// Register accesses and timed events both find their port here. An event that fires while its
// entry is null is dropped, which also ends a chain that renews itself.
CSerial* serial_port_table[SERIAL_PORT_COUNT] = {};

// The DOS device of a port (COM1 to COM4); defined with the back ends.
DOS_Device* SERIAL_CreateComDevice(CSerial& port);

// The first word with the prefix decides: "irq:5" yields 5, while "irq:" or "irq:5x" returns false
// without trying later words. The value is left untouched on failure.
bool SERIAL_GetNumberOption(const char* name, uint32_t& value, const ArgumentList& parameters)
{
    const size_t length = std::strlen(name);
    for (const std::string& word : parameters.Arguments()) {
        if (word.compare(0, length, name) != 0)
            continue;
        const char* digits = word.c_str() + length;
        // strtoul would also accept leading blanks and a sign, so the first character is checked
        // by hand.
        if (*digits < '0' || *digits > '9')
            return false;
        char* end = nullptr;
        const unsigned long number = std::strtoul(digits, &end, 10);
        if (*end != '\0' || number > UINT32_MAX)
            return false;
        value = uint32_t(number);
        return true;
    }
    return false;
}

namespace {
CSerial* PortAt(uint32_t port)
{
    // The mask drops the register number in the low three bits, so 0x3FD finds the port at 0x3F8.
    switch (port & 0xFF8) {
    case 0x3F8:
        return serial_port_table[0];
    case 0x2F8:
        return serial_port_table[1];
    case 0x3E8:
        return serial_port_table[2];
    case 0x2E8:
        return serial_port_table[3];
    default:
        return nullptr;
    }
}
} // namespace

uint64_t SERIAL_PortRead(uint32_t port, uint32_t /*width*/)
{
    CSerial* serial = PortAt(port);
    // An absent port reads as all ones.
    return serial ? serial->ReadRegister(port & 7) : 0xFF;
}

void SERIAL_PortWrite(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    if (CSerial* serial = PortAt(port))
        serial->WriteRegister(port & 7, uint8_t(value));
}

void SERIAL_EventDispatch(uintptr_t key)
{
    // Undoes the packing of ScheduleEvent(): key 21 is event type 5 of port index 1.
    if (CSerial* serial = serial_port_table[key & 3])
        serial->HandleEvent(uint32_t(key >> 2));
}

CSerial::CSerial(uint32_t port_index, const ArgumentList& parameters)
    : m_index(port_index)
    , m_irq(SERIAL_DEFAULT_IRQS[port_index])
{
    uint32_t irq = 0;
    // An IRQ outside 2 to 15 is ignored and the port keeps its default.
    if (SERIAL_GetNumberOption("irq:", irq, parameters) && irq >= 2 && irq <= 15)
        m_irq = irq;
    m_rx.Reset(m_fifo_capacity);
    m_tx.Reset(m_fifo_capacity);
    m_errors.Reset(m_fifo_capacity);
    // Only the base part of the object exists here, so the device must not cause a call to a
    // back-end operation while it is created or registered.
    m_device = SERIAL_CreateComDevice(*this);
    DOS_RegisterDevice(m_device);
    const uint32_t base = SERIAL_BASE_PORTS[port_index];
    for (uint32_t i = 0; i < 8; ++i) {
        m_read_handlers[i].Attach(base + i, SERIAL_PortRead, IO_WIDTH_BYTE);
        m_write_handlers[i].Attach(base + i, SERIAL_PortWrite, IO_WIDTH_BYTE);
    }
}

CSerial::~CSerial()
{
    // The kernel deletes the devices it holds when it goes down; only a device
    // still in its table is taken out (and deleted) here.
    for (DOS_Device* entry : dos_char_devices) {
        if (entry == m_device) {
            DOS_UnregisterDevice(m_device);
            break;
        }
    }
    // Covers every SerialEventType, so no event of this port outlives it.
    for (uint32_t type = 0; type < 8; ++type)
        CancelEvent(type);
}

void CSerial::ScheduleEvent(uint32_t type, float delay)
{
    // The delay is in milliseconds, like the byte time. The key stays unique because the port
    // index is below 4.
    PIC_ScheduleEvent(SERIAL_EventDispatch, delay, type * 4 + m_index);
}

void CSerial::CancelEvent(uint32_t type)
{
    PIC_CancelEventsWith(SERIAL_EventDispatch, type * 4 + m_index);
}

void CSerial::HandleEvent(uint32_t type)
{
    switch (type) {
    case SERIAL_EVENT_LOOPBACK_RX:
        AcceptReceivedByte(m_loopback_byte, 0);
        // One byte time has passed, so the looped byte has arrived and the transmitter can start
        // on the next one.
        SendNextFromFifo();
        break;
    case SERIAL_EVENT_LOOPBACK_TX:
        // Saved first, because TransmitterTookByte() removes this byte from the FIFO.
        m_loopback_byte = m_tx.Front();
        TransmitterTookByte();
        ScheduleEvent(SERIAL_EVENT_LOOPBACK_RX, m_byte_time);
        break;
    case SERIAL_EVENT_ERROR_REPORT:
        CONSOLE_PrintLine("Serial%u: Errors: Framing %u, Parity %u, Overrun RX:%u (IF0:%u), TX:%u, "
                          "Break %u",
            m_index + 1, m_framing_errors, m_parity_errors, m_overrun_rx, m_overrun_if0,
            m_overrun_tx, m_breaks);
        // Each report covers only the errors since the one before.
        m_framing_errors = m_parity_errors = m_overrun_rx = m_overrun_if0 = m_overrun_tx = m_breaks
            = 0;
        m_error_report_scheduled = false;
        break;
    case SERIAL_EVENT_CHAR_TIMEOUT:
        RaiseSource(SERIAL_SOURCE_TIMEOUT);
        break;
    default:
        ServiceEvent(type);
        break;
    }
}

// National Semiconductor PC16550D datasheet, table II: the interrupt priority
// is line status, character timeout, received data, THR empty, modem status.
void CSerial::RefreshInterruptState()
{
    // A source may be pending while its enable bit is clear; it then shows up as soon as the guest
    // enables it.
    const uint8_t active = m_ier & m_sources;
    if (active & SERIAL_SOURCE_LINE_STATUS)
        m_iir = 0x06;
    else if (active & SERIAL_SOURCE_TIMEOUT)
        m_iir = 0x0C;
    else if (active & SERIAL_SOURCE_RX_DATA)
        m_iir = 0x04;
    else if (active & SERIAL_SOURCE_TX_EMPTY)
        m_iir = 0x02;
    else if (active & SERIAL_SOURCE_MODEM_STATUS)
        m_iir = 0x00;
    else
        m_iir = 0x01;
    // The IRQ line is touched only when the overall state changes. The state is tracked even with
    // OUT2 clear, so WriteModemControl() knows what to do when OUT2 changes.
    if (active && !m_irq_active) {
        m_irq_active = true;
        if (m_out2)
            PIC_RaiseIrq(m_irq);
    } else if (!active && m_irq_active) {
        m_irq_active = false;
        if (m_out2)
            PIC_LowerIrq(m_irq);
    }
}

void CSerial::RaiseSource(uint8_t source)
{
    m_sources |= source;
    RefreshInterruptState();
}

void CSerial::DropSource(uint8_t source)
{
    m_sources &= uint8_t(~source);
    RefreshInterruptState();
}

// Bit time is divisor / 115200 s (the 1.8432 MHz crystal divided by 16).
void CSerial::RecomputeTiming()
{
    // Divisor 0 is timed as 1, while ConfigurePort() still gets the raw value.
    const uint32_t divisor = m_divisor ? m_divisor : 1;
    const float bit_time = float(divisor) / 115.2f;
    // One start bit, 5 to 8 data bits and one stop bit make 7 to 10 bits. Divisor 12 with 8 data
    // bits takes about 1.04 ms per byte; a second stop bit and parity each add one bit time below.
    m_byte_time = bit_time * float(7 + (m_lcr & 3));
    if (m_lcr & 0x04)
        m_byte_time += bit_time;
    if (m_lcr & 0x08)
        m_byte_time += bit_time;
    ConfigurePort(m_divisor, m_lcr);
}

void CSerial::ScheduleErrorReport()
{
    // At most one report is pending, so a burst of errors gives one line per second with the
    // totals.
    if (m_error_report_scheduled)
        return;
    m_error_report_scheduled = true;
    ScheduleEvent(SERIAL_EVENT_ERROR_REPORT, 1000.0f);
}

void CSerial::ReportErrors(uint8_t bits)
{
    m_line_status |= bits;
    RaiseSource(SERIAL_SOURCE_LINE_STATUS);
}

void CSerial::AcceptReceivedByte(uint8_t value, uint8_t error_bits)
{
    // On a full buffer the new byte has replaced the newest one, and the overrun flag records the
    // loss.
    if (!m_rx.Push(value))
        error_bits |= SERIAL_LSR_OVERRUN;
    CancelEvent(SERIAL_EVENT_CHAR_TIMEOUT);
    // Reaching the trigger level raises the data interrupt. At any other fill level a timeout of
    // four byte times is started, so that a few leftover bytes do not wait unnoticed.
    if (m_rx.Count() == m_trigger)
        RaiseSource(SERIAL_SOURCE_RX_DATA);
    else
        ScheduleEvent(SERIAL_EVENT_CHAR_TIMEOUT, 4 * m_byte_time);
    if (!error_bits) {
        // With FIFOs on, m_errors holds one entry per byte in m_rx, so a good byte needs a zero
        // entry to keep the two aligned.
        if (FifosOn())
            m_errors.Push(0);
        return;
    }
    // A break is also seen as a missing stop bit, so it counts as a framing error too.
    if (error_bits & SERIAL_LSR_BREAK)
        error_bits |= SERIAL_LSR_FRAMING;
    if (FifosOn()) {
        if (m_errors.IsFull()) {
            // The byte took the place of the newest one, so its flags join that entry. The count
            // rises only if the entry had no error, since it counts entries and not flags.
            uint8_t& newest = m_errors.Newest();
            if (!newest)
                ++m_error_count;
            newest |= error_bits;
        } else {
            m_errors.Push(error_bits);
            ++m_error_count;
        }
        // Only the errors of the oldest unread byte are shown; the others wait until
        // ReadReceiveBuffer() brings their byte to the front.
        if (m_errors.Front())
            ReportErrors(m_errors.Front());
    } else {
        ReportErrors(error_bits);
    }
    if (error_bits & SERIAL_LSR_PARITY)
        ++m_parity_errors;
    if (error_bits & SERIAL_LSR_OVERRUN) {
        ++m_overrun_rx;
        // Counted apart because the guest had interrupts disabled when the byte was lost.
        if (!(reg_flags & FLAGBIT_IF))
            ++m_overrun_if0;
    }
    if (error_bits & SERIAL_LSR_FRAMING)
        ++m_framing_errors;
    if (error_bits & SERIAL_LSR_BREAK)
        ++m_breaks;
    ScheduleErrorReport();
}

uint8_t CSerial::ReadReceiveBuffer()
{
    const uint8_t value = m_rx.Pop();
    if (FifosOn()) {
        // Removes the entry that belongs to the byte just read and keeps the count of bad entries
        // right.
        if (!m_errors.IsEmpty() && m_errors.Pop() && m_error_count)
            --m_error_count;
        // The next byte is now the oldest, so its errors become visible.
        if (!m_rx.IsEmpty() && m_errors.Front()) {
            m_line_status |= m_errors.Front();
            m_sources |= SERIAL_SOURCE_LINE_STATUS;
        }
    }
    m_sources &= uint8_t(~SERIAL_SOURCE_TIMEOUT);
    // With a trigger of 8, the data interrupt stays pending until the read that leaves 7 bytes.
    if (m_rx.Count() < m_trigger)
        m_sources &= uint8_t(~SERIAL_SOURCE_RX_DATA);
    RefreshInterruptState();
    CancelEvent(SERIAL_EVENT_CHAR_TIMEOUT);
    // The timeout starts afresh with each read for as long as bytes remain.
    if (!m_rx.IsEmpty())
        ScheduleEvent(SERIAL_EVENT_CHAR_TIMEOUT, 4 * m_byte_time);
    return value;
}

uint8_t CSerial::ReadInterruptIdent()
{
    // Picks up line changes now, so a modem status interrupt can already show in this read.
    if (m_ier & 0x08)
        PollModemLines();
    // Copied before DropSource(), which recomputes m_iir; the guest must see the cause that its
    // read acknowledges.
    const uint8_t value = m_iir;
    if (value == 0x02)
        DropSource(SERIAL_SOURCE_TX_EMPTY);
    // The two top bits tell the guest that the FIFOs are on.
    return FifosOn() ? uint8_t(value | 0xC0) : value;
}

uint8_t CSerial::ReadLineStatus()
{
    // Keeps the stored error bits and the transmitter-empty bit. Bits 0, 5 and 7 are worked out
    // from the buffers on each read.
    uint8_t value = m_line_status & 0x5E;
    if (m_tx.IsEmpty())
        value |= SERIAL_LSR_THR_EMPTY;
    if (!m_rx.IsEmpty())
        value |= SERIAL_LSR_DATA_READY;
    if (m_error_count)
        value |= 0x80;
    // Reading clears the error bits and their interrupt but not the transmitter-empty bit.
    m_line_status &= uint8_t(~0x1E);
    DropSource(SERIAL_SOURCE_LINE_STATUS);
    return value;
}

uint8_t CSerial::ReadModemStatus()
{
    bool cts, dsr, ri, cd;
    // In loopback the port's own outputs stand in for the inputs: RTS for CTS, DTR for DSR, OUT1
    // for RI and OUT2 for DCD.
    if (m_loopback) {
        cts = m_rts;
        dsr = m_dtr;
        ri = m_out1;
        cd = m_out2;
    } else {
        PollModemLines();
        cts = m_cts;
        dsr = m_dsr;
        ri = m_ri;
        cd = m_cd;
    }
    // Levels go in the high half and changes since the last read in the low half. CTS and DSR on,
    // with CTS just changed, reads as 0x31.
    const uint8_t value = uint8_t((cts << 4) | (dsr << 5) | (ri << 6) | (cd << 7) | m_dcts
        | (m_ddsr << 1) | (m_teri << 2) | (m_ddcd << 3));
    m_dcts = m_ddsr = m_teri = m_ddcd = false;
    DropSource(SERIAL_SOURCE_MODEM_STATUS);
    return value;
}

uint8_t CSerial::ReadRegister(uint32_t reg)
{
    switch (reg) {
    case 0:
        return Dlab() ? uint8_t(m_divisor) : ReadReceiveBuffer();
    case 1:
        return Dlab() ? uint8_t(m_divisor >> 8) : uint8_t(m_ier & 0x0F);
    case 2:
        return ReadInterruptIdent();
    case 3:
        return m_lcr;
    case 4:
        return uint8_t(m_dtr | (m_rts << 1) | (m_out1 << 2) | (m_out2 << 3) | (m_loopback << 4));
    case 5:
        return ReadLineStatus();
    case 6:
        return ReadModemStatus();
    default:
        return m_scratch;
    }
}

void CSerial::WriteRegister(uint32_t reg, uint8_t value)
{
    switch (reg) {
    case 0:
        if (Dlab()) {
            m_divisor = uint16_t((m_divisor & 0xFF00) | value);
            RecomputeTiming();
        } else {
            WriteTransmitHolding(value);
        }
        break;
    case 1:
        if (Dlab()) {
            m_divisor = uint16_t((m_divisor & 0x00FF) | (value << 8));
            RecomputeTiming();
        } else {
            WriteInterruptEnable(value);
        }
        break;
    case 2:
        WriteFifoControl(value);
        break;
    case 3:
        WriteLineControl(value);
        break;
    case 4:
        WriteModemControl(value);
        break;
    case 5:
        break;
    case 6:
        // Writing sets the change bits directly and raises no interrupt.
        m_dcts = value & 1;
        m_ddsr = value & 2;
        m_teri = value & 4;
        m_ddcd = value & 8;
        break;
    default:
        m_scratch = value;
        break;
    }
}

void CSerial::WriteTransmitHolding(uint8_t value)
{
    DropSource(SERIAL_SOURCE_TX_EMPTY);
    // The transmitter is idle, so this byte starts it. It stays in m_tx until
    // TransmitterTookByte() removes it, which keeps the holding register looking full for a short
    // while.
    if (m_line_status & SERIAL_LSR_TX_EMPTY) {
        m_shift_register = true;
        m_tx.Push(value);
        m_line_status &= uint8_t(~SERIAL_LSR_TX_EMPTY);
        if (m_loopback)
            ScheduleEvent(SERIAL_EVENT_LOOPBACK_TX, m_byte_time / 10);
        else
            SendByte(value, true);
        return;
    }
    // A busy transmitter picks the byte up later through SendNextFromFifo(). If the FIFO is full,
    // the newest waiting byte is overwritten and counted as lost.
    if (!m_tx.Push(value)) {
        ++m_overrun_tx;
        ScheduleErrorReport();
    }
}

void CSerial::TransmitterTookByte()
{
    // Set only for a byte that started an idle transmitter; later bytes are popped by
    // SendNextFromFifo() itself.
    if (m_shift_register) {
        m_shift_register = false;
        m_tx.Pop();
    }
    if (m_tx.IsEmpty())
        RaiseSource(SERIAL_SOURCE_TX_EMPTY);
}

void CSerial::SendNextFromFifo()
{
    if (m_tx.IsEmpty()) {
        // This flag makes the next write start the transmitter again.
        m_line_status |= SERIAL_LSR_TX_EMPTY;
        return;
    }
    const uint8_t value = m_tx.Pop();
    // The last byte has moved on to the line, so the guest may refill the FIFO while it is being
    // sent.
    if (m_tx.IsEmpty())
        RaiseSource(SERIAL_SOURCE_TX_EMPTY);
    if (!m_loopback) {
        SendByte(value, false);
    } else {
        m_loopback_byte = value;
        ScheduleEvent(SERIAL_EVENT_LOOPBACK_RX, m_byte_time);
    }
}

void CSerial::WriteInterruptEnable(uint8_t value)
{
    // Enabling this interrupt while the transmitter buffer is empty raises it at once, even if an
    // earlier one was acknowledged.
    if (m_tx.IsEmpty() && (value & 0x02))
        m_sources |= SERIAL_SOURCE_TX_EMPTY;
    m_ier = value & 0x0F;
    // The timeout shares the received-data enable bit but exists only with FIFOs on. Bit 4 is
    // internal and is masked out when the guest reads the register.
    if (FifosOn() && (value & 0x01))
        m_ier |= 0x10;
    RefreshInterruptState();
}

void CSerial::WriteFifoControl(uint8_t value)
{
    // FifosOn() still reflects the old m_fcr here, so the new value must not be stored before both
    // tests. Switching either way empties all three buffers.
    if (FifosOn() && !(value & 0x01)) {
        m_fifo_capacity = 1;
        m_rx.Reset(1);
        m_tx.Reset(1);
        m_errors.Reset(1);
        m_error_count = 0;
        // Without FIFOs every received byte meets the trigger.
        m_trigger = 1;
    } else if (!FifosOn() && (value & 0x01)) {
        m_fifo_capacity = SerialFifo::MAX_CAPACITY;
        m_rx.Reset(m_fifo_capacity);
        m_tx.Reset(m_fifo_capacity);
        m_errors.Reset(m_fifo_capacity);
        m_error_count = 0;
    }
    m_fcr = value & 0xCF;
    if (value & 0x02) {
        m_rx.Clear();
        m_errors.Clear();
        m_error_count = 0;
    }
    if (value & 0x04)
        m_tx.Clear();
    if (FifosOn()) {
        static constexpr uint32_t TRIGGERS[4] = {1, 4, 8, 14};
        // The top two bits select the level: 0x81 gives index 2, a trigger of 8 bytes.
        m_trigger = TRIGGERS[value >> 6];
    }
}

void CSerial::WriteLineControl(uint8_t value)
{
    const uint8_t changed = m_lcr ^ value;
    m_lcr = value;
    // Only the low six bits change the character format. Toggling the divisor latch bit or the
    // break bit does not reconfigure the line.
    if (changed & 0x3F)
        RecomputeTiming();
    if ((changed & 0x40) && !m_loopback)
        DriveBreak((value & 0x40) != 0);
}

void CSerial::WriteModemControl(uint8_t value)
{
    if (value & 0x20)
        CONSOLE_PrintLine("Warning: tried to activate hardware handshake.");
    const bool dtr = value & 0x01, rts = value & 0x02, out1 = value & 0x04, out2 = value & 0x08,
               loopback = value & 0x10;
    // Loopback takes the port off the line: both outputs are dropped on entry and set to the newly
    // written values on exit.
    if (loopback && !m_loopback)
        SetControlLines(false, false);
    else if (!loopback && m_loopback)
        SetControlLines(rts, dtr);
    if (loopback) {
        bool raise = false;
        // Outputs feed the status inputs in loopback, so changing one counts as a modem line
        // change. OUT1 stands for ring and counts only when it falls.
        if (dtr != m_dtr && !m_ddsr)
            m_ddsr = raise = true;
        if (rts != m_rts && !m_dcts)
            m_dcts = raise = true;
        if (out1 != m_out1 && !out1 && !m_teri)
            m_teri = raise = true;
        if (out2 != m_out2 && !m_ddcd)
            m_ddcd = raise = true;
        if (raise)
            m_sources |= SERIAL_SOURCE_MODEM_STATUS;
    } else {
        if (rts != m_rts) {
            if (dtr != m_dtr)
                SetControlLines(rts, dtr);
            else
                SetRequestToSend(rts);
        } else if (dtr != m_dtr) {
            SetDataTerminalReady(dtr);
        }
    }
    // With OUT2 clear the driver's tri-state buffer lets the IRQ line float,
    // and a floating line reads as asserted at the interrupt controller.
    if (out2 != m_out2 && !m_irq_active) {
        // If an interrupt is active the line is asserted in either case, so only the inactive case
        // has to move it.
        if (!out2)
            PIC_RaiseIrq(m_irq);
        else
            PIC_LowerIrq(m_irq);
    }
    // Stored last, because the comparisons above need the old values.
    m_dtr = dtr;
    m_rts = rts;
    m_out1 = out1;
    m_out2 = out2;
    m_loopback = loopback;
    RefreshInterruptState();
}

void CSerial::SetClearToSend(bool level)
{
    if (level == m_cts)
        return;
    m_cts = level;
    // The level is remembered in loopback too, but the change is not reported there.
    if (!m_loopback) {
        m_dcts = true;
        RaiseSource(SERIAL_SOURCE_MODEM_STATUS);
    }
}

void CSerial::SetDataSetReady(bool level)
{
    if (level == m_dsr)
        return;
    m_dsr = level;
    if (!m_loopback) {
        m_ddsr = true;
        RaiseSource(SERIAL_SOURCE_MODEM_STATUS);
    }
}

void CSerial::SetCarrierDetect(bool level)
{
    if (level == m_cd)
        return;
    m_cd = level;
    if (!m_loopback) {
        m_ddcd = true;
        RaiseSource(SERIAL_SOURCE_MODEM_STATUS);
    }
}

void CSerial::SetRingIndicator(bool level)
{
    if (level == m_ri)
        return;
    m_ri = level;
    if (!m_loopback) {
        // The ring bit marks the end of a ring, so a rising level does not set it.
        if (!level)
            m_teri = true;
        RaiseSource(SERIAL_SOURCE_MODEM_STATUS);
    }
}

void CSerial::ResetRegisters()
{
    m_iir = 0x01;
    m_lcr = 0;
    m_sources = 0;
    m_irq_active = false;
    m_ier = 0;
    // Pretends the FIFOs are on, so that WriteFifoControl(0) sees a change and shrinks the buffers
    // to one byte.
    m_fcr = 0x01;
    WriteFifoControl(0);
    m_line_status = 0x60;
    m_divisor = 0;
    m_scratch = 0xFF;
    // All set, so that the write of 0 below differs in every output, leaves loopback and drives
    // the control lines low.
    m_dtr = m_rts = m_out1 = m_out2 = m_loopback = true;
    m_cts = m_dsr = m_ri = m_cd = true;
    m_dcts = m_ddsr = m_teri = m_ddcd = true;
    WriteModemControl(0x00);
    // Opens the divisor latch for the next two writes, which set divisor 12 (9600 baud); 0x03 then
    // closes it and selects 8 data bits, no parity and 1 stop bit.
    WriteLineControl(0x80);
    WriteRegister(0, 0x0C);
    WriteRegister(1, 0x00);
    WriteLineControl(0x03);
    PollModemLines();
    // Clears the change bits set above and by the poll, so the guest starts with none pending.
    ReadModemStatus();
    // Clearing OUT2 above has raised the IRQ line, so it is lowered again to leave a fresh port
    // quiet.
    PIC_LowerIrq(m_irq);
}

bool CSerial::ReceiveWithTimeout(
    uint8_t& value, uint8_t& line_status, bool wait_dsr, uint64_t timeout)
{
    const double start = PIC_Now();
    const auto time_up = [&] { return PIC_Now() - double(timeout) >= start; };
    if (wait_dsr) {
        while (!(ReadModemStatus() & 0x20)) {
            if (time_up())
                return false;
            CALLBACK_RunIdle();
        }
        if (time_up())
            return false;
    }
    for (;;) {
        // This read clears the error bits, so the caller gets them through line_status.
        line_status = ReadLineStatus();
        if (line_status & SERIAL_LSR_DATA_READY)
            break;
        if (time_up())
            return false;
        CALLBACK_RunIdle();
    }
    // Tested again after the byte has appeared; one that comes too late stays in the buffer for a
    // later read.
    if (time_up())
        return false;
    // Same result as a guest read of register 0, including the divisor byte while the latch is
    // open.
    value = Dlab() ? uint8_t(m_divisor) : ReadReceiveBuffer();
    return true;
}

bool CSerial::TransmitWithTimeout(uint8_t value, bool wait_dsr, bool wait_cts, uint64_t timeout)
{
    const double start = PIC_Now();
    const auto time_up = [&] { return PIC_Now() - double(timeout) >= start; };
    // Waits for the transmit buffer to empty, so the new byte cannot overwrite a waiting one. Each
    // idle call lets the guest run on.
    while (!(ReadLineStatus() & SERIAL_LSR_THR_EMPTY))
        CALLBACK_RunIdle();
    if (wait_dsr || wait_cts) {
        while ((ReadModemStatus() & 0x30) != 0x30) {
            if (time_up())
                return false;
            CALLBACK_RunIdle();
        }
        if (time_up())
            return false;
    }
    WriteTransmitHolding(value);
    return true;
}
