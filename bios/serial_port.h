// bios/serial_port.h -- the serial ports COM1 to COM4: a model of the
// 8250/16550 UART as guest code programs it through its eight I/O ports, with
// 16-byte receive and transmit FIFOs, the five interrupt sources on one IRQ
// line, character timing from the divisor latch and the line format, and the
// modem control and status lines. The far side of the line is a back end, a
// subclass that puts bytes on the line and reports what arrives.
#pragma once

#include <cstdint>

#include "config/arguments.h"
#include "machine/io_ports.h"

class DOS_Device;

// A byte ring. Push appends; when full it overwrites the newest byte. Pop
// returns the oldest byte and advances only while bytes remain, so popping an
// empty ring returns the byte popped last again (the UART repeats its RBR).
class SerialFifo {
public:
    static constexpr uint32_t MAX_CAPACITY = 16;

    void Reset(uint32_t capacity)
    {
        m_capacity = capacity;
        m_start = 0;
        m_count = 0;
    }
    void Clear() { m_count = 0; }
    bool IsEmpty() const { return m_count == 0; }
    bool IsFull() const { return m_count == m_capacity; }
    uint32_t Count() const { return m_count; }
    // False (and the newest byte overwritten) when the ring was full.
    bool Push(uint8_t value)
    {
        if (IsFull()) {
            m_data[(m_start + m_capacity - 1) % m_capacity] = value;
            return false;
        }
        m_data[(m_start + m_count) % m_capacity] = value;
        ++m_count;
        return true;
    }
    uint8_t Pop()
    {
        const uint8_t value = m_data[m_start];
        if (m_count == 0)
            return value;
        --m_count;
        if (m_count != 0)
            m_start = (m_start + 1) % m_capacity;
        return value;
    }
    uint8_t Front() const { return m_data[m_start]; }
    uint8_t& Newest() { return m_data[(m_start + (m_count ? m_count - 1 : 0)) % m_capacity]; }

private:
    uint8_t m_data[MAX_CAPACITY] = {};
    uint32_t m_capacity = 1;
    uint32_t m_start = 0;
    uint32_t m_count = 0;
};

// Timed events of a port, each keyed type * 4 + port index.
enum SerialEventType : uint32_t {
    SERIAL_EVENT_LOOPBACK_RX = 0,
    SERIAL_EVENT_LOOPBACK_TX = 1,
    SERIAL_EVENT_ERROR_REPORT = 2,
    SERIAL_EVENT_TX_DONE = 3,
    SERIAL_EVENT_RX_PACING = 4,
    SERIAL_EVENT_HOST_POLL = 5,
    SERIAL_EVENT_TX_START = 6,
    SERIAL_EVENT_CHAR_TIMEOUT = 7,
};

// Interrupt sources.
constexpr uint8_t SERIAL_SOURCE_RX_DATA = 0x01;
constexpr uint8_t SERIAL_SOURCE_TX_EMPTY = 0x02;
constexpr uint8_t SERIAL_SOURCE_LINE_STATUS = 0x04;
constexpr uint8_t SERIAL_SOURCE_MODEM_STATUS = 0x08;
constexpr uint8_t SERIAL_SOURCE_TIMEOUT = 0x10;

// Line-status bits.
constexpr uint8_t SERIAL_LSR_DATA_READY = 0x01;
constexpr uint8_t SERIAL_LSR_OVERRUN = 0x02;
constexpr uint8_t SERIAL_LSR_PARITY = 0x04;
constexpr uint8_t SERIAL_LSR_FRAMING = 0x08;
constexpr uint8_t SERIAL_LSR_BREAK = 0x10;
constexpr uint8_t SERIAL_LSR_THR_EMPTY = 0x20;
constexpr uint8_t SERIAL_LSR_TX_EMPTY = 0x40;

constexpr int SERIAL_PORT_COUNT = 4;
constexpr uint16_t SERIAL_BASE_PORTS[SERIAL_PORT_COUNT] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t SERIAL_DEFAULT_IRQS[SERIAL_PORT_COUNT] = {4, 3, 4, 3};

class CSerial {
public:
    CSerial(uint32_t port_index, const ArgumentList& parameters);
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // Back-end operations.
    virtual void ServiceEvent(uint32_t type) = 0;
    virtual void PollModemLines() = 0;
    virtual void SetControlLines(bool rts, bool dtr) = 0;
    virtual void SetRequestToSend(bool level) = 0;
    virtual void SetDataTerminalReady(bool level) = 0;
    virtual void SendByte(uint8_t value, bool first) = 0;
    virtual void DriveBreak(bool on) = 0;
    virtual void ConfigurePort(uint16_t divisor, uint8_t lcr) = 0;

    uint8_t ReadRegister(uint32_t reg);
    void WriteRegister(uint32_t reg, uint8_t value);

    // For back ends.
    void AcceptReceivedByte(uint8_t value, uint8_t error_bits);
    void TransmitterTookByte();
    void SendNextFromFifo();
    bool RxFifoHasRoom() const { return !m_rx.IsFull(); }
    void SetClearToSend(bool level);
    void SetDataSetReady(bool level);
    void SetRingIndicator(bool level);
    void SetCarrierDetect(bool level);
    bool OutputDtr() const { return m_dtr && !m_loopback; }
    bool OutputRts() const { return m_rts && !m_loopback; }
    void ScheduleEvent(uint32_t type, float delay);
    void CancelEvent(uint32_t type);
    void ResetRegisters();
    void HandleEvent(uint32_t type);

    // Host-side waits in emulated time, running the guest meanwhile.
    bool ReceiveWithTimeout(uint8_t& value, uint8_t& line_status, bool wait_dsr, uint64_t timeout);
    bool TransmitWithTimeout(uint8_t value, bool wait_dsr, bool wait_cts, uint64_t timeout);

    uint32_t PortIndex() const { return m_index; }
    uint32_t Irq() const { return m_irq; }
    float ByteTime() const { return m_byte_time; }
    bool IsInstalled() const { return m_installed; }

protected:
    bool m_installed = false;

private:
    uint8_t ReadReceiveBuffer();
    uint8_t ReadInterruptIdent();
    uint8_t ReadLineStatus();
    uint8_t ReadModemStatus();
    void WriteTransmitHolding(uint8_t value);
    void WriteInterruptEnable(uint8_t value);
    void WriteFifoControl(uint8_t value);
    void WriteLineControl(uint8_t value);
    void WriteModemControl(uint8_t value);
    void RecomputeTiming();
    void RefreshInterruptState();
    void RaiseSource(uint8_t source);
    void DropSource(uint8_t source);
    void ReportErrors(uint8_t bits);
    void ScheduleErrorReport();
    bool FifosOn() const { return (m_fcr & 0x01) != 0; }
    bool Dlab() const { return (m_lcr & 0x80) != 0; }

    uint32_t m_index;
    uint32_t m_irq;
    DOS_Device* m_device = nullptr;
    IO_readHandler m_read_handlers[8];
    IO_writeHandler m_write_handlers[8];
    float m_byte_time = 0;
    uint8_t m_sources = 0;
    bool m_irq_active = false;
    uint8_t m_iir = 0x01;
    uint8_t m_lcr = 0;
    uint16_t m_divisor = 0;
    uint8_t m_ier = 0;
    bool m_dtr = false, m_rts = false, m_out1 = false, m_out2 = false, m_loopback = false;
    uint8_t m_line_status = 0;
    bool m_dcts = false, m_ddsr = false, m_teri = false, m_ddcd = false;
    bool m_cts = false, m_dsr = false, m_ri = false, m_cd = false;
    uint8_t m_scratch = 0xFF;
    uint8_t m_loopback_byte = 0;
    bool m_error_report_scheduled = false;
    uint32_t m_framing_errors = 0, m_parity_errors = 0, m_overrun_rx = 0, m_overrun_if0 = 0,
             m_overrun_tx = 0, m_breaks = 0;
    SerialFifo m_rx, m_tx, m_errors;
    uint32_t m_error_count = 0;
    uint32_t m_fifo_capacity = SerialFifo::MAX_CAPACITY;
    uint32_t m_trigger = 1;
    uint8_t m_fcr = 0;
    bool m_shift_register = false;
};

// COM1 to COM4; null where there is no port.
extern CSerial* serial_port_table[SERIAL_PORT_COUNT];

// The first parameter beginning with name (such as "irq:") followed by an
// unsigned decimal number; true when found and read.
bool SERIAL_GetNumberOption(const char* name, uint32_t& value, const ArgumentList& parameters);

uint64_t SERIAL_PortRead(uint32_t port, uint32_t width);
void SERIAL_PortWrite(uint32_t port, uint32_t value, uint32_t width);
void SERIAL_EventDispatch(uintptr_t key);
