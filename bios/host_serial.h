// bios/host_serial.h -- a serial port of the host, driven through termios:
// opening by name (exclusive, only terminal devices, settings restored at
// close), raw mode without flow control and with non-blocking reads, DTR, RTS
// and break through the modem-control ioctls, the line format, and received
// bytes with the line errors the driver marks in the stream. The system calls
// go through HostSerial so that tests can stand a fake device behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <termios.h>

// The host calls the port makes; the default instance makes the real ones.
class HostSerial {
public:
    virtual ~HostSerial() = default;
    // These answer as the system calls do: -1 with errno set on failure.
    virtual int Open(const char* path);
    virtual int Close(int fd);
    virtual int GetAttributes(int fd, termios& attributes);
    virtual int SetAttributes(int fd, const termios& attributes);
    // A rate outside the standard Bnnn constants (BOTHER through termios2).
    virtual int SetCustomRate(int fd, uint32_t baud);
    virtual ssize_t Read(int fd, uint8_t* data, size_t size);
    virtual ssize_t Write(int fd, const uint8_t* data, size_t size);
    // TIOCMGET, TIOCMBIS, TIOCMBIC, TIOCSBRK, TIOCCBRK, TIOCEXCL, TIOCNXCL.
    virtual int Control(int fd, unsigned long request, int* bits);
    // The driver's overrun count (TIOCGICOUNT); -1 where it has none.
    virtual int OverrunCount(int fd, uint32_t& count);

    static HostSerial& System();
};

// One open host port.
struct HostComPort {
    HostSerial* host = nullptr;
    int fd = -1;
    bool break_active = false;
    bool modem_lines_ok = true; // false once TIOCMGET failed (a pseudo-terminal)
    uint32_t overruns = 0;      // the driver's count when last read
    termios saved {};           // the settings found at open, put back at close
    int last_error = 0;         // errno of the failed open
    // Bytes read from the device but not yet decoded (PARMRK sequences).
    uint8_t pending[4] = {};
    uint32_t pending_count = 0;
};

// "COMn" is /dev/ttyS(n-1), a bare name is /dev/ plus the name, an absolute
// path stays as given.
std::string HOSTCOM_DevicePath(const std::string& name);
// Opens and sets the port up; false with last_error set (the descriptor closed).
bool HOSTCOM_Open(const std::string& name, HostComPort& port, HostSerial& host);
void HOSTCOM_Close(HostComPort& port);
void HOSTCOM_SetDtr(HostComPort& port, bool level);
void HOSTCOM_SetRts(HostComPort& port, bool level);
void HOSTCOM_SetBreak(HostComPort& port, bool level);
// CTS 10h, DSR 20h, RI 40h, CD 80h.
uint8_t HOSTCOM_ModemStatus(HostComPort& port);
bool HOSTCOM_WriteByte(HostComPort& port, uint8_t value);
// 0 when nothing arrived; otherwise 10000h + the byte + the line-status bits
// (02h overrun, 04h parity, 10h break) in the second byte.
uint32_t HOSTCOM_ReadByte(HostComPort& port);
// parity 'n', 'o', 'e', 'm', 's'; stop bits 1, 2 or 0 (one and a half);
// data bits 5 to 8.
bool HOSTCOM_SetMode(HostComPort& port, uint32_t baud, char parity, int stop_bits, int data_bits);
// The reason the last open failed, for the log.
std::string HOSTCOM_ErrorText(const HostComPort& port);
