// The two 8237A controllers through their ports, and transfers as a device
// makes them. Register layout and flip-flop behaviour follow the Intel 8237A
// data sheet; the page-register ports follow the IBM PC AT Technical Reference.
#include "machine/dma.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"

namespace {

struct Event {
    uint8_t channel;
    DmaSignal signal;
    // Comparing whole vectors with EXPECT_EQ needs this operator.
    bool operator==(const Event& other) const
    {
        return channel == other.channel && signal == other.signal;
    }
};
// A listener is a plain function and carries no context of its own, so what it hears has to be
// collected at file scope. Build empties the list for each test.
std::vector<Event> events;

void Record(Dma8237Channel* channel, DmaSignal signal)
{
    events.push_back({channel->channel_number, signal});
}

// The tests drive the controllers through port writes and then look at the channel objects and at
// guest RAM. Build can be called again for another machine kind, provided that the section's
// shut-downs and MEM_Shutdown have run first, in the same order as in TearDown.
class Dma : public ::testing::Test {
protected:
    void SetUp() override { Build(MACHINE_VGA); }
    void TearDown() override
    {
        section.RunShutdowns(true);
        MEM_Shutdown();
        // The machine kind is global, and SecondControllerOnlyOnEgaAndVga changes it, so the
        // default is restored here.
        machine_kind = MACHINE_VGA;
    }

    void Build(MachineKind kind)
    {
        IO_Initialize();
        PAGING_Initialize();
        // With 2 MB the last valid address is 1FFFFFh; the tests that run past the end of RAM rely
        // on this size.
        MEM_Initialize(2);
        // The kind must be set before DMA_Startup, since the presence of the second controller
        // depends on it.
        machine_kind = kind;
        DMA_Startup(&section);
        events.clear();
    }

    // Programs a channel as a BIOS or driver does: flip-flop cleared, address
    // and count low byte first, page, mode, then unmasked.
    static void Program(
        uint32_t number, uint16_t address, uint16_t count, uint8_t page, bool autoinit = false)
    {
        const bool secondary = number >= 4;
        const uint32_t n = number & 3;
        // The second controller's registers start at C0h and lie two ports apart: its mask
        // register is C0h + 2 * 0Ah = D4h and its flip-flop reset is C0h + 2 * 0Ch = D8h.
        const auto reg = [&](uint32_t r) { return secondary ? 0xC0 + 2 * r : r; };
        // Page ports do not follow channel order, so they need a table. A 0 marks channels 0 and
        // 4, for which no page is written.
        static const uint32_t page_ports[8] = {0, 0x83, 0x81, 0x82, 0, 0x8B, 0x89, 0x8A};
        // Bit 2 sets the mask of channel n, so the channel is stopped while its address and count
        // are half written.
        IO_PortWriteByte(reg(0x0A), uint8_t(0x04 | n));
        IO_PortWriteByte(reg(0x0C), 0);
        IO_PortWriteByte(reg(2 * n), uint8_t(address));
        IO_PortWriteByte(reg(2 * n), uint8_t(address >> 8));
        IO_PortWriteByte(reg(2 * n + 1), uint8_t(count));
        IO_PortWriteByte(reg(2 * n + 1), uint8_t(count >> 8));
        if (page_ports[number])
            IO_PortWriteByte(page_ports[number], page);
        // 48h selects single mode and a transfer from memory to the device; 10h adds auto-init.
        // Tests also call WriteMemory after this, so the transfer functions do not hold the caller
        // to the programmed direction.
        IO_PortWriteByte(reg(0x0B), uint8_t((autoinit ? 0x10 : 0) | 0x48 | n));
        IO_PortWriteByte(reg(0x0A), uint8_t(n));
    }
    // Reads the low byte first and keeps it in a variable, because the order of two calls within
    // one expression is not fixed. The flip-flop must stand at the low byte on entry; after two
    // reads it does so again.
    static uint16_t ReadPair(uint32_t port)
    {
        const uint8_t low = IO_PortReadByte(port);
        return uint16_t(low | IO_PortReadByte(port) << 8);
    }
    // The index into this pointer is the physical guest address, which lets tests check RAM
    // without going through paging or A20.
    static uint8_t* Ram() { return MEM_HostBase(); }

    Section_prop section {"cpu"};
};

TEST_F(Dma, AddressAndCountRegistersThroughTheFlipFlop)
{
    struct Case {
        uint32_t port;
        uint32_t channel;
        bool count;
    };
    // On the first controller, channel n has its address at port 2n and its count at 2n + 1. On
    // the second the spacing doubles, so channel 5 uses C4h and C6h.
    const Case cases[] = {
        {0x00, 0, false},
        {0x02, 1, false},
        {0x05, 2, true},
        {0x07, 3, true},
        {0xC4, 5, false},
        {0xC6, 5, true},
        {0xCC, 7, false},
        {0xCE, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << std::hex << c.port);
        // Each controller has its own flip-flop and its own port to reset it.
        const uint32_t clear = c.port >= 0xC0 ? 0xD8 : 0x0C;
        IO_PortWriteByte(clear, 0);
        IO_PortWriteByte(c.port, 0x34);
        IO_PortWriteByte(c.port, 0x12);
        const Dma8237Channel* channel = DMA_ChannelAt(c.channel);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(c.count ? channel->base_count : channel->base_address, 0x1234);
        EXPECT_EQ(c.count ? channel->current_count : channel->current_address, 0x1234u);
        // Two writes have brought the flip-flop back to the low byte, so the value can be read
        // without another reset.
        EXPECT_EQ(IO_PortReadByte(c.port), 0x34);
        EXPECT_EQ(IO_PortReadByte(c.port), 0x12);
    }
}

TEST_F(Dma, FlipFlopIsSharedByReadsAndWritesAndResetByMasterClear)
{
    IO_PortWriteByte(0x0C, 0);
    IO_PortWriteByte(0x02, 0x34); // low byte; the next access is a high byte
    // The read takes the high-byte step, so the 12h below lands in the low byte and gives 0012h.
    // With separate flip-flops for reads and writes the result would be 1234h.
    EXPECT_EQ(IO_PortReadByte(0x02), 0x00);
    IO_PortWriteByte(0x02, 0x12); // low byte again
    EXPECT_EQ(DMA_ChannelAt(1)->base_address, 0x0012);

    IO_PortWriteByte(0x0C, 0);
    IO_PortWriteByte(0x02, 0x77);
    IO_PortWriteByte(0x0D, 0); // master clear resets the flip-flop too
    // Without the reset, 55h would become the high byte and the address would be 5577h.
    IO_PortWriteByte(0x02, 0x55);
    EXPECT_EQ(DMA_ChannelAt(1)->base_address, 0x0055);

    // A word access is one register access: its low byte, one flip-flop step.
    IO_PortWriteByte(0x0C, 0);
    IO_PortWriteWord(0x02, 0xAB34);
    IO_PortWriteByte(0x02, 0x12);
    // If the word were split over two ports, ABh would reach the count register at 03h and the 12h
    // would still go to the high byte, which is why the count is checked as well.
    EXPECT_EQ(DMA_ChannelAt(1)->base_address, 0x1234);
    EXPECT_EQ(DMA_ChannelAt(1)->base_count, 0x0000); // port 03h untouched
}

TEST_F(Dma, AddressWriteDropsCarryAboveSixteenBits)
{
    Dma8237Channel* channel = DMA_ChannelAt(1);
    // The current address is held in more than 16 bits and can carry out of the page. Writing 00h
    // to the low byte must keep the FFh above it but drop bit 16: 1FFFFh becomes FF00h.
    channel->current_address = 0x1FFFF;
    IO_PortWriteByte(0x0C, 0);
    IO_PortWriteByte(0x02, 0x00);
    EXPECT_EQ(channel->current_address, 0xFF00u);
}

TEST_F(Dma, PageRegisters)
{
    struct Case {
        uint32_t port;
        uint32_t channel;
        uint8_t value;
        uint32_t page_base;
    };
    const Case cases[] = {
        {0x81, 2, 0x0A, 0x0A0000},
        {0x82, 3, 0x01, 0x010000},
        {0x83, 1, 0xFF, 0xFF0000},
        {0x8B, 5, 0x13, 0x120000}, // 16-bit channels ignore bit 0: 128 KB pages
        {0x89, 6, 0x02, 0x020000},
        {0x8A, 7, 0xFF, 0xFE0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << std::hex << c.port);
        IO_PortWriteByte(c.port, c.value);
        EXPECT_EQ(DMA_ChannelAt(c.channel)->page_base, c.page_base);
        // The register returns the byte as written, even where the page base ignores bit 0:
        // channel 5 reads back 13h although its base is 120000h.
        EXPECT_EQ(IO_PortReadByte(c.port), c.value);
    }
    // Channels 0 and 4 have no page register: ports 87h and 8Fh stay free.
    EXPECT_EQ(IO_PortReadByte(0x87), 0xFF);
    EXPECT_EQ(IO_PortReadByte(0x8F), 0xFF);
}

TEST_F(Dma, MaskRegistersTellTheListener)
{
    for (uint32_t n = 0; n < 4; ++n)
        DMA_ChannelAt(n)->SetListener(Record);
    // Every channel starts masked, and a new listener hears so at once.
    EXPECT_EQ(events,
        (std::vector<Event> {
            {0, DMA_EV_MASKED}, {1, DMA_EV_MASKED}, {2, DMA_EV_MASKED}, {3, DMA_EV_MASKED}}));

    struct Case {
        uint32_t port;
        uint8_t value;
        std::vector<Event> heard;
        uint8_t masks; // channels 0-3 afterwards
    };
    // The rows build on each other, starting with all four channels masked (0Fh). Writing 01h to
    // 0Ah unmasks channel 1 and leaves 0Dh. Listeners hear of the write and not just of a change:
    // in the master clear row channel 2 is already masked and is told again.
    const Case cases[] = {
        {0x0A, 0x01, {{1, DMA_EV_UNMASKED}}, 0x0D},
        {0x0A, 0x05, {{1, DMA_EV_MASKED}}, 0x0F},
        {0x0E, 0x00,
            {{0, DMA_EV_UNMASKED}, {1, DMA_EV_UNMASKED}, {2, DMA_EV_UNMASKED},
                {3, DMA_EV_UNMASKED}},
            0x00},
        {0x0A, 0x06, {{2, DMA_EV_MASKED}}, 0x04},
        {0x0D, 0x00,
            {{0, DMA_EV_MASKED}, {1, DMA_EV_MASKED}, {2, DMA_EV_MASKED}, {3, DMA_EV_MASKED}}, 0x0F},
        {0x0F, 0x05,
            {{0, DMA_EV_MASKED}, {1, DMA_EV_UNMASKED}, {2, DMA_EV_MASKED}, {3, DMA_EV_UNMASKED}},
            0x05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "port " << std::hex << c.port << " value " << int(c.value));
        events.clear();
        IO_PortWriteByte(c.port, c.value);
        EXPECT_EQ(events, c.heard);
        // Collects the masks in the layout of port 0Fh, with channel n in bit n.
        uint8_t masks = 0;
        for (uint32_t n = 0; n < 4; ++n)
            masks |= uint8_t(DMA_ChannelAt(n)->masked << n);
        EXPECT_EQ(masks, c.masks);
    }
}

TEST_F(Dma, StatusShowsTerminalCountOnceAndListenersAsRequests)
{
    Dma8237Channel* channel = DMA_ChannelAt(1);
    channel->SetListener(Record);
    EXPECT_EQ(IO_PortReadByte(0x08), 0x20); // request bit of channel 1
    Program(1, 0x0000, 3, 0x01);
    uint8_t buffer[4];
    EXPECT_EQ(channel->ReadMemory(4, buffer), 4u);
    // 22h is the request in bit 5 plus the terminal count of channel 1 in bit 1. Reading clears
    // the terminal count but not the request, hence 20h next.
    EXPECT_EQ(IO_PortReadByte(0x08), 0x22);
    EXPECT_EQ(IO_PortReadByte(0x08), 0x20);

    channel->SetListener(nullptr);
    EXPECT_EQ(IO_PortReadByte(0x08), 0x00);
}

TEST_F(Dma, FullCountRunsOutAndMasksTheChannel)
{
    Program(1, 0x0000, 0xFFFF, 0x01); // FFFFh means 65536 bytes
    Dma8237Channel* channel = DMA_ChannelAt(1);
    channel->SetListener(Record);
    // SetListener reports the current mask state at once; that event is dropped so that the list
    // holds just those of the transfer.
    events.clear();
    for (uint32_t i = 0; i < 0x10000; ++i)
        Ram()[0x10000 + i] = uint8_t(i * 7);

    std::vector<uint8_t> buffer(70000, 0);
    EXPECT_EQ(channel->ReadMemory(70000, buffer.data()), 65536u);
    EXPECT_EQ(events, (std::vector<Event> {{1, DMA_EV_TERMINAL_COUNT}, {1, DMA_EV_TRANSFER_DONE}}));
    EXPECT_TRUE(channel->masked);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[0xFFFF], uint8_t(0xFFFF * 7));
    EXPECT_EQ(buffer[0x10000], 0); // nothing beyond the count
    // The count went one below zero and stays at FFFFh, since without auto-init nothing reloads
    // it.
    EXPECT_EQ(ReadPair(0x03), 0xFFFF);
}

TEST_F(Dma, PartialTransfersAdvanceAddressAndCount)
{
    Program(3, 0x0100, 9, 0x02);
    Dma8237Channel* channel = DMA_ChannelAt(3);
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(channel->WriteMemory(4, data), 4u);
    EXPECT_EQ(channel->WriteMemory(2, data + 4), 2u);
    EXPECT_EQ(std::vector<uint8_t>(Ram() + 0x20100, Ram() + 0x20106),
        std::vector<uint8_t>(data, data + 6));
    // Six bytes moved: the address went from 0100h to 0106h and the count from 9 to 3, which means
    // four more bytes to go.
    EXPECT_EQ(ReadPair(0x06), 0x0106);
    EXPECT_EQ(ReadPair(0x07), 3);
    EXPECT_FALSE(channel->terminal_count);
}

TEST_F(Dma, AutoInitReloadsAtEachTerminalCount)
{
    Program(2, 0x0040, 9, 0x03, true);
    Dma8237Channel* channel = DMA_ChannelAt(2);
    channel->SetListener(Record);
    events.clear();
    for (uint32_t i = 0; i < 10; ++i)
        Ram()[0x30040 + i] = uint8_t(0xA0 + i);

    std::vector<uint8_t> buffer(30);
    EXPECT_EQ(channel->ReadMemory(30, buffer.data()), 30u);
    // A count of 9 is ten bytes, so 30 bytes reach the terminal count three times. With auto-init
    // the channel stays unmasked and reports no finished transfer.
    EXPECT_EQ(events, std::vector<Event>(3, Event {2, DMA_EV_TERMINAL_COUNT}));
    for (uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(buffer[i], 0xA0 + i % 10) << "byte " << i;
    EXPECT_FALSE(channel->masked);
    EXPECT_EQ(channel->current_address, 0x0040u);
    EXPECT_EQ(channel->current_count, 9);

    // Stopping mid-way and going on keeps the place.
    EXPECT_EQ(channel->ReadMemory(13, buffer.data()), 13u);
    // Thirteen bytes are one full round of ten and three more, so the last one is A0h + 2 and the
    // address stops at 0043h.
    EXPECT_EQ(buffer[12], 0xA2);
    EXPECT_EQ(channel->current_address, 0x0043u);
}

TEST_F(Dma, SixteenBitChannelMovesWordsInItsPage)
{
    IO_PortWriteByte(0x8B, 0x13); // channel 5: page base 120000h
    IO_PortWriteByte(0xD8, 0);
    IO_PortWriteByte(0xC4, 0x10); // word address 0010h = byte 20h of the page
    IO_PortWriteByte(0xC4, 0x00);
    IO_PortWriteByte(0xC6, 0x01); // two words
    IO_PortWriteByte(0xC6, 0x00);
    Dma8237Channel* channel = DMA_ChannelAt(5);
    const uint8_t data[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // Lengths and results are in words here. Three are asked for but the count allows two, so four
    // bytes land at 120000h + 2 * 10h = 120020h. The channel was never unmasked: WriteMemory
    // leaves it to the caller to respect the mask.
    EXPECT_EQ(channel->WriteMemory(3, data), 2u);
    EXPECT_EQ(std::vector<uint8_t>(Ram() + 0x120020, Ram() + 0x120026),
        (std::vector<uint8_t> {0x11, 0x22, 0x33, 0x44, 0, 0}));
    EXPECT_EQ(channel->current_address, 0x12u);
}

TEST_F(Dma, AddressWrapsInsideThePageUnlessTheMaskIsWider)
{
    struct Case {
        uint32_t wrap_mask;
        uint32_t second_byte_at;
        bool logs;
    };
    // The first byte goes to 1FFFFh in both rows. With a 16-bit mask the next address falls back
    // to 10000h, the start of the page; with the wide mask it carries on to 20000h.
    const Case cases[] = {
        {0xFFFF, 0x10000, true},
        {0xFFFFFFFF, 0x20000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap mask " << std::hex << c.wrap_mask);
        // The rows share the same RAM, so both possible targets are cleared before each one.
        Ram()[0x10000] = Ram()[0x20000] = 0;
        DMA_SetWrapMask(c.wrap_mask);
        Program(1, 0xFFFF, 1, 0x01);
        const uint8_t data[2] = {0xAA, 0xBB};
        testing::internal::CaptureStdout();
        EXPECT_EQ(DMA_ChannelAt(1)->WriteMemory(2, data), 2u);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Ram()[0x1FFFF], 0xAA);
        EXPECT_EQ(Ram()[c.second_byte_at], 0xBB);
        EXPECT_EQ(log.find("DMA segbound wrapping (write): 10000:10000 size 1 [0] wrap ffff")
                != std::string::npos,
            c.logs)
            << log;
    }
}

TEST_F(Dma, SixteenBitWrapIsLoggedOnlyBeyondItsPage)
{
    IO_PortWriteByte(0x89, 0x02); // channel 6, page 20000h-3FFFFh
    Dma8237Channel* channel = DMA_ChannelAt(6);
    // Word FFFFh is byte 1FFFEh of the page, so the first word fills 3FFFEh and 3FFFFh. The second
    // would start at byte offset 20000h, the offset that the log line shows.
    channel->current_address = 0xFFFF; // the last word of the page
    channel->current_count = 1;
    const uint8_t data[4] = {1, 2, 3, 4};
    testing::internal::CaptureStdout();
    EXPECT_EQ(channel->WriteMemory(2, data), 2u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Ram()[0x3FFFE], 1);
    EXPECT_EQ(Ram()[0x3FFFF], 2);
    EXPECT_EQ(Ram()[0x20000], 3); // wraps to the start of the 128 KB page
    // One line for the wrap, none for the page's last byte.
    EXPECT_NE(log.find("DMA segbound wrapping (write): 20000:20000 size 2 [1] wrap ffff"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("20000:1ffff"), std::string::npos) << log;
}

TEST_F(Dma, WrapLinesAreRateLimited)
{
    DMA_SetWrapMask(0xFFFF);
    // The large count keeps 100 transfers of 2 bytes from reaching the terminal count.
    Program(1, 0xFFFF, 0xFFFF, 0x01);
    std::vector<uint8_t> buffer(2);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i) {
        // Moved back to the end of the page in each round, so that every call wraps once and there
        // are 100 wraps to log.
        DMA_ChannelAt(1)->current_address = 0xFFFF;
        DMA_ChannelAt(1)->ReadMemory(2, buffer.data());
    }
    const std::string log = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = log.find("segbound"); at != std::string::npos;
         at = log.find("segbound", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 10u);
}

TEST_F(Dma, BytesBeyondRamReadAllOnesAndWritesAreDropped)
{
    // 2 MB of RAM: page FFh lies far beyond it, page 1Fh ends at its last byte.
    Program(1, 0x0000, 3, 0xFF);
    uint8_t buffer[4] = {0, 0, 0, 0};
    // The full length is returned although no RAM was touched: the device sees a normal transfer.
    EXPECT_EQ(DMA_ChannelAt(1)->ReadMemory(4, buffer), 4u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>(4, 0xFF));
    const uint8_t data[4] = {1, 2, 3, 4};
    // The read has used up the count, so the channel is programmed again before the write.
    Program(1, 0x0000, 3, 0xFF);
    EXPECT_EQ(DMA_ChannelAt(1)->WriteMemory(4, data), 4u);

    DMA_SetWrapMask(0xFFFFFFFF);
    // The transfer starts at 1FFFFEh, with two bytes inside RAM and two beyond it. The wide mask
    // set above lets it leave the page instead of wrapping to 1F0000h.
    Program(1, 0xFFFE, 3, 0x1F);
    Ram()[0x1FFFFE] = 0x12;
    Ram()[0x1FFFFF] = 0x34;
    EXPECT_EQ(DMA_ChannelAt(1)->ReadMemory(4, buffer), 4u);
    EXPECT_EQ(
        std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t> {0x12, 0x34, 0xFF, 0xFF}));
    Program(1, 0xFFFE, 3, 0x1F);
    EXPECT_EQ(DMA_ChannelAt(1)->WriteMemory(4, data), 4u);
    EXPECT_EQ(Ram()[0x1FFFFF], 2);
}

TEST_F(Dma, FirstMegabyteMapGivesTheA20Wrap)
{
    const uint8_t data[1] = {0x5A};
    Program(1, 0x0010, 0, 0x10); // 100010h
    // The test needs A20 off at the start; with it on, the byte would go straight to 100010h.
    ASSERT_FALSE(MEM_IsA20On());
    DMA_ChannelAt(1)->WriteMemory(1, data);
    EXPECT_EQ(Ram()[0x000010], 0x5A);
    EXPECT_EQ(Ram()[0x100010], 0x00);

    MEM_SetA20(true);
    // Besides reloading address and count, the register writes make the channel take up the
    // changed memory map.
    Program(1, 0x0010, 0, 0x10);
    DMA_ChannelAt(1)->WriteMemory(1, data);
    EXPECT_EQ(Ram()[0x100010], 0x5A);
}

TEST_F(Dma, EmsFrameChangeTakesEffectAtTheNextRegisterWrite)
{
    Program(1, 0x0000, 0xFFFF, 0x0E); // E0000h: the first page of the EMS frame
    // Page numbers are in units of 4 KB, so E0000h now leads to 150000h.
    PAGING_MapLowPage(0xE0, 0x150);   // the guest maps another page there
    Dma8237Channel* channel = DMA_ChannelAt(1);
    const uint8_t first[1] = {0x11};
    channel->WriteMemory(1, first);
    EXPECT_EQ(Ram()[0xE0000], 0x11); // still the frame the transfer began with

    IO_PortWriteByte(0x0B, 0x49); // any programming takes the new frame
    const uint8_t second[1] = {0x22};
    channel->WriteMemory(1, second);
    // The address has advanced by one since the first byte, so the second goes to offset 1 of the
    // new frame.
    EXPECT_EQ(Ram()[0x150001], 0x22);
    EXPECT_EQ(Ram()[0xE0001], 0x00);
}

TEST_F(Dma, SecondControllerOnlyOnEgaAndVga)
{
    struct Case {
        MachineKind kind;
        bool secondary;
    };
    const Case cases[] = {
        {MACHINE_HERCULES, false},
        {MACHINE_CGA, false},
        {MACHINE_TANDY, false},
        {MACHINE_PCJR, false},
        {MACHINE_EGA, true},
        {MACHINE_VGA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "machine kind " << int(c.kind));
        // SetUp has already built a machine, so each row takes the previous one down before
        // building its own.
        section.RunShutdowns(true);
        MEM_Shutdown();
        Build(c.kind);
        EXPECT_EQ(DMA_HasSecondController(), c.secondary);
        EXPECT_EQ(DMA_ChannelAt(5) != nullptr, c.secondary);
        EXPECT_NE(DMA_ChannelAt(3), nullptr);
        EXPECT_EQ(DMA_ChannelAt(8), nullptr);
        IO_PortWriteByte(0x8B, 0x13);
        EXPECT_EQ(IO_PortReadByte(0x8B), c.secondary ? 0x13 : 0xFF);
        EXPECT_EQ(IO_PortReadByte(0xD0), c.secondary ? 0x00 : 0xFF);
    }
}

TEST_F(Dma, RemovingTheSecondControllerFreesItsPorts)
{
    // A value other than FFh is stored first, so the FFh read later shows that the port is free
    // and not that the register happened to hold it.
    IO_PortWriteByte(0x8B, 0x13);
    DMA_RemoveSecondController();
    EXPECT_FALSE(DMA_HasSecondController());
    for (uint32_t n = 4; n < 8; ++n)
        EXPECT_EQ(DMA_ChannelAt(n), nullptr);
    EXPECT_EQ(IO_PortReadByte(0x8B), 0xFF);
    EXPECT_EQ(IO_PortReadByte(0xC4), 0xFF);
    EXPECT_NE(DMA_ChannelAt(1), nullptr);
    // TearDown runs the normal shut-down after this, so that too has to cope with a second
    // controller that is already gone.
    DMA_RemoveSecondController(); // already gone: nothing happens
}

} // namespace
