/*
 * Joins an emulated serial port to a serial port of the host, passing bytes and modem lines both
 * ways. Received bytes are pulled by timed events: a poll each millisecond finds the start of a
 * stream, and a pacing event then takes the rest while the guest's receive FIFO has room. Sent
 * bytes go to the host at once, and two further events only model how long the transmitter stays
 * busy. The host port must be open before the registers are reset, because the reset already sets
 * its mode and control lines.
 */
#include "bios/serial_direct.h"

#include "frontend/console.h"

namespace {

// A pacing event is pending in every state but RX_IDLE, where the host poll or a finished
// transmission looks for the next byte. Keep the two in step: idle with a pending event ends in
// the "internal error" message.
enum ReceiveState { RX_IDLE = 0, RX_RECEIVING = 1, RX_BLOCKED = 2, RX_CATCHING_UP = 3 };

class CDirectSerial final : public CSerial {
public:
    CDirectSerial(uint32_t port_index, const ArgumentList& parameters, HostSerial& host)
        : CSerial(port_index, parameters)
    {
        std::string name;
        bool found = false;
        for (const std::string& word : parameters.Arguments()) {
            // The first matching word wins; realport:COM2 gives the name COM2.
            if (word.compare(0, 9, "realport:") == 0) {
                name = word.substr(9);
                found = true;
                break;
            }
        }
        if (!found)
            return;
        CONSOLE_PrintLine("Serial%u: Opening %s", port_index + 1, name.c_str());
        if (!HOSTCOM_Open(name, m_host_port, host)) {
            CONSOLE_PrintLine(
                "Serial%u: Serial Port \"%s\" could not be opened.", port_index + 1, name.c_str());
            CONSOLE_PrintLine("%s", HOSTCOM_ErrorText(m_host_port).c_str());
            return;
        }
        // Set before ResetRegisters(), which calls back into ConfigurePort(), SetControlLines()
        // and PollModemLines(); these do nothing while the flag is false.
        m_open = true;
        uint32_t rxdelay = 0;
        // A value above 10000 is ignored and leaves the delay at 0.
        if (SERIAL_GetNumberOption("rxdelay:", rxdelay, parameters) && rxdelay <= 10000)
            m_rxdelay = rxdelay;
        ResetRegisters();
        m_installed = true;
        m_state = RX_IDLE;
        ScheduleEvent(SERIAL_EVENT_HOST_POLL, 1.0f);
    }
    // Runs before ~CSerial(), which then cancels the port's pending events.
    ~CDirectSerial() override
    {
        if (m_open)
            HOSTCOM_Close(m_host_port);
    }

    void ServiceEvent(uint32_t type) override;
    void PollModemLines() override
    {
        if (!m_open)
            return;
        const uint8_t status = HOSTCOM_ModemStatus(m_host_port);
        // The host status uses the bit layout of the UART's own modem status register: CTS, DSR,
        // RI and DCD in bits 4 to 7.
        SetClearToSend(status & 0x10);
        SetDataSetReady(status & 0x20);
        SetRingIndicator(status & 0x40);
        SetCarrierDetect(status & 0x80);
    }
    void SetControlLines(bool rts, bool dtr) override
    {
        if (!m_open)
            return;
        HOSTCOM_SetRts(m_host_port, rts);
        HOSTCOM_SetDtr(m_host_port, dtr);
    }
    void SetRequestToSend(bool level) override
    {
        if (m_open)
            HOSTCOM_SetRts(m_host_port, level);
    }
    void SetDataTerminalReady(bool level) override
    {
        if (m_open)
            HOSTCOM_SetDtr(m_host_port, level);
    }
    void SendByte(uint8_t value, bool first) override
    {
        // A failed write is only reported. The events below are scheduled all the same, so the
        // guest's transmitter does not hang.
        if (!HOSTCOM_WriteByte(m_host_port, value))
            CONSOLE_PrintLine("Serial%u: COM port error: write failed!", PortIndex() + 1);
        // The first byte after an idle spell frees the holding register after an eighth of a byte
        // time and is done 1.1 byte times later. A following byte has already left the FIFO, so it
        // needs only the done event.
        if (first)
            ScheduleEvent(SERIAL_EVENT_TX_START, ByteTime() / 8);
        else
            ScheduleEvent(SERIAL_EVENT_TX_DONE, ByteTime());
    }
    void DriveBreak(bool on) override
    {
        if (m_open)
            HOSTCOM_SetBreak(m_host_port, on);
    }
    void ConfigurePort(uint16_t divisor, uint8_t lcr) override
    {
        if (!m_open)
            return;
        // Divisor 12 gives 9600 baud; 0 is treated like 1 to avoid dividing by zero.
        const uint32_t baud = divisor ? 115200 / divisor : 115200;
        const int data_bits = (lcr & 3) + 5;
        // With 5 data bits the long stop setting means 1.5 stop bits, which is passed as 0.
        const int stop_bits = !(lcr & 0x04) ? 1 : data_bits == 5 ? 0 : 2;
        // Indexed by the parity bits of the line control register; the even entries have parity
        // disabled. For lcr 0x1B the index is 3, so the port is set to 8 data bits, even parity
        // and 1 stop bit.
        static constexpr char PARITY_LETTERS[8] = {'n', 'o', 'n', 'e', 'n', 'm', 'n', 's'};
        const char parity = PARITY_LETTERS[(lcr >> 3) & 7];
        if (!HOSTCOM_SetMode(m_host_port, baud, parity, stop_bits, data_bits))
            CONSOLE_PrintLine("Serial%u: Desired serial mode not supported (%u,%d,%c,%d)",
                PortIndex() + 1, baud, data_bits, parity, stop_bits);
        HOSTCOM_SetRts(m_host_port, OutputRts());
        HOSTCOM_SetDtr(m_host_port, OutputDtr());
    }

private:
    bool PullHostByte()
    {
        // Zero means that nothing arrived, so a received 0x00 byte counts only if some higher bit
        // is set with it.
        const uint32_t received = HOSTCOM_ReadByte(m_host_port);
        if (!received)
            return false;
        // The second byte carries error flags in line-status positions; the mask keeps overrun,
        // parity, framing and break.
        AcceptReceivedByte(uint8_t(received), uint8_t(received >> 8) & 0x1E);
        return true;
    }

    HostComPort m_host_port;
    bool m_open = false;
    int m_state = RX_IDLE;
    // Host polls in a row that found the FIFO still full.
    uint32_t m_retry = 0;
    uint32_t m_rxdelay = 0;
};

// Received bytes are taken from the host at the line's own rate: a byte 0.9
// byte times after the previous while the stream flows, 0.65 while catching up
// after the guest emptied a full FIFO; the host is polled every millisecond.
void CDirectSerial::ServiceEvent(uint32_t type)
{
    const float t = ByteTime();
    switch (type) {
    case SERIAL_EVENT_TX_DONE:
        // An idle receiver takes a byte here too instead of waiting for the next poll.
        if (m_state == RX_IDLE && RxFifoHasRoom() && PullHostByte()) {
            m_state = RX_RECEIVING;
            ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.9f * t);
        }
        SendNextFromFifo();
        PollModemLines();
        break;
    case SERIAL_EVENT_RX_PACING:
        if (m_state == RX_IDLE) {
            CONSOLE_PrintLine("internal error in directserial");
        } else if (RxFifoHasRoom()) {
            m_retry = 0;
            if (!PullHostByte()) {
                m_state = RX_IDLE;
            } else if (m_state == RX_RECEIVING) {
                ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.9f * t);
            } else {
                // A stream that has been blocked keeps the faster pace until the host has no more
                // bytes.
                m_state = RX_CATCHING_UP;
                ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.65f * t);
            }
        } else {
            ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.65f * t);
            m_state = RX_BLOCKED;
        }
        PollModemLines();
        break;
    case SERIAL_EVENT_HOST_POLL:
        ScheduleEvent(SERIAL_EVENT_HOST_POLL, 1.0f);
        if (m_state == RX_IDLE) {
            if (!RxFifoHasRoom()) {
                m_state = RX_BLOCKED;
                ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.9f * t);
            } else if (PullHostByte()) {
                m_state = RX_RECEIVING;
                ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.9f * t);
            }
        } else if (m_state == RX_BLOCKED) {
            if (RxFifoHasRoom()) {
                // The poll saw the room before the pacing event did. Without the cancel, the old
                // event and the one scheduled below would both keep pulling bytes.
                CancelEvent(SERIAL_EVENT_RX_PACING);
                m_retry = 0;
                if (PullHostByte()) {
                    m_state = RX_CATCHING_UP;
                    ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.65f * t);
                } else {
                    m_state = RX_IDLE;
                }
            } else if (++m_retry >= m_rxdelay) {
                // The guest does not read: the host's bytes overrun the FIFO.
                m_retry = 0;
                CancelEvent(SERIAL_EVENT_RX_PACING);
                bool any = false;
                // Each byte pushed into the full FIFO replaces the newest one and records an
                // overrun, so the older unread bytes survive and the last host byte ends up behind
                // them.
                while (PullHostByte())
                    any = true;
                if (any) {
                    m_state = RX_RECEIVING;
                    ScheduleEvent(SERIAL_EVENT_RX_PACING, 0.9f * t);
                } else {
                    m_state = RX_IDLE;
                }
            }
        }
        PollModemLines();
        break;
    case SERIAL_EVENT_TX_START:
        TransmitterTookByte();
        ScheduleEvent(SERIAL_EVENT_TX_DONE, 1.1f * t);
        break;
    default:
        break;
    }
}

} // namespace

CSerial* SERIAL_CreateDirect(uint32_t port_index, const ArgumentList& parameters, HostSerial* host)
{
    return new CDirectSerial(port_index, parameters, host ? *host : HostSerial::System());
}
