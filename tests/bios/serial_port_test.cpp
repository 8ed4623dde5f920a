// The UART of COM1 on the real machine with the dummy far end, driven through
// its I/O ports as a communications driver drives it, with emulated time
// advanced between the accesses: reset values, the FIFOs and their trigger
// levels, the interrupt identification and its priorities, loopback, the OUT2
// gate of the IRQ line and the transmitter's pace. Registers and values are
// those of the National Semiconductor PC16550D data sheet.
#include "bios/serial_port.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos_devices.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/dos_machine.h"
#include "support/emulated_time.h"

using dos_machine::DosMachine;

namespace {

constexpr uint16_t COM1 = 0x3F8;
// One address can stand for several registers. A write to RBR sends a byte, a write to IIR sets
// the FIFO control (written as 0x3FA below), and while bit 7 of LCR is set RBR and IER are the two
// halves of the baud divisor.
constexpr uint16_t RBR = COM1 + 0, IER = COM1 + 1, IIR = COM1 + 2, LCR = COM1 + 3, MCR = COM1 + 4,
                   LSR = COM1 + 5, MSR = COM1 + 6, SCRATCH = COM1 + 7;

void Out(uint16_t port, uint8_t value)
{
    IO_PortWriteByte(port, value);
}

uint8_t In(uint16_t port)
{
    return IO_PortReadByte(port);
}

// Bit 7 of LCR opens the divisor latch for the two writes. The last write must have it clear, or
// later bytes meant for sending would change the baud rate. The rate is 115200 / divisor, so 96
// gives 1200.
void SetDivisor(uint16_t divisor, uint8_t format)
{
    Out(LCR, 0x80);
    Out(RBR, uint8_t(divisor));
    Out(IER, uint8_t(divisor >> 8));
    Out(LCR, format);
}

// The IRQ line as the interrupt controller latched it (requested or taken).
bool IrqSeen(uint32_t irq)
{
    const PicRegisters master = PIC_GetRegisters(false);
    // Both registers are needed because a request moves from IRR to ISR once the CPU takes it.
    // This reads the first controller, so it holds for IRQ 0 to 7.
    return ((master.irr | master.isr) >> irq) & 1;
}

// A byte arriving on COM1's line, as a back end hands it over.
void Arrive(uint8_t value, uint8_t errors = 0)
{
    // The error bits are those of the LSR: 04h parity, 08h framing, 10h break.
    serial_port_table[0]->AcceptReceivedByte(value, errors);
}

// Each test gets a machine of its own, so no divisor, FIFO setting or pending interrupt carries
// over to the next.
class SerialPort : public ::testing::Test {
protected:
    DosMachine m_machine {{"serial.serial1=dummy"}};
};

} // namespace

TEST_F(SerialPort, ResetValues)
{
    EXPECT_EQ(In(IIR), 0x01);
    EXPECT_EQ(In(LSR), 0x60);
    EXPECT_EQ(In(MCR), 0x00);
    EXPECT_EQ(In(LCR), 0x03);
    EXPECT_EQ(In(SCRATCH), 0xFF);
    EXPECT_EQ(In(MSR), 0x0F) << "the four lines fell at start-up";
    EXPECT_EQ(In(MSR), 0x00) << "a read clears the deltas";
    // 83h is the 8N1 format 03h with the divisor latch opened. The low half reads 12, and 115200 /
    // 12 is 9600. With the latch closed again the same address gives IER.
    Out(LCR, 0x83);
    EXPECT_EQ(In(RBR), 0x0C) << "DLL: 9600 baud";
    EXPECT_EQ(In(IER), 0x00) << "DLM";
    Out(LCR, 0x03);
    EXPECT_EQ(In(IER), 0x00);
    Out(SCRATCH, 0x5A);
    EXPECT_EQ(In(SCRATCH), 0x5A);
    EXPECT_EQ(serial_port_table[0]->Irq(), 4u);
    EXPECT_EQ(MEM_ReadWord(0x400), COM1) << "COM1 in the BIOS data area";
}

TEST_F(SerialPort, WithoutFifosASecondByteOverrunsTheFirst)
{
    Arrive('A');
    Arrive('B');
    // 60h for the idle transmitter, plus 01h for data ready and 02h for the overrun. Reading LSR
    // clears the overrun bit but leaves the data waiting.
    EXPECT_EQ(In(LSR), 0x63) << "data ready and overrun";
    EXPECT_EQ(In(LSR), 0x61) << "the overrun is reported once";
    EXPECT_EQ(In(RBR), 'B');
    EXPECT_EQ(In(LSR), 0x60);
    EXPECT_EQ(In(RBR), 'B') << "an empty buffer repeats its last byte";
}

TEST_F(SerialPort, TriggerLevelFourAndTheCharacterTimeout)
{
    Out(0x3FA, 0x47); // FIFOs on, both cleared, trigger 4
    Out(IER, 0x01);
    EXPECT_EQ(In(IIR), 0xC1) << "FIFOs on, nothing pending";
    // A byte is 10 bits with its start and stop bit. At 115.2 bits per millisecond divided by 12
    // that takes about 1.04 ms.
    const double byte_time = 10.0 * 12 / 115.2;
    for (uint8_t b : {'1', '2', '3'}) {
        Arrive(b);
        EMULATED_RunFor(byte_time);
    }
    EXPECT_EQ(In(IIR), 0xC1) << "three bytes are below the trigger";
    // The loop has already run one byte time after the last arrival. Three more less 0.1 ms stop
    // just short of four, and the next 0.2 ms go past it.
    EMULATED_RunFor(3 * byte_time - 0.1);
    EXPECT_EQ(In(IIR), 0xC1) << "just under four byte times after the last byte";
    EMULATED_RunFor(0.2);
    EXPECT_EQ(In(IIR), 0xCC) << "character timeout";
    std::string got;
    while (In(LSR) & 0x01)
        got += char(In(RBR));
    EXPECT_EQ(got, "123");
    EXPECT_EQ(In(IIR), 0xC1) << "reading cleared the timeout";
}

TEST_F(SerialPort, TheFourthByteReachesTheTriggerAtOnce)
{
    Out(0x3FA, 0x41);
    Out(IER, 0x05);
    // No emulated time passes between these arrivals, so the character timeout cannot be what
    // raises the interrupt.
    for (uint8_t b : {'a', 'b', 'c'})
        Arrive(b);
    EXPECT_EQ(In(IIR), 0xC1);
    Arrive('d');
    EXPECT_EQ(In(IIR), 0xC4);
    // A byte with a parity error waits in the FIFO; it shows in LSR when it
    // reaches the head, outranking everything else.
    Arrive('e', 0x04);
    EXPECT_EQ(In(LSR) & 0x86, 0x80) << "an error is in the FIFO, not yet at its head";
    // The four good bytes are read away to bring 'e' to the head. IIR is then read before LSR,
    // because reading LSR clears the line status interrupt.
    for (int i = 0; i < 4; ++i)
        In(RBR);
    EXPECT_EQ(In(IIR), 0xC6) << "the bad byte is at the head";
    EXPECT_EQ(In(LSR), 0xE5) << "error in FIFO, parity, data ready";
    EXPECT_EQ(In(RBR), 'e');
    EXPECT_EQ(In(LSR), 0x60);
}

TEST_F(SerialPort, ThrEmptyInterruptAndItsClearingByAnIirRead)
{
    Out(MCR, 0x08); // OUT2: the IRQ reaches the controller
    EXPECT_FALSE(IrqSeen(4));
    Out(IER, 0x02);
    EXPECT_TRUE(IrqSeen(4)) << "TX is empty: at once";
    EXPECT_EQ(In(IIR), 0x02);
    EXPECT_FALSE(IrqSeen(4)) << "the read cleared it";
    EXPECT_EQ(In(IIR), 0x01);
    // Line status outranks received data outranks THR empty.
    Out(IER, 0x07);
    Arrive('x', 0x08);
    EXPECT_EQ(In(IIR), 0x06);
    // Each source has its own way of being cleared: line status by reading LSR, received data by
    // reading RBR, THR empty by the IIR read that reports it.
    In(LSR);
    EXPECT_EQ(In(IIR), 0x04);
    In(RBR);
    EXPECT_EQ(In(IIR), 0x02);
    EXPECT_EQ(In(IIR), 0x01);
}

TEST_F(SerialPort, LoopbackReturnsBytesOneByteTimeApartAndTheLinesInTheMsr)
{
    SetDivisor(96, 0x03); // 1200 baud: 8.33 ms a byte
    const double byte_time = 10.0 * 96 / 115.2;
    Out(0x3FA, 0x07);
    // Clears the deltas left from start-up, which would otherwise show in the values below.
    In(MSR);
    Out(MCR, 0x10);
    EXPECT_EQ(In(MSR), 0x00);
    Out(MCR, 0x1F);
    // In loopback the four outputs of MCR come back as the four input lines: F0h for all of them
    // up, plus 0Bh for the three deltas. TERI marks a falling RI only, so it comes when OUT1
    // drops: B0h + 04h.
    EXPECT_EQ(In(MSR), 0xFB) << "CTS DSR RI CD with DCTS DDSR DDCD (RI rose: no TERI)";
    Out(MCR, 0x1B);
    EXPECT_EQ(In(MSR), 0xB4) << "OUT1 fell: TERI";
    const std::string text = "LOOP";
    // All four bytes enter the FIFO without time passing, so the gaps measured below come from the
    // transmitter alone.
    for (char c : text)
        Out(RBR, uint8_t(c));
    std::vector<double> arrivals;
    std::string got;
    const double start = PIC_Now();
    // Four bytes at 8.33 ms need about 34 ms. The limit of 100 ms ends the loop if one never
    // arrives.
    while (got.size() < text.size() && PIC_Now() - start < 100) {
        EMULATED_RunFor(0.05);
        if (In(LSR) & 0x01) {
            got += char(In(RBR));
            arrivals.push_back(PIC_Now());
        }
    }
    EXPECT_EQ(got, text);
    ASSERT_EQ(arrivals.size(), text.size());
    EXPECT_NEAR(arrivals[0] - start, 1.1 * byte_time, 0.2);
    for (size_t i = 1; i < arrivals.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(arrivals[i] - arrivals[i - 1], byte_time, 0.2);
    }
    EXPECT_EQ(In(LSR), 0x60) << "transmitter idle again";
}

TEST_F(SerialPort, ClearingOut2WithNoInterruptActiveAssertsTheLine)
{
    Out(MCR, 0x08);
    EXPECT_FALSE(IrqSeen(4));
    Out(MCR, 0x00);
    EXPECT_TRUE(IrqSeen(4)) << "a floating IRQ line reads as asserted";
}

TEST_F(SerialPort, ThrEmptyInterruptsFollowTheBaudRate)
{
    struct Row {
        uint16_t divisor;
        double byte_ms;
    };
    const Row rows[] = {{12, 10.0 * 12 / 115.2}, {48, 10.0 * 48 / 115.2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.divisor);
        SetDivisor(row.divisor, 0x03);
        Out(IER, 0x02);
        // This read also clears the interrupt raised by enabling it, so the loop below waits for
        // one caused by a sent byte.
        ASSERT_EQ(In(IIR), 0x02);
        std::vector<double> times;
        for (int i = 0; i < 4; ++i) {
            Out(RBR, 'T');
            const double start = PIC_Now();
            while (In(IIR) != 0x02 && PIC_Now() - start < 50)
                EMULATED_RunFor(0.01);
            times.push_back(PIC_Now());
        }
        // The first byte goes straight into the transmitter; the next wait
        // for it to leave.
        for (size_t i = 2; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[i - 1], row.byte_ms, 0.1);
        // The bytes still on their way leave at the old rate before the next row changes the
        // divisor.
        Out(IER, 0x00);
        EMULATED_RunFor(3 * row.byte_ms);
    }
}

TEST(SerialPorts, ConfigurationOfThePorts)
{
    struct Row {
        std::vector<std::string> settings;
        uint32_t com1_irq; // 0: no COM1
        bool com2;
        uint16_t bda_com2;
    };
    // An IRQ of 16 or 1 is not accepted and COM1 keeps its usual 4, while 5 is used as given. A
    // directserial without a host port leaves COM2 out, with 0 in its BIOS data area word.
    const Row rows[] = {
        {{"serial.serial1=dummy irq:5"}, 5, true, 0x2F8},
        {{"serial.serial1=dummy irq:16"}, 4, true, 0x2F8},
        {{"serial.serial1=dummy irq:1"}, 4, true, 0x2F8},
        {{"serial.serial2=directserial"}, 4, false, 0},
        {{"serial.serial1=disabled", "serial.serial2=disabled"}, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings[0]);
        DosMachine machine(row.settings);
        // This has to stop the test on a mismatch, since Irq() is called through the pointer next.
        ASSERT_EQ(serial_port_table[0] != nullptr, row.com1_irq != 0);
        if (row.com1_irq) {
            EXPECT_EQ(serial_port_table[0]->Irq(), row.com1_irq);
        }
        EXPECT_EQ(serial_port_table[1] != nullptr, row.com2);
        EXPECT_EQ(MEM_ReadWord(0x402), row.bda_com2);
        // 2FDh is the LSR of COM2: 60h from an idle transmitter, FFh from a port nobody answers.
        EXPECT_EQ(In(0x2FD), row.com2 ? 0x60 : 0xFF) << "no handlers at an absent port";
        bool com2_device = false;
        // The table can hold empty entries, so each pointer is tested before its name is compared.
        for (DOS_Device* device : dos_char_devices)
            com2_device |= device && device->NameEquals("COM2");
        EXPECT_EQ(com2_device, row.com2);
    }
}

TEST(SerialPorts, ModemAndNullmodemAreNotBuilt)
{
    // Capturing starts before the machine is built, as the messages appear while it reads its
    // settings. The inner block destroys the machine before the text is collected.
    testing::internal::CaptureStdout();
    {
        DosMachine machine({"serial.serial3=modem", "serial.serial4=nullmodem"});
        EXPECT_EQ(serial_port_table[2], nullptr);
        EXPECT_EQ(serial_port_table[3], nullptr);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Invalid type for serial3"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid type for serial4"), std::string::npos) << log;
}

TEST(SerialPorts, AHostPortThatDoesNotExistLeavesTheComPortAbsent)
{
    testing::internal::CaptureStdout();
    {
        DosMachine machine({"serial.serial1=directserial realport:/nonexistent/ttyQ9"});
        EXPECT_EQ(serial_port_table[0], nullptr);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Serial1: Serial Port \"/nonexistent/ttyQ9\" could not be opened."),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("The specified port does not exist."), std::string::npos) << log;
}

TEST_F(SerialPort, LineErrorsAreReportedAtMostOnceASecond)
{
    testing::internal::CaptureStdout();
    Arrive('a');
    Arrive('b'); // overrun
    Arrive('c', 0x10);
    // Times count from the first arrival. Nothing is printed at 999 ms and the report is out by
    // 1001 ms. 'd' arrives then, is still unreported at 1999 ms, and appears by 2002 ms.
    EMULATED_RunFor(999);
    const std::string early = testing::internal::GetCapturedStdout();
    EXPECT_EQ(early.find("Errors"), std::string::npos) << early;
    testing::internal::CaptureStdout();
    EMULATED_RunFor(2);
    Arrive('d', 0x04);
    EMULATED_RunFor(998);
    std::string log = testing::internal::GetCapturedStdout();
    // RX:2 because 'b' overran 'a' and 'c' overran 'b'. The break of 'c' counts as a framing error
    // too, so one byte accounts for both Framing 1 and Break 1.
    const std::string first = "Serial1: Errors: Framing 1, Parity 0, Overrun RX:2 (IF0:";
    EXPECT_NE(log.find(first), std::string::npos) << log;
    EXPECT_NE(log.find("TX:0, Break 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("Parity 1"), std::string::npos) << "the next report waits its second";
    testing::internal::CaptureStdout();
    EMULATED_RunFor(3);
    log = testing::internal::GetCapturedStdout();
    // The counts start from zero after each report: here they hold just the parity error of 'd'
    // and its overrun of the unread 'c'.
    EXPECT_NE(log.find("Serial1: Errors: Framing 0, Parity 1, Overrun RX:1"), std::string::npos)
        << log;
}
