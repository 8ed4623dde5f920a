/*
 * Lays out the DOS information block in guest memory and walks the device chain that starts in it.
 * Place writes the whole block and has to come first, because it overwrites whatever the other
 * methods stored. Those methods change or read single fields directly in guest memory. The NUL
 * header inside the block is the fixed head of the chain, so each chain method starts from its
 * next pointer.
 */
#include "dos/list_of_lists.h"

#include "dos/mcb.h"
#include "machine/memory.h"

GuestListOfLists dos_list_of_lists(DOS_INFO_SEGMENT);

namespace {
constexpr uint16_t NO_UMB_CHAIN = 0xFFFF;
constexpr FarPtr16 CHAIN_END = 0xFFFFFFFF;
constexpr uint16_t NUL_ATTRIBUTES = 0x8004; // character device, NUL
constexpr uint16_t STARTUP_BUFFERS = 50;
// The first system file table header, right behind the block.
constexpr uint16_t SFT_OFFSET = 0x00CC;

// The header after the one at `at`.
FarPtr16 NextDevice(FarPtr16 at)
{
    return MEM_ReadDword(FarPtr16Linear(at) + offsetof(DeviceHeaderLayout, next));
}

constexpr GuestField<uint32_t> NUL_NEXT {
    offsetof(DosInfoLayout, nul) + offsetof(DeviceHeaderLayout, next)};
} // namespace

void GuestListOfLists::Place(uint16_t segment)
{
    m_segment = segment;
    m_base = DOS_Linear(segment, 0);
    // The fills come before the single fields because they overwrite everything. Fields not set
    // below, such as first_mcb and clock_device, keep their FFh bytes until a value is stored. The
    // second fill zeroes 00h to 0Dh and stops just short of word_0e.
    Fill(0, 0xFF, DOS_INFO_SIZE);
    Fill(0, 0x00, 0x0E);
    Set(GUEST_FIELD(DosInfoLayout, word_04), uint16_t(1));
    Set(GUEST_FIELD(DosInfoLayout, word_0e), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, word_10), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, word_12), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, share_retries), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, share_delay), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, con_input), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, first_sft), FarPtr16Make(segment, SFT_OFFSET));
    Set(GUEST_FIELD(DosInfoLayout, max_sector_size), uint16_t(0x200));
    // Points back into this block, at the disk_buffer field (6Dh) that StoreDiskBuffer sets.
    Set(GUEST_FIELD(DosInfoLayout, buffer_info),
        FarPtr16Make(segment, offsetof(DosInfoLayout, disk_buffer)));
    Set(GUEST_FIELD(DosInfoLayout, protected_fcbs), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, block_devices), uint8_t(0));
    Set(GUEST_FIELD(DosInfoLayout, last_drive), uint8_t(1));

    Set(NUL_NEXT, CHAIN_END);
    const uint32_t nul = offsetof(DosInfoLayout, nul);
    Set(GuestField<uint16_t> {nul + offsetof(DeviceHeaderLayout, attributes)}, NUL_ATTRIBUTES);
    Set(GuestField<uint16_t> {nul + offsetof(DeviceHeaderLayout, strategy)}, uint16_t(0));
    Set(GuestField<uint16_t> {nul + offsetof(DeviceHeaderLayout, interrupt)}, uint16_t(0));
    WriteBytes(nul + offsetof(DeviceHeaderLayout, name), "NUL     ", 8);

    Set(GUEST_FIELD(DosInfoLayout, joined_drives), uint8_t(0));
    Set(GUEST_FIELD(DosInfoLayout, word_5b), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, setver_list), uint32_t(0));
    Set(GUEST_FIELD(DosInfoLayout, word_61), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, word_63), uint16_t(0));
    StoreBufferCounts(STARTUP_BUFFERS, STARTUP_BUFFERS);
    Set(GUEST_FIELD(DosInfoLayout, boot_drive), uint8_t(0));
    Set(GUEST_FIELD(DosInfoLayout, dword_moves), uint8_t(1));
    // Counts 4 KB pages and leaves out the first megabyte: 4096 pages give 16384 - 1024 = 15360.
    Set(GUEST_FIELD(DosInfoLayout, extended_kb), uint16_t(MEM_PageCount() * 4 - 1024));
    Set(GUEST_FIELD(DosInfoLayout, word_71), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, dword_73), uint32_t(0));
    Set(GUEST_FIELD(DosInfoLayout, word_77), uint16_t(0));
    Set(GUEST_FIELD(DosInfoLayout, byte_79), uint8_t(0));
    Set(GUEST_FIELD(DosInfoLayout, dword_7a), uint32_t(0));
    SetUmbLinkState(0);
    Set(GUEST_FIELD(DosInfoLayout, word_8a), uint16_t(0));
    SetUmbChainStart(NO_UMB_CHAIN);
    Set(GUEST_FIELD(DosInfoLayout, search_start), DOS_FIRST_MCB);
}

void GuestListOfLists::StoreBufferCounts(uint16_t buffers, uint16_t lookahead) const
{
    Set(GUEST_FIELD(DosInfoLayout, buffers), buffers);
    Set(GUEST_FIELD(DosInfoLayout, lookahead_buffers), lookahead);
}

// Changes NUL's link alone, so `device` must already link to whatever should follow it, or the
// former chain is cut off.
void GuestListOfLists::StoreDeviceChain(FarPtr16 device) const
{
    Set(NUL_NEXT, device);
}

FarPtr16 GuestListOfLists::FirstDeviceAfterNul() const
{
    return Get(NUL_NEXT);
}

FarPtr16 GuestListOfLists::FindDevice(const std::function<bool(FarPtr16)>& match) const
{
    FarPtr16 at = FirstDeviceAfterNul();
    // The offset half alone marks the end, whatever the segment half holds.
    for (uint32_t steps = 0; steps < DEVICE_CHAIN_LIMIT && FarPtr16Offset(at) != 0xFFFF; ++steps) {
        if (match(at))
            return at;
        at = NextDevice(at);
    }
    return 0;
}

FarPtr16 GuestListOfLists::LastDevice() const
{
    // Looks one header ahead: in a chain NUL, A, B, the next pointer of A leads to B, while that
    // of B has offset FFFFh, so B is returned.
    return FindDevice([](FarPtr16 at) { return FarPtr16Offset(NextDevice(at)) == 0xFFFF; });
}
