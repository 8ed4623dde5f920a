// The Tandy 1000 BIOS's sound services, int 1Ah AH=81h-85h (Tandy 1000
// Technical Reference, "DAC sound BIOS"): 8-bit samples played or recorded
// by DMA one 64 KB page at a time, the DAC's interrupt continuing with the
// next page and, at the end, signalling int 15h AX=91FBh (device post). The
// transfers go to a Sound Blaster when one is configured (its DSP commands
// from the Sound Blaster Hardware Programming Guide), else to the Tandy DAC
// itself; which one is fixed when the BIOS is built.
#include "bios/tandy_dac.h"

#include <memory>

#include "bios/bios_data_area.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "sound/sblaster.h"
#include "sound/tandy_sound.h"

namespace {

struct DacResources {
    uint16_t base = 0; // 0: not used
    uint8_t irq = 0;
    uint8_t dma = 0;
};
// At most one of the two has a base other than 0, because TANDYDAC_Setup clears both and fills
// one. The helpers below choose their path by testing these bases.
DacResources tandydac_sb_resources;
DacResources tandydac_dac_resources;

// Both holders exist only after a device was found. TANDYDAC_StartTransfer uses the first without
// a check and relies on the DacPresent test in TANDYDAC_ServiceInt1A.
std::unique_ptr<CallbackHolder> tandydac_irq;          // "Tandy DAC IRQ"
std::unique_ptr<CallbackHolder> tandydac_end_transfer; // "Tandy DAC end transfer"

// Sixteen bytes of the level of silence, played by the stop request.
constexpr uint16_t SILENCE_SEGMENT = 0xF000;
constexpr uint16_t SILENCE_OFFSET = 0xA084;
constexpr uint32_t SILENCE_LENGTH = 16;
// Bits 16 and up of the silence's linear address: F000h * 16 + A084h is FA084h, page 0Fh.
// TANDYDAC_Busy recognises a stop request by it.
constexpr uint8_t SILENCE_PAGE = 0x0F;
constexpr uint16_t STOP_RATE = 0x001C;
// Must not exceed SILENCE_LENGTH. Ten bytes give a DMA count of 9, which is already under the
// limit of 15 in TANDYDAC_Busy, so a new transfer is accepted right after a stop.
constexpr uint16_t STOP_LENGTH = 0x000A;
// The bit lies between the 12-bit divider and the volume in bits 13 to 15, so it can share their
// word.
constexpr uint16_t RECORD_NEXT_PAGE = 0x1000; // bit 12 of D2h

constexpr uint32_t PIC_MASTER_COMMAND = 0x20;
constexpr uint32_t PIC_MASTER_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint32_t DMA_MASK_PORT = 0x0A;
constexpr uint32_t DMA_MODE_PORT = 0x0B;
constexpr uint32_t DMA_FLIP_FLOP_PORT = 0x0C;
// Page registers of channels 0-3 (IBM PC AT Technical Reference).
constexpr uint32_t DMA_PAGE_PORTS[4] = {0x87, 0x83, 0x81, 0x82};

// DSP commands.
constexpr uint8_t DSP_HALT_DMA = 0xD0;
constexpr uint8_t DSP_SPEAKER_ON = 0xD1;
constexpr uint8_t DSP_SPEAKER_OFF = 0xD3;
constexpr uint8_t DSP_TIME_CONSTANT = 0x40;
constexpr uint8_t DSP_PLAY_8BIT = 0x14;
constexpr uint8_t DSP_RECORD_8BIT = 0x24;

bool SoundBlasterPath()
{
    return tandydac_sb_resources.base != 0;
}

bool DacPresent()
{
    return SoundBlasterPath() || tandydac_dac_resources.base != 0;
}

const DacResources& Chosen()
{
    return SoundBlasterPath() ? tandydac_sb_resources : tandydac_dac_resources;
}

uint8_t Channel()
{
    if (SoundBlasterPath())
        return tandydac_sb_resources.dma & 3;
    return tandydac_dac_resources.base != 0 ? (tandydac_dac_resources.dma & 3) : 1;
}

// IRQ 7 gives vector 0Fh and IRQ 10 gives 72h, following the PC's two interrupt controllers.
uint8_t IrqVector()
{
    if (!DacPresent())
        return 0x0F;
    const uint8_t irq = Chosen().irq;
    return irq < 8 ? uint8_t(0x08 + irq) : uint8_t(0x68 + irq);
}

LinearAddress VectorAddress()
{
    return LinearAddress(IrqVector()) * 4;
}

// A cleared bit enables the line: for IRQ 5 the mask is combined with DFh. From IRQ 8 up nothing
// is written.
void UnmaskIrq()
{
    const uint8_t irq = Chosen().irq;
    if (irq < 8)
        IO_PortWriteByte(PIC_MASTER_MASK, uint8_t(IO_PortReadByte(PIC_MASTER_MASK) & ~(1u << irq)));
}

void WriteDsp(uint8_t value)
{
    IO_PortWriteByte(tandydac_sb_resources.base + 0x0C, value);
}

// Programs one DMA block from the length and rate in the BIOS data area. The part that does not
// fit in the page is stored back as the new length, and that is how the interrupt knows whether to
// continue.
void TANDYDAC_StartTransfer(LinearAddress address, bool playback)
{
    const BiosData bda;
    const uint16_t remaining = bda.Get(BDA_FIELD(tandy_dac_length));
    if (remaining == 0)
        return;
    const uint8_t channel = Channel();
    const FarPtr16 stub = tandydac_irq->StubPointer();
    // The old vector is saved only while the stub is not installed. On a following page the stub
    // is already there, and saving it again would lose the program's own handler.
    if (MEM_ReadDword(VectorAddress()) != stub) {
        bda.Set(BDA_FIELD(tandy_dac_vector), MEM_ReadDword(VectorAddress()));
        MEM_WriteDword(VectorAddress(), stub);
    }
    const uint16_t dac = tandydac_dac_resources.base;
    if (SoundBlasterPath()) {
        WriteDsp(DSP_HALT_DMA);
        UnmaskIrq();
        WriteDsp(DSP_SPEAKER_ON);
    } else {
        IO_PortWriteByte(dac, uint8_t(IO_PortReadByte(dac) & 0x60));
        UnmaskIrq();
    }

    // The channel stays masked while its address, page and count change. Clearing the flip-flop
    // makes the next byte written count as the low one.
    IO_PortWriteByte(DMA_MASK_PORT, channel | 4);
    IO_PortWriteByte(DMA_FLIP_FLOP_PORT, 0);
    IO_PortWriteByte(DMA_MODE_PORT, channel | (playback ? 0x48 : 0x44));
    IO_PortWriteByte(channel * 2, uint8_t(address));
    IO_PortWriteByte(channel * 2, uint8_t(address >> 8));
    const uint8_t page = uint8_t(address >> 16);
    IO_PortWriteByte(DMA_PAGE_PORTS[channel], page);
    bda.Set(BDA_FIELD(tandy_dac_page), page);

    // A buffer never crosses a 64 KB page: the rest waits for the interrupt.
    const uint32_t offset = address & 0xFFFF;
    uint32_t length = remaining;
    // For address 2F000h and length 3000h the offset is F000h and the sum 12000h, so 1000h bytes
    // go now and 2000h wait. A sum of exactly 10000h still fits in the page.
    if (remaining + offset <= 0x10000) {
        bda.Set(BDA_FIELD(tandy_dac_length), uint16_t(0));
    } else {
        length = 0x10000 - offset;
        bda.Set(BDA_FIELD(tandy_dac_length), uint16_t(remaining + offset - 0x10000));
    }
    // The DMA controller takes the number of bytes less one. It cannot wrap below 0, as a length
    // of 0 returned at the top.
    const uint32_t count = length - 1;
    IO_PortWriteByte(channel * 2 + 1, uint8_t(count));
    IO_PortWriteByte(channel * 2 + 1, uint8_t(count >> 8));

    const uint16_t rate = bda.Get(BDA_FIELD(tandy_dac_rate));
    const uint16_t divider = rate & 0x0FFF;
    if (SoundBlasterPath()) {
        IO_PortWriteByte(DMA_MASK_PORT, channel);
        WriteDsp(DSP_TIME_CONSTANT);
        // Scales the divider to microseconds per sample, which the DSP expects subtracted from
        // 256. Divider 447 gives 44700 / 358 = 124, so 132 is written, about 8 kHz.
        WriteDsp(uint8_t(256 - divider * 100 / 358));
        WriteDsp(playback ? DSP_PLAY_8BIT : DSP_RECORD_8BIT);
        WriteDsp(uint8_t(count));
        WriteDsp(uint8_t(count >> 8));
    } else {
        const uint8_t direction = playback ? 1 : 0;
        IO_PortWriteByte(dac, uint8_t((IO_PortReadByte(dac) & 0x7C) | 0x02 | direction));
        IO_PortWriteByte(dac + 2, uint8_t(divider));
        // Volume 5 with divider 1BFh is stored as rate A1BFh: the port before gets BFh and this
        // one A1h, the volume in the top three bits and the divider's high bits below.
        IO_PortWriteByte(dac + 3, uint8_t(((rate >> 13) << 5) | ((divider >> 8) & 0x0F)));
        IO_PortWriteByte(dac, uint8_t((IO_PortReadByte(dac) & 0x60) | 0x1E | direction));
        IO_PortWriteByte(DMA_MASK_PORT, channel);
    }
    // The interrupt gets no direction from its caller, so a recording leaves this mark for
    // TANDYDAC_ServiceIrq.
    if (!playback)
        bda.Set(BDA_FIELD(tandy_dac_rate), uint16_t(rate | RECORD_NEXT_PAGE));
}

// The DAC's (or the Sound Blaster's) interrupt at the end of a page.
uintptr_t TANDYDAC_ServiceIrq()
{
    if (!SoundBlasterPath())
        IO_PortReadByte(tandydac_dac_resources.base);
    const BiosData bda;
    // A length other than 0 is what the last block left over. It starts at offset 0 of the next
    // page, so after a block ending at 2FFFFh the transfer goes on at 30000h.
    if (bda.Get(BDA_FIELD(tandy_dac_length)) != 0) {
        IO_PortWriteByte(PIC_MASTER_COMMAND, PIC_EOI);
        if (SoundBlasterPath())
            IO_PortReadByte(tandydac_sb_resources.base + 0x0E); // acknowledge
        const uint8_t page = uint8_t(bda.Get(BDA_FIELD(tandy_dac_page)) + 1);
        bda.Set(BDA_FIELD(tandy_dac_page), page);
        const uint16_t rate = bda.Get(BDA_FIELD(tandy_dac_rate));
        const bool recording = (rate & RECORD_NEXT_PAGE) != 0;
        // The mark is taken out before the restart, and TANDYDAC_StartTransfer sets it again for a
        // recording.
        if (recording)
            bda.Set(BDA_FIELD(tandy_dac_rate), uint16_t(rate & ~RECORD_NEXT_PAGE));
        TANDYDAC_StartTransfer(LinearAddress(page) << 16, !recording);
        return 0;
    }
    // Done: the vector back, and the end stub posts the device and returns.
    MEM_WriteDword(VectorAddress(), bda.Get(BDA_FIELD(tandy_dac_vector)));
    const FarPtr16 end = tandydac_end_transfer->StubPointer();
    // Execution goes on at the end stub after this callback. Nothing was popped here, so the
    // interrupt frame is still on the stack for that stub's return.
    CPU_LoadRealModeCodeSegment(FarPtr16Segment(end));
    reg_eip = FarPtr16Offset(end);
    return 0;
}

// Checks in turn whether pages are still waiting, whether anything was started since setup (page
// FFh means no) and how far the DMA channel has counted.
bool TANDYDAC_Busy()
{
    const BiosData bda;
    if (bda.Get(BDA_FIELD(tandy_dac_length)) != 0)
        return true;
    const uint8_t page = bda.Get(BDA_FIELD(tandy_dac_page));
    if (page == 0xFF)
        return false;
    const uint8_t channel = Channel();
    IO_PortWriteByte(DMA_FLIP_FLOP_PORT, 0);
    uint16_t count = uint16_t(IO_PortReadByte(channel * 2 + 1));
    count = uint16_t(count | (IO_PortReadByte(channel * 2 + 1) << 8));
    // The controller's count passes from 0 to FFFFh when the last byte has gone, so this value
    // means the block is finished.
    if (count == 0xFFFF)
        return false;
    // The stop request's silence nearly played out.
    if (count <= 15 && page == SILENCE_PAGE && bda.Get(BDA_FIELD(tandy_dac_rate)) == STOP_RATE)
        return false;
    return true;
}

void BasePort() // 81h
{
    // On the Sound Blaster path the DAC's base is 0, so programs are told 00C4h there.
    reg_ax = tandydac_dac_resources.base != 0 ? tandydac_dac_resources.base : 0x00C4;
    CALLBACK_SetReturnCF(TANDYDAC_Busy());
}

void Transfer() // 82h record, 83h play: ES:BX buffer, CX length, DX rate, AL volume
{
    if (TANDYDAC_Busy()) {
        reg_ah = 0x00;
        CALLBACK_SetReturnCF(true);
        return;
    }
    const BiosData bda;
    // AH has to be read before it is cleared below, as it alone tells playing from recording.
    const bool playback = reg_ah == 0x83;
    bda.Set(BDA_FIELD(tandy_dac_length), reg_cx);
    // Only the low three bits of AL survive the shift into a 16-bit word. Bit 12 stays clear,
    // which the recording mark depends on.
    bda.Set(BDA_FIELD(tandy_dac_rate), uint16_t((reg_dx & 0x0FFF) | (reg_al << 13)));
    TANDYDAC_StartTransfer(LinearAddress(segment_values[SEG_ES]) * 16 + reg_bx, playback);
    reg_ah = 0x00;
    CALLBACK_SetReturnCF(false);
}

// Overwriting the length drops any pages the running transfer still had waiting, and the short
// silent block takes its place on the DMA channel.
void Stop() // 84h
{
    reg_ah = 0x00;
    const BiosData bda;
    bda.Set(BDA_FIELD(tandy_dac_length), STOP_LENGTH);
    bda.Set(BDA_FIELD(tandy_dac_rate), STOP_RATE);
    TANDYDAC_StartTransfer(LinearAddress(SILENCE_SEGMENT) * 16 + SILENCE_OFFSET, true);
    CALLBACK_SetReturnCF(false);
}

void Reset() // 85h
{
    if (!SoundBlasterPath()) {
        const uint16_t dac = tandydac_dac_resources.base;
        IO_PortWriteByte(dac, uint8_t(IO_PortReadByte(dac) & 0xE0));
    }
    reg_ah = 0x00;
    CALLBACK_SetReturnCF(false);
}

} // namespace

// Both resources are cleared first, so a return without a device leaves DacPresent false and the
// int 1Ah services without effect.
void TANDYDAC_Setup(bool requested)
{
    tandydac_sb_resources = DacResources {};
    tandydac_dac_resources = DacResources {};
    const BiosData bda;
    if (!requested)
        return;
    DacResources found;
    if (SBLASTER_GetResources(found.base, found.irq, found.dma) && found.base != 0) {
        tandydac_sb_resources = found;
    } else if (TANDYSOUND_GetDacResources(found.base, found.irq, found.dma) && found.base != 0) {
        tandydac_dac_resources = found;
    } else {
        bda.Set(BDA_FIELD(tandy_dac_page), uint8_t(0));
        return;
    }
    bda.Set(BDA_FIELD(tandy_dac_length), uint16_t(0));
    bda.Set(BDA_FIELD(tandy_dac_rate), uint16_t(0));
    bda.Set(BDA_FIELD(tandy_dac_page), uint8_t(0xFF));
    bda.Set(BDA_FIELD(tandy_dac_vector), uint32_t(0));
    tandydac_irq = std::make_unique<CallbackHolder>();
    tandydac_irq->Bind(TANDYDAC_ServiceIrq, STUB_IRET, "Tandy DAC IRQ");
    tandydac_end_transfer = std::make_unique<CallbackHolder>();
    tandydac_end_transfer->Bind(nullptr, STUB_TANDY_DAC_IRQ, "Tandy DAC end transfer");
    // This read needs the resources in place, because the vector's address follows from the IRQ
    // found above.
    bda.Set(BDA_FIELD(tandy_dac_vector), MEM_ReadDword(VectorAddress()));
    uint8_t silence[SILENCE_LENGTH];
    // 80h is the middle of the range of unsigned 8-bit samples.
    for (uint8_t& byte : silence)
        byte = 0x80;
    MEM_WriteRom(PhysAddress(SILENCE_SEGMENT) * 16 + SILENCE_OFFSET, silence, SILENCE_LENGTH);
}

void TANDYDAC_Teardown()
{
    const BiosData bda;
    if (SoundBlasterPath()) {
        WriteDsp(DSP_SPEAKER_OFF);
        WriteDsp(DSP_HALT_DMA);
    }
    bda.Set(BDA_FIELD(tandy_dac_page), uint8_t(0));
    if (tandydac_irq) {
        // The vector is put back only if it still points to the stub; a handler installed over it
        // since then stays.
        if (MEM_ReadDword(VectorAddress()) == tandydac_irq->StubPointer()) {
            MEM_WriteDword(VectorAddress(), bda.Get(BDA_FIELD(tandy_dac_vector)));
            bda.Set(BDA_FIELD(tandy_dac_vector), uint32_t(0));
        }
    }
    tandydac_irq.reset();
    tandydac_end_transfer.reset();
    // Cleared last, since SoundBlasterPath and VectorAddress above still depend on these values.
    tandydac_sb_resources = DacResources {};
    tandydac_dac_resources = DacResources {};
}

void TANDYDAC_ServiceInt1A()
{
    if (!DacPresent())
        return;
    switch (reg_ah) {
    case 0x81:
        BasePort();
        break;
    case 0x82:
    case 0x83:
        Transfer();
        break;
    case 0x84:
        Stop();
        break;
    case 0x85:
        Reset();
        break;
    default:
        break;
    }
}
