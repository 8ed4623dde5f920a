// The serial (int 14h) and printer (int 17h) services of the BIOS (IBM PC AT
// Technical Reference, "RS-232 services" and "Printer services"). int 14h
// drives the 8250/16450 UART registers of the ports the serial start-up
// published at 40h:00h; waits for the UART end after the port's time-out
// (40h:7Ch, seconds) of emulated time.
//
// Not emulated: a printer. int 17h reports a printer that never answers.
#include "bios/bios_data_area.h"
#include "bios/bios_services.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"

namespace {

// UART registers, from the port's base.
constexpr uint32_t UART_DATA = 0;       // with DLAB: divisor low
constexpr uint32_t UART_INTERRUPTS = 1; // with DLAB: divisor high
constexpr uint32_t UART_LINE_CONTROL = 3;
constexpr uint32_t UART_MODEM_CONTROL = 4;
constexpr uint32_t UART_LINE_STATUS = 5;
constexpr uint32_t UART_MODEM_STATUS = 6;

constexpr uint8_t LINE_CONTROL_DLAB = 0x80;
constexpr uint8_t MODEM_DTR_RTS = 0x03;
constexpr uint8_t MODEM_DTR = 0x01;
constexpr uint8_t LINE_DATA_READY = 0x01;
constexpr uint8_t LINE_TRANSMIT_EMPTY = 0x20;
constexpr uint8_t MODEM_DSR_CTS = 0x30;
constexpr uint8_t MODEM_DSR = 0x20;
constexpr uint8_t STATUS_TIMEOUT = 0x80;
constexpr uint8_t LINE_ERROR_BITS = 0x1E;

// Divisors of the 1.8432 MHz UART clock for 110, 150, 300, 600, 1200, 2400,
// 4800 and 9600 baud (AL bits 5-7).
constexpr uint16_t BAUD_DIVISORS[8] = {0x417, 0x300, 0x180, 0xC0, 0x60, 0x30, 0x18, 0x0C};

constexpr uint8_t PRINTER_TIMEOUT = 0x01;
constexpr uint8_t PRINTER_READY = 0x00;

// Reads the register into AH until all bits of the mask are set (true) or
// the time-out has passed in emulated time (false); the guest runs meanwhile.
bool BIOS_WaitSerialStatus(uint32_t port, uint8_t mask, uint32_t timeout_seconds)
{
    const double start = PIC_Now();
    for (;;) {
        reg_ah = IO_PortReadByte(port);
        if ((reg_ah & mask) == mask)
            return true;
        if (PIC_Now() - start > timeout_seconds * 1000.0)
            return false;
        CALLBACK_RunIdle();
    }
}

void Initialise(uint32_t base)
{
    const uint16_t divisor = BAUD_DIVISORS[reg_al >> 5];
    IO_PortWriteByte(base + UART_LINE_CONTROL, LINE_CONTROL_DLAB);
    IO_PortWriteByte(base + UART_DATA, uint8_t(divisor));
    IO_PortWriteByte(base + UART_INTERRUPTS, uint8_t(divisor >> 8));
    IO_PortWriteByte(base + UART_LINE_CONTROL, reg_al & 0x1F);
    IO_PortWriteByte(base + UART_INTERRUPTS, 0);
    reg_ah = IO_PortReadByte(base + UART_LINE_STATUS);
    reg_al = IO_PortReadByte(base + UART_MODEM_STATUS);
}

void Send(uint32_t base, uint32_t timeout)
{
    IO_PortWriteByte(base + UART_MODEM_CONTROL, MODEM_DTR_RTS);
    if (BIOS_WaitSerialStatus(base + UART_MODEM_STATUS, MODEM_DSR_CTS, timeout)
        && BIOS_WaitSerialStatus(base + UART_LINE_STATUS, LINE_TRANSMIT_EMPTY, timeout))
        IO_PortWriteByte(base + UART_DATA, reg_al);
    else
        reg_ah |= STATUS_TIMEOUT;
}

void Receive(uint32_t base, uint32_t timeout)
{
    IO_PortWriteByte(base + UART_MODEM_CONTROL, MODEM_DTR);
    if (BIOS_WaitSerialStatus(base + UART_MODEM_STATUS, MODEM_DSR, timeout)
        && BIOS_WaitSerialStatus(base + UART_LINE_STATUS, LINE_DATA_READY, timeout)) {
        reg_ah &= LINE_ERROR_BITS;
        reg_al = IO_PortReadByte(base + UART_DATA);
    } else {
        reg_ah |= STATUS_TIMEOUT;
    }
}

void Status(uint32_t base)
{
    reg_ah = IO_PortReadByte(base + UART_LINE_STATUS);
    reg_al = IO_PortReadByte(base + UART_MODEM_STATUS);
}

} // namespace

// DX the port (0-3); AH 00h initialise with AL, 01h send AL, 02h receive into
// AL, 03h status; AH the line status, AL the modem status.
uintptr_t BIOS_ServiceInt14()
{
    if (reg_ah > 3 || reg_dx > 3) {
        CONSOLE_PrintLine("BIOS INT14: Unhandled call AH=%2X DX=%4x", reg_ah, reg_dx);
        return 0;
    }
    const BiosData bda;
    const uint32_t base = bda.Get(BDA_ComPort(reg_dx));
    const uint32_t timeout = bda.Get(BDA_ComTimeout(reg_dx));
    if (base == 0)
        return 0;
    switch (reg_ah) {
    case 0x00:
        Initialise(base);
        break;
    case 0x01:
        Send(base, timeout);
        break;
    case 0x02:
        Receive(base, timeout);
        break;
    default:
        Status(base);
        break;
    }
    CALLBACK_SetReturnCF(false);
    return 0;
}

// AH 00h print AL, 01h initialise, 02h status; AH the printer status. A
// function the BIOS does not know reports the time-out as a missing printer
// does, rather than ending the run.
uintptr_t BIOS_ServiceInt17()
{
    switch (reg_ah) {
    case 0x00:
        reg_ah = PRINTER_TIMEOUT;
        break;
    case 0x01:
    case 0x20:
        break;
    case 0x02:
        reg_ah = PRINTER_READY;
        break;
    default: {
        static bool logged = false;
        if (!logged) {
            CONSOLE_PrintLine(
                "BIOS INT17: Unhandled call AH=%2X, answered with a time-out", reg_ah);
            logged = true;
        }
        reg_ah = PRINTER_TIMEOUT;
        break;
    }
    }
    return 0;
}
