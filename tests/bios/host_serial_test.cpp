// The pass-through to a host serial port against a fake termios device: the
// line format the guest programs through the divisor latch and LCR as the
// host port's settings, the raw mode set at open and the settings put back at
// close, the line-error marks of the received stream (termios PARMRK) as LSR
// bits, and the refusal of a file that is no terminal.
#include "bios/host_serial.h"

#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "bios/serial_direct.h"
#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/temp_folder.h"

namespace {

// Any descriptor other than -1 will do, since -1 is what a failed open leaves in the port; the
// fake's methods ignore the number.
constexpr int FAKE_FD = 7;

// A terminal device in memory: it keeps the settings it is given and hands
// out the queued bytes; it has no modem lines, as a pseudo-terminal.
class FakeDevice final : public HostSerial {
public:
    // Starts with cooked settings that are the reverse of what the raw mode needs (echo, line
    // mode, flow control, output processing, VMIN 1), so each one the port has to change shows up
    // in the test.
    FakeDevice()
    {
        attributes.c_cflag = CS8 | CREAD | HUPCL;
        attributes.c_iflag = ICRNL | IXON;
        attributes.c_lflag = ECHO | ICANON | ISIG;
        attributes.c_oflag = OPOST;
        attributes.c_cc[VMIN] = 1;
        cfsetispeed(&attributes, B38400);
        cfsetospeed(&attributes, B38400);
        // Copied last, so that the copy includes the speed. 38400 differs from the 9600 set at
        // reset, which lets a restored speed be told from an untouched one.
        original = attributes;
    }
    int Open(const char* path) override
    {
        opened = path;
        return FAKE_FD;
    }
    int Close(int /*fd*/) override
    {
        closed = true;
        return 0;
    }
    int GetAttributes(int /*fd*/, termios& out) override
    {
        out = attributes;
        return 0;
    }
    // Clears the custom rate, so a nonzero custom_rate means SetCustomRate came after the last
    // SetAttributes, and a standard rate following a custom one reads as 0 again.
    int SetAttributes(int /*fd*/, const termios& in) override
    {
        attributes = in;
        custom_rate = 0;
        return 0;
    }
    int SetCustomRate(int /*fd*/, uint32_t baud) override
    {
        custom_rate = baud;
        return 0;
    }
    // Hands out one byte a call whatever room the caller has, and fails with EAGAIN when the queue
    // is empty, as a non-blocking terminal does.
    ssize_t Read(int /*fd*/, uint8_t* data, size_t /*size*/) override
    {
        if (incoming.empty()) {
            errno = EAGAIN;
            return -1;
        }
        *data = incoming.front();
        incoming.pop_front();
        return 1;
    }
    ssize_t Write(int /*fd*/, const uint8_t* data, size_t size) override
    {
        written.append(reinterpret_cast<const char*>(data), size);
        return ssize_t(size);
    }
    // The modem-line requests fail with EINVAL; other requests succeed and leave the bits argument
    // untouched.
    int Control(int /*fd*/, unsigned long request, int* /*bits*/) override
    {
        if (request == TIOCEXCL)
            exclusive = true;
        if (request == TIOCNXCL)
            exclusive = false;
        if (request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    }
    // Fails without setting the count, so an overrun seen in LSR cannot come from the device's own
    // counter.
    int OverrunCount(int /*fd*/, uint32_t& /*count*/) override { return -1; }

    termios attributes {};
    termios original {};
    uint32_t custom_rate = 0;
    std::deque<uint8_t> incoming;
    std::string written;
    std::string opened;
    bool exclusive = false;
    bool closed = false;
};

class HostSerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        IO_Initialize();
        cpu_cycles_per_tick = 1000;
        cpu_tick_cycles_left = 1000;
        cpu_slice_cycles = 0;
        PIC_Startup(&m_machine);
        Open("realport:ttyFAKE0");
    }
    // Also called within a test to swap in a port with other parameters; the device, with its
    // queue and recorded state, is kept.
    void Open(const std::string& parameters)
    {
        serial_port_table[0] = nullptr;
        // The old port must go before the new one is created: reset() with the new pointer alone
        // would build the new port first, and the old one's closing would then put its saved
        // settings over the new port's.
        m_port.reset();
        testing::internal::CaptureStdout();
        m_port.reset(SERIAL_CreateDirect(0, Parameters(parameters), &m_device));
        testing::internal::GetCapturedStdout();
        serial_port_table[0] = m_port.get();
    }
    void TearDown() override
    {
        serial_port_table[0] = nullptr;
        // The port is destroyed while the PIC still runs and, being declared after m_device,
        // before the device it refers to.
        m_port.reset();
        PIC_Teardown(&m_machine);
        cpu_cycles_per_tick = cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
    }
    static ArgumentList Parameters(const std::string& text)
    {
        return ArgumentList::FromCommandTail("serial", text);
    }
    // Advances emulated time a tick at a time and drains the events due in each. No CPU runs here
    // to use up a slice, so its cycles are cleared by hand.
    static void Run(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            PIC_AdvanceTick();
            while (PIC_RunDueEvents())
                cpu_slice_cycles = 0;
        }
    }
    // LCR bit 7 turns ports 3F8h and 3F9h into the divisor latch. The last write must have that
    // bit clear, or later accesses to 3F8h would reach the latch and not the data register.
    // Divisor 12 goes out as 0Ch, 00h and gives 115200 / 12 = 9600 baud.
    void Format(uint16_t divisor, uint8_t lcr)
    {
        IO_PortWriteByte(0x3FB, 0x80);
        IO_PortWriteByte(0x3F8, uint8_t(divisor));
        IO_PortWriteByte(0x3F9, uint8_t(divisor >> 8));
        IO_PortWriteByte(0x3FB, lcr);
    }

    Section_prop m_machine {"machine"};
    FakeDevice m_device;
    std::unique_ptr<CSerial> m_port;
};

} // namespace

TEST_F(HostSerialPort, OpensExclusivelyInRawModeAndRestoresTheSettings)
{
    ASSERT_TRUE(m_port->IsInstalled());
    EXPECT_EQ(m_device.opened, "/dev/ttyFAKE0");
    EXPECT_TRUE(m_device.exclusive);
    // A reference to the device's live settings, not a copy: these checks have to come before the
    // port is closed.
    const termios& raw = m_device.attributes;
    // With IGNPAR clear, these two flags make the terminal put FFh 00h before a bad byte and
    // double a real FFh.
    EXPECT_EQ(raw.c_iflag & (INPCK | PARMRK), tcflag_t(INPCK | PARMRK));
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | IGNPAR | IGNBRK | BRKINT), 0u);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & (CRTSCTS | CLOCAL), tcflag_t(CLOCAL));
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(cfgetospeed(&raw), B9600) << "the reset's 9600 8N1";
    // B0h is CTS (10h), DSR (20h) and CD (80h).
    EXPECT_EQ(IO_PortReadByte(0x3FE) & 0xB0, 0xB0) << "no modem lines: CTS, DSR and CD read set";
    m_port.reset();
    serial_port_table[0] = nullptr;
    EXPECT_TRUE(m_device.closed);
    EXPECT_FALSE(m_device.exclusive);
    EXPECT_EQ(m_device.attributes.c_lflag, m_device.original.c_lflag);
    EXPECT_EQ(cfgetospeed(&m_device.attributes), B38400);
}

TEST_F(HostSerialPort, LineFormatsFromTheDivisorLatchAndLcr)
{
    struct Row {
        uint16_t divisor;
        uint8_t lcr;
        speed_t speed; // B0: a custom rate
        uint32_t custom_rate;
        tcflag_t cflag; // of CSIZE, CSTOPB, PARENB, PARODD, CMSPAR
        const char* why;
    };
    // LCR bits 0-1 are the data bits less 5, bit 2 the longer stop, bit 3 parity, bit 4 even, bit
    // 5 stick. 1Ah = 11010b: 7 bits, parity, even. 2Bh has stick without even, which is mark; 3Bh
    // adds even, which is space. 115200 / 7 = 16457.14 is cut to 16457.
    const Row rows[] = {
        {12, 0x03, B9600, 0, CS8, "9600 8N1"},
        {48, 0x1A, B2400, 0, CS7 | PARENB, "2400 7E1"},
        {7, 0x03, B0, 16457, CS8, "115200/7 through BOTHER"},
        {1, 0x04, B115200, 0, CS5 | CSTOPB, "5 data bits, one and a half stop bits"},
        {12, 0x2B, B9600, 0, CS8 | PARENB | PARODD | CMSPAR, "mark parity"},
        {12, 0x3B, B9600, 0, CS8 | PARENB | CMSPAR, "space parity"},
        {12, 0x0B, B9600, 0, CS8 | PARENB | PARODD, "odd parity"},
        {0, 0x07, B115200, 0, CS8 | CSTOPB, "divisor 0 counts as 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Format(row.divisor, row.lcr);
        const termios& t = m_device.attributes;
        EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), row.cflag);
        EXPECT_EQ(m_device.custom_rate, row.custom_rate);
        // For a custom rate only the value given to SetCustomRate is compared, not the speed in
        // the termios.
        if (row.speed != B0) {
            EXPECT_EQ(cfgetospeed(&t), row.speed);
        }
    }
}

TEST_F(HostSerialPort, MarkedLineErrorsBecomeLsrBits)
{
    struct Row {
        std::deque<uint8_t> stream;
        uint8_t lsr; // first LSR read with the byte waiting
        uint8_t value;
        const char* why;
    };
    // 60h is the idle transmitter and 01h a waiting byte; a parity error adds 04h, giving 65h, and
    // a break adds 10h and framing 08h, giving 79h.
    const Row rows[] = {
        {{0xFF, 0x00, 'x'}, 0x65, 'x', "FFh 00h x: x with a parity error"},
        {{0xFF, 0x00, 0x00}, 0x79, 0x00, "FFh 00h 00h: a break (also framing)"},
        {{0xFF, 0xFF}, 0x61, 0xFF, "FFh FFh: the byte FFh"},
        {{'q'}, 0x61, 'q', "a plain byte"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        m_device.incoming = row.stream;
        Run(3);
        EXPECT_EQ(IO_PortReadByte(0x3FD), row.lsr);
        EXPECT_EQ(IO_PortReadByte(0x3F8), row.value);
        // The first LSR read cleared the error bits and the data read took the byte, so the next
        // row starts clean.
        EXPECT_EQ(IO_PortReadByte(0x3FD), 0x60);
    }
    // A mark split across two polls is decoded once the rest arrives.
    m_device.incoming = {0xFF};
    // A lone FFh may be the start of a mark, so it is not passed on yet and LSR shows no data.
    Run(3);
    EXPECT_EQ(IO_PortReadByte(0x3FD), 0x60);
    m_device.incoming = {0x00, 'y'};
    Run(3);
    EXPECT_EQ(IO_PortReadByte(0x3FD), 0x65);
    EXPECT_EQ(IO_PortReadByte(0x3F8), 'y');
}

TEST_F(HostSerialPort, TransmittedBytesReachTheDevice)
{
    for (char c : std::string("AT\r")) {
        // Bit 5 says the transmit register is empty. Time moves only through Run, so the wait has
        // to advance it.
        while (!(IO_PortReadByte(0x3FD) & 0x20))
            Run(1);
        IO_PortWriteByte(0x3F8, uint8_t(c));
    }
    Run(5);
    EXPECT_EQ(m_device.written, "AT\r");
}

TEST_F(HostSerialPort, ABlockedReceiverWaitsRxdelayPollsBeforeItOverruns)
{
    struct Row {
        const char* parameters;
        // With rxdelay:8 seven polls pass with the bytes still held back; the three further ones
        // include the poll that forces them in.
        int ms_without_overrun; // polls while the full FIFO holds the host's bytes back
    };
    const Row rows[] = {
        {"realport:ttyFAKE0", 0},
        {"realport:ttyFAKE0 rxdelay:20000", 0}, // above 10000: as 0
        {"realport:ttyFAKE0 rxdelay:8", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameters);
        Open(row.parameters);
        m_device.incoming = {'1'};
        Run(2); // FIFOs off: the one-byte buffer is full
        ASSERT_EQ(IO_PortReadByte(0x3FD), 0x61);
        m_device.incoming = {'2', '3'};
        Run(row.ms_without_overrun);
        EXPECT_EQ(IO_PortReadByte(0x3FD), 0x61) << "held back";
        Run(3);
        EXPECT_EQ(IO_PortReadByte(0x3FD), 0x63) << "forced in: overrun";
        // Both held bytes went into the one-byte buffer, so the last one is left; 63h is 61h plus
        // the overrun bit, 02h.
        EXPECT_EQ(IO_PortReadByte(0x3F8), '3');
        EXPECT_TRUE(m_device.incoming.empty());
    }
}

TEST(HostSerial, DevicePathsAndRefusals)
{
    EXPECT_EQ(HOSTCOM_DevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(HOSTCOM_DevicePath("com4"), "/dev/ttyS3");
    EXPECT_EQ(HOSTCOM_DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(HOSTCOM_DevicePath("pts/3"), "/dev/pts/3");
    EXPECT_EQ(HOSTCOM_DevicePath("/dev/ttyACM0"), "/dev/ttyACM0");
    TempFolder folder;
    const std::string file = folder.Write("plain", "not a terminal");
    HostComPort port;
    // Uses the real system device: the file exists and can be opened, but has no terminal
    // settings.
    EXPECT_FALSE(HOSTCOM_Open(file, port, HostSerial::System()));
    EXPECT_EQ(port.fd, -1);
    // rfind from position 0 yields 0 only if the text starts with this line; what follows it is
    // not compared.
    EXPECT_EQ(HOSTCOM_ErrorText(port).rfind("The specified port does not exist.\n", 0), 0u)
        << HOSTCOM_ErrorText(port);
    EXPECT_FALSE(HOSTCOM_Open(folder.File("missing"), port, HostSerial::System()));
    EXPECT_EQ(HOSTCOM_ErrorText(port).rfind("The specified port does not exist.\n", 0), 0u);
}
