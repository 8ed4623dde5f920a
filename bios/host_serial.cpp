#include "bios/host_serial.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// struct termios2 of the Linux kernel (asm-generic/termbits.h), which the C
// library's <termios.h> does not declare; it carries a rate in c_ospeed when
// the rate field holds BOTHER.
struct KernelTermios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
constexpr unsigned long KERNEL_TCGETS2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long KERNEL_TCSETS2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t KERNEL_CBAUD = 0010017;
constexpr tcflag_t KERNEL_BOTHER = 0010000;

struct StandardRate {
    uint32_t baud;
    speed_t code;
};
constexpr StandardRate STANDARD_RATES[]
    = {{50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
        {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

uint32_t NewOverruns(HostComPort& port)
{
    uint32_t count = 0;
    if (port.host->OverrunCount(port.fd, count) != 0 || count == port.overruns)
        return 0;
    port.overruns = count;
    return 0x02;
}

// Reads until `count` bytes are pending; false when the device has no more now.
bool FillPending(HostComPort& port, uint32_t count)
{
    while (port.pending_count < count) {
        uint8_t value = 0;
        if (port.host->Read(port.fd, &value, 1) != 1)
            return false;
        port.pending[port.pending_count++] = value;
    }
    return true;
}

void ConsumePending(HostComPort& port, uint32_t count)
{
    std::memmove(port.pending, port.pending + count, port.pending_count - count);
    port.pending_count -= count;
}

void ChangeModemBits(HostComPort& port, int bits, bool level)
{
    // Devices without modem lines refuse these; the line simply has none.
    port.host->Control(port.fd, level ? TIOCMBIS : TIOCMBIC, &bits);
}

} // namespace

int HostSerial::Open(const char* path)
{
    return ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

int HostSerial::Close(int fd)
{
    return ::close(fd);
}

int HostSerial::GetAttributes(int fd, termios& attributes)
{
    return ::tcgetattr(fd, &attributes);
}

int HostSerial::SetAttributes(int fd, const termios& attributes)
{
    return ::tcsetattr(fd, TCSANOW, &attributes);
}

int HostSerial::SetCustomRate(int fd, uint32_t baud)
{
    KernelTermios2 attributes {};
    if (::ioctl(fd, KERNEL_TCGETS2, &attributes) != 0)
        return -1;
    attributes.c_cflag = (attributes.c_cflag & ~KERNEL_CBAUD) | KERNEL_BOTHER;
    attributes.c_cflag &= ~(KERNEL_CBAUD << 16); // input rate follows the output rate
    attributes.c_ispeed = attributes.c_ospeed = baud;
    return ::ioctl(fd, KERNEL_TCSETS2, &attributes);
}

ssize_t HostSerial::Read(int fd, uint8_t* data, size_t size)
{
    return ::read(fd, data, size);
}

ssize_t HostSerial::Write(int fd, const uint8_t* data, size_t size)
{
    return ::write(fd, data, size);
}

int HostSerial::Control(int fd, unsigned long request, int* bits)
{
    return ::ioctl(fd, request, bits);
}

int HostSerial::OverrunCount(int fd, uint32_t& count)
{
    serial_icounter_struct counters {};
    if (::ioctl(fd, TIOCGICOUNT, &counters) != 0)
        return -1;
    count = uint32_t(counters.overrun + counters.buf_overrun);
    return 0;
}

HostSerial& HostSerial::System()
{
    static HostSerial system;
    return system;
}

std::string HOSTCOM_DevicePath(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    if (name.size() >= 4 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o')
        && (name[2] == 'M' || name[2] == 'm')
        && name.find_first_not_of("0123456789", 3) == std::string::npos) {
        const unsigned long number = std::stoul(name.substr(3));
        if (number >= 1)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return "/dev/" + name;
}

bool HOSTCOM_Open(const std::string& name, HostComPort& port, HostSerial& host)
{
    port = HostComPort {};
    port.host = &host;
    if (name.size() > 240) {
        port.last_error = ENAMETOOLONG;
        return false;
    }
    const std::string path = HOSTCOM_DevicePath(name);
    port.fd = host.Open(path.c_str());
    if (port.fd < 0) {
        port.last_error = errno;
        return false;
    }
    const auto fail = [&port, &host] {
        port.last_error = errno;
        host.Close(port.fd);
        port.fd = -1;
        return false;
    };
    // Only terminals: a regular file or a directory is no serial port.
    if (host.GetAttributes(port.fd, port.saved) != 0)
        return fail();
    if (host.Control(port.fd, TIOCEXCL, nullptr) != 0)
        return fail();
    termios raw = port.saved;
    // Raw bytes, no flow control, line errors marked in the stream: FFh 00h
    // before a byte with a parity or framing error, FFh 00h 00h for a break,
    // FFh FFh for a received FFh (termios(3), PARMRK).
    raw.c_iflag &= ~tcflag_t(
        IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    raw.c_iflag |= INPCK | PARMRK;
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CRTSCTS | HUPCL);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (host.SetAttributes(port.fd, raw) != 0) {
        const int error = errno;
        host.Control(port.fd, TIOCNXCL, nullptr);
        errno = error;
        return fail();
    }
    ChangeModemBits(port, TIOCM_DTR | TIOCM_RTS, false);
    host.Control(port.fd, TIOCCBRK, nullptr);
    host.OverrunCount(port.fd, port.overruns);
    return true;
}

void HOSTCOM_Close(HostComPort& port)
{
    if (port.fd < 0)
        return;
    port.host->SetAttributes(port.fd, port.saved);
    port.host->Control(port.fd, TIOCNXCL, nullptr);
    port.host->Close(port.fd);
    port.fd = -1;
}

void HOSTCOM_SetDtr(HostComPort& port, bool level)
{
    ChangeModemBits(port, TIOCM_DTR, level);
}

void HOSTCOM_SetRts(HostComPort& port, bool level)
{
    ChangeModemBits(port, TIOCM_RTS, level);
}

void HOSTCOM_SetBreak(HostComPort& port, bool level)
{
    port.host->Control(port.fd, level ? TIOCSBRK : TIOCCBRK, nullptr);
    port.break_active = level;
}

uint8_t HOSTCOM_ModemStatus(HostComPort& port)
{
    int bits = 0;
    if (!port.modem_lines_ok || port.host->Control(port.fd, TIOCMGET, &bits) != 0) {
        // A device without modem lines (a pseudo-terminal): CTS, DSR and CD
        // on, so programs that wait for them go on.
        port.modem_lines_ok = false;
        return 0xB0;
    }
    return uint8_t(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0)
        | ((bits & TIOCM_RNG) ? 0x40 : 0) | ((bits & TIOCM_CAR) ? 0x80 : 0));
}

bool HOSTCOM_WriteByte(HostComPort& port, uint8_t value)
{
    if (port.break_active)
        return true;
    return port.host->Write(port.fd, &value, 1) == 1;
}

uint32_t HOSTCOM_ReadByte(HostComPort& port)
{
    if (!FillPending(port, 1))
        return 0;
    uint32_t errors = 0;
    uint8_t value = port.pending[0];
    if (value != 0xFF) {
        ConsumePending(port, 1);
    } else {
        if (!FillPending(port, 2))
            return 0; // the rest of the mark comes with the next read
        if (port.pending[1] == 0xFF) {
            ConsumePending(port, 2);
        } else if (port.pending[1] == 0x00) {
            if (!FillPending(port, 3))
                return 0;
            value = port.pending[2];
            // termios does not tell a framing error from a parity error.
            errors = value == 0 ? 0x10 : 0x04;
            ConsumePending(port, 3);
        } else {
            ConsumePending(port, 1);
        }
    }
    errors |= NewOverruns(port);
    return 0x10000 | value | (errors << 8);
}

bool HOSTCOM_SetMode(HostComPort& port, uint32_t baud, char parity, int stop_bits, int data_bits)
{
    termios attributes {};
    if (port.host->GetAttributes(port.fd, attributes) != 0)
        return false;
    static constexpr tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
    if (data_bits < 5 || data_bits > 8)
        return false;
    attributes.c_cflag = (attributes.c_cflag & ~tcflag_t(CSIZE)) | SIZES[data_bits - 5];
    attributes.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
    switch (parity) {
    case 'n':
        break;
    case 'o':
        attributes.c_cflag |= PARENB | PARODD;
        break;
    case 'e':
        attributes.c_cflag |= PARENB;
        break;
    case 'm':
        attributes.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 's':
        attributes.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        return false;
    }
    // The UART sends one and a half stop bits when told to send two with five
    // data bits; termios has only CSTOPB for both.
    if (stop_bits == 1)
        attributes.c_cflag &= ~tcflag_t(CSTOPB);
    else if (stop_bits == 2 || (stop_bits == 0 && data_bits == 5))
        attributes.c_cflag |= CSTOPB;
    else
        return false;
    speed_t code = B0;
    for (const StandardRate& rate : STANDARD_RATES) {
        if (rate.baud == baud)
            code = rate.code;
    }
    if (code != B0) {
        cfsetispeed(&attributes, code);
        cfsetospeed(&attributes, code);
    }
    if (port.host->SetAttributes(port.fd, attributes) != 0)
        return false;
    if (code == B0 && port.host->SetCustomRate(port.fd, baud) != 0)
        return false;
    // tcsetattr succeeds when any part was taken; a driver may keep its own
    // format (a pseudo-terminal stays at eight bits without parity).
    constexpr tcflag_t FORMAT = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    termios applied {};
    return port.host->GetAttributes(port.fd, applied) == 0
        && (applied.c_cflag & FORMAT) == (attributes.c_cflag & FORMAT);
}

std::string HOSTCOM_ErrorText(const HostComPort& port)
{
    std::string text;
    switch (port.last_error) {
    case EBUSY:
    case EACCES:
        text = "The specified port is already in use.\n";
        break;
    case ENOENT:
    case ENOTTY:
        text = "The specified port does not exist.\n";
        break;
    default:
        break;
    }
    return text + std::strerror(port.last_error);
}
