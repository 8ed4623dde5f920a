// The port registry through its entry points: defaults of unclaimed ports,
// splitting of wide accesses, the I/O delay, owned handler objects.
#include "machine/io_ports.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/cpu/cpu_globals.h"

namespace {

// One call of a write handler. The defaulted comparison lets a whole vector of these be checked in
// a single EXPECT_EQ, order included.
struct PortAccess {
    uint32_t port;
    uint32_t value;
    uint32_t width;
    bool operator==(const PortAccess&) const = default;
};
// Filled by Record, which is attached as a plain function and so has no object to store into. It
// outlives a test, hence the clear in SetUp.
std::vector<PortAccess> writes_seen;

// Ignores the port, so the place of 12h or 34h in a wide result tells which handler supplied that
// byte.
uint64_t Read12(uint32_t, uint32_t)
{
    return 0x12;
}
uint64_t Read34(uint32_t, uint32_t)
{
    return 0x34;
}
// Returns more bits than its width, as handlers may; callers keep their width.
uint64_t ReadWide(uint32_t port, uint32_t)
{
    // Port 60h gives ABCD0060h: the low bits name the port that was asked, and the high bits must
    // vanish in any access narrower than a dword.
    return 0xABCD0000u | port;
}
void Record(uint32_t port, uint32_t value, uint32_t width)
{
    writes_seen.push_back({port, value, width});
}

// The registry and the CPU cycle counters are globals, so a test starts from a fresh registry and
// puts the counters back afterwards.
class IoPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        IO_Initialize();
        writes_seen.clear();
        saved_per_tick = cpu_cycles_per_tick;
        saved_slice = cpu_slice_cycles;
        saved_delay = cpu_io_delay_cycles;
        cpu_cycles_per_tick = 0; // no delay unless a test asks for one
    }
    void TearDown() override
    {
        cpu_cycles_per_tick = saved_per_tick;
        cpu_slice_cycles = saved_slice;
        cpu_io_delay_cycles = saved_delay;
        // Drops handlers that a test attached through the free functions, which have no owning
        // object to detach them.
        IO_Initialize();
    }
    int32_t saved_per_tick = 0;
    int32_t saved_slice = 0;
    int64_t saved_delay = 0;
};

TEST_F(IoPorts, UnclaimedPortsReadAllOnesAndIgnoreWrites)
{
    // The last three make a dword access run past FFFFh; one at FFFDh would end at 10000h.
    const uint32_t ports[] = {0x0000, 0x0378, 0xFFFD, 0xFFFE, 0xFFFF};
    for (uint32_t port : ports) {
        SCOPED_TRACE(port);
        for (int pass = 0; pass < 2; ++pass) { // the first byte access replaces the default
            EXPECT_EQ(IO_PortReadByte(port), 0xFF);
            EXPECT_EQ(IO_PortReadWord(port), 0xFFFF);
            EXPECT_EQ(IO_PortReadDword(port), 0xFFFFFFFFu);
            // The written values differ from all ones, so a write that was kept somewhere would
            // show up in the second pass.
            IO_PortWriteByte(port, 0x55);
            IO_PortWriteWord(port, 0x5555);
            IO_PortWriteDword(port, 0x55555555);
        }
    }
}

// The lower port supplies the low byte: 12h at 60h and 34h at 61h make 3412h. In the ReadWide row
// the halves ABCD0060h and ABCD0061h shrink to 60h and 61h before they are joined; otherwise high
// bits of the low half would spill into the result.
TEST_F(IoPorts, WordReadCombinesByteHandlers)
{
    struct Case {
        IoReadFn low;
        IoReadFn high;
        uint16_t expected;
        const char* why;
    };
    const Case cases[] = {
        {Read12, Read34, 0x3412, "both bytes claimed"},
        {Read12, nullptr, 0xFF12, "high byte unclaimed"},
        {nullptr, Read34, 0x34FF, "only the high byte claimed"},
        {ReadWide, ReadWide, 0x6160, "each half cut to a byte before combining"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Handlers of the previous row would still answer, and a null entry must mean an unclaimed
        // port.
        IO_Initialize();
        if (c.low)
            IO_AttachReader(0x60, c.low, IO_WIDTH_BYTE, 1);
        if (c.high)
            IO_AttachReader(0x61, c.high, IO_WIDTH_BYTE, 1);
        EXPECT_EQ(IO_PortReadWord(0x60), c.expected);
        // Repeated because an access may change the table entry behind an unclaimed port; the
        // result must not depend on that.
        EXPECT_EQ(IO_PortReadWord(0x60), c.expected) << "second read";
        EXPECT_EQ(IO_PortReadWord(0x60), c.expected) << "third read";
    }
}

TEST_F(IoPorts, DwordReadSplitsIntoWordsThenBytes)
{
    IO_AttachReader(0x100, Read12, IO_WIDTH_BYTE, 1);
    IO_AttachReader(0x102, ReadWide, IO_WIDTH_WORD, 1);
    // 100h byte 12h, 101h unclaimed FFh, 102h word handler cut to 16 bits.
    EXPECT_EQ(IO_PortReadDword(0x100), 0x0102FF12u);
    // A handler attached for every width answers a dword itself.
    IO_AttachReader(0x200, ReadWide, IO_WIDTH_ANY, 4);
    // The reader gets the dword whole: ABCD0000h with port 200h in the low bits. Split into words
    // it would have been 02020200h.
    EXPECT_EQ(IO_PortReadDword(0x200), 0xABCD0200u);
    // The count of 4 covers 200h to 203h; ABCD0203h is cut to its low byte.
    EXPECT_EQ(IO_PortReadByte(0x203), 0x03);
}

TEST_F(IoPorts, WideWritesSplitLowestPortFirst)
{
    // Attached for bytes alone, so the registry has to break up the wider writes below.
    IO_AttachWriter(0x300, Record, IO_WIDTH_BYTE, 4);
    IO_PortWriteWord(0x300, 0x1234);
    IO_PortWriteDword(0x300, 0xAABBCCDD);
    const std::vector<PortAccess> expected = {
        {0x300, 0x34, 1}, {0x301, 0x12, 1},                                     // word
        {0x300, 0xDD, 1}, {0x301, 0xCC, 1}, {0x302, 0xBB, 1}, {0x303, 0xAA, 1}, // dword
    };
    // Order matters here as well as content: a device may react to its first port before the next
    // one is written.
    EXPECT_EQ(writes_seen, expected);
}

TEST_F(IoPorts, PortNumbersWrapAtTheTopOfThePortSpace)
{
    IO_AttachReader(0x60, Read12, IO_WIDTH_BYTE, 1);
    // 10060h keeps its low 16 bits and reaches port 60h.
    EXPECT_EQ(IO_PortReadByte(0x10060), 0x12);
    // A range running past FFFFh is cut there; the spare entries behind FFFFh
    // that a split word access reaches keep reading all ones.
    IO_AttachReader(0xFFFE, Read34, IO_WIDTH_BYTE, 16);
    EXPECT_EQ(IO_PortReadWord(0xFFFF), 0xFF34);
    // The range attached at FFFEh is 16 long but does not continue at port 0: an access wraps, a
    // range does not.
    EXPECT_EQ(IO_PortReadByte(0x0000), 0xFF);
    EXPECT_EQ(IO_PortReadDword(0xFFFE), 0xFFFF3434u);
}

// The delay is the cycles per tick divided by 1024 for reads or 1365 for writes, rounded down. It
// is charged if the slice still holds three times that amount: a delay of 10 passes with 30 cycles
// left and not with 29, and a write delay of 7 needs 21.
TEST_F(IoPorts, ByteAndWordAccessesChargeTheIoDelay)
{
    enum Op { READ_BYTE, WRITE_BYTE, READ_WORD, WRITE_WORD, READ_DWORD, WRITE_DWORD };
    struct Case {
        int32_t per_tick;
        int32_t slice;
        Op op;
        int32_t charged;
        const char* why;
    };
    const Case cases[] = {
        {3000, 1000, READ_BYTE, 2, "3000 / 1024"},
        {3000, 1000, WRITE_BYTE, 2, "3000 / 1365"},
        {10240, 1000, READ_BYTE, 10, "10240 / 1024"},
        {10240, 1000, WRITE_BYTE, 7, "10240 / 1365"},
        {10240, 1000, READ_WORD, 10, "words are charged like bytes"},
        {10240, 1000, WRITE_WORD, 7, "word write"},
        {10240, 30, READ_BYTE, 10, "exactly three delays left in the slice"},
        {10240, 29, READ_BYTE, 0, "fewer than three delays left"},
        {10240, 20, WRITE_BYTE, 0, "fewer than three write delays left"},
        {10240, 1000, READ_DWORD, 0, "dword reads are free"},
        {10240, 1000, WRITE_DWORD, 0, "dword writes are free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cpu_cycles_per_tick = c.per_tick;
        cpu_slice_cycles = c.slice;
        // Starts at zero so that the counter afterwards equals the charge of this one access.
        cpu_io_delay_cycles = 0;
        switch (c.op) {
        case READ_BYTE:
            // Nothing is attached at 80h, so the delay is charged for unclaimed ports too.
            IO_PortReadByte(0x80);
            break;
        case WRITE_BYTE:
            IO_PortWriteByte(0x80, 1);
            break;
        case READ_WORD:
            IO_PortReadWord(0x80);
            break;
        case WRITE_WORD:
            IO_PortWriteWord(0x80, 1);
            break;
        case READ_DWORD:
            IO_PortReadDword(0x80);
            break;
        case WRITE_DWORD:
            IO_PortWriteDword(0x80, 1);
            break;
        }
        // What leaves the slice must turn up in the delay counter, which the main loop reads as
        // idle time.
        EXPECT_EQ(cpu_slice_cycles, c.slice - c.charged);
        EXPECT_EQ(cpu_io_delay_cycles, c.charged);
    }
}

TEST_F(IoPorts, HandlerObjectsDetachOnDestruction)
{
    {
        IO_readHandler reader;
        IO_writeHandler writer;
        reader.Attach(0x3F8, Read12, IO_WIDTH_BYTE | IO_WIDTH_WORD, 8);
        writer.Attach(0x3F8, Record, IO_WIDTH_BYTE, 8);
        EXPECT_EQ(IO_PortReadByte(0x3FF), 0x12);
        // The word handler answers 0012h by itself; two byte reads joined together would give
        // 1212h.
        EXPECT_EQ(IO_PortReadWord(0x3F8), 0x12);
        IO_PortWriteByte(0x3F9, 7);
        EXPECT_EQ(writes_seen.size(), 1u);
    }
    // The inner block has ended, and the destructors must have given the ports back to the
    // defaults.
    EXPECT_EQ(IO_PortReadByte(0x3FF), 0xFF);
    EXPECT_EQ(IO_PortReadWord(0x3F8), 0xFFFF);
    IO_PortWriteByte(0x3F9, 7);
    EXPECT_EQ(writes_seen.size(), 1u);
}

TEST_F(IoPorts, DetachedObjectCanAttachAgain)
{
    IO_readHandler reader;
    reader.Attach(0x40, Read12, IO_WIDTH_BYTE, 1);
    reader.Detach();
    EXPECT_EQ(IO_PortReadByte(0x40), 0xFF);
    // Attaching elsewhere is allowed after Detach and must not bring port 40h back.
    reader.Attach(0x41, Read34, IO_WIDTH_BYTE, 1);
    EXPECT_EQ(IO_PortReadByte(0x41), 0x34);
    EXPECT_EQ(IO_PortReadByte(0x40), 0xFF);
}

TEST_F(IoPorts, AttachingAnInstalledObjectAgainIsFatal)
{
    IO_readHandler reader;
    IO_writeHandler writer;
    reader.Attach(0x220, Read12, IO_WIDTH_BYTE, 16);
    writer.Attach(0x220, Record, IO_WIDTH_BYTE, 16);
    try {
        reader.Attach(0x3F8, Read34, IO_WIDTH_BYTE, 1);
        // FAIL returns from the test, so the checks below run only if the attach threw.
        FAIL() << "second attach of a read handler went through";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.Text(), "IO_readHandler already installed port 3f8\n");
    }
    try {
        writer.Attach(0x2F8, Record, IO_WIDTH_BYTE, 1);
        FAIL() << "second attach of a write handler went through";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.Text(), "IO_writeHandler already installed port 2f8\n");
    }
    // The first installation stays in place.
    EXPECT_EQ(IO_PortReadByte(0x220), 0x12);
    // The refused attach must not have claimed its new port either.
    EXPECT_EQ(IO_PortReadByte(0x3F8), 0xFF);
}

} // namespace
