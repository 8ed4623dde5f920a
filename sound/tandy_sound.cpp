// The Tandy sound module: the tone generator and, when no Sound Blaster is
// configured (both use IRQ 7 and DMA 1 by default), the DAC. On the Tandy and
// the PCjr it is there unless "tandy" says "off"; on other machines only for
// "on", and then the secondary DMA controller has to go, since its ports
// C0h-DFh cover the sound ports. The BIOS data byte at 0040:00D4 reads FFh once
// the sound hardware is set up (the Tandy BIOS's sound-present flag).
#include "sound/tandy_sound.h"

#include <algorithm>
#include <memory>

#include "config/config_registry.h"
#include "config/section.h"
#include "config/string_util.h"
#include "frontend/console.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "sound/mixer_channel.h"
#include "sound/sblaster.h"

namespace {

constexpr LinearAddress SOUND_PRESENT_FLAG = 0x4d4;
constexpr uint32_t PSG_PORT = 0xc0;
constexpr uint32_t DAC_PORT = 0xc4;
constexpr uint32_t MIRROR_PSG_PORT = 0x1e0;
constexpr uint32_t MIRROR_DAC_PORT = 0x1e4;
constexpr uint8_t DAC_IRQ = 7;
constexpr uint8_t DAC_DMA = 1;

bool IsOneOf(const std::string& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text == word)
            return true;
    }
    return false;
}

// Devices set up before this one may already hold a channel of the secondary
// controller: they find it absent from now on. Said once per set-up.
void ReportLostHighDma()
{
    if (!config_registry || (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA))
        return;
    auto* sb = static_cast<Section_prop*>(config_registry->FindSection("sblaster"));
    if (sb) {
        const std::string type = sb->ReadString("sbtype");
        const int32_t hdma = sb->ReadInt("hdma");
        const bool sb16 = !IsOneOf(type, {"sb1", "sb2", "sbpro1", "sbpro2", "gb", "none"});
        if (sb16 && hdma >= 5 && hdma <= 7)
            CONSOLE_PrintLine("TANDY: the secondary DMA controller is removed; the Sound "
                              "Blaster loses its 16-bit DMA channel %d",
                hdma);
    }
    auto* gus = static_cast<Section_prop*>(config_registry->FindSection("gus"));
    if (gus && gus->ReadBool("gus")) {
        const int32_t dma = gus->ReadInt("gusdma");
        if (dma >= 5 && dma <= 7)
            CONSOLE_PrintLine("TANDY: the secondary DMA controller is removed; the Gravis "
                              "UltraSound loses its DMA channel %d",
                dma);
    }
}

} // namespace

class TANDYSOUND final : public Module_base {
public:
    explicit TANDYSOUND(Section* section)
        : Module_base(section)
    {
        auto* properties = static_cast<Section_prop*>(section);
        uint16_t sb_base = 0;
        uint8_t sb_irq = 0;
        uint8_t sb_dma = 0;
        const bool dac_possible = !SBLASTER_GetResources(sb_base, sb_irq, sb_dma);
        MEM_WriteByte(SOUND_PRESENT_FLAG, 0x00);

        const std::string wanted = properties->ReadString("tandy");
        if (machine_kind == MACHINE_TANDY || machine_kind == MACHINE_PCJR) {
            if (!IsOneOf(wanted, {"true", "on", "auto"}))
                return;
        } else {
            if (!IsOneOf(wanted, {"true", "on"}))
                return;
            if (DMA_HasSecondController()) {
                ReportLostHighDma();
                DMA_RemoveSecondController();
            }
            if (dac_possible) {
                m_mirror_psg.Attach(MIRROR_PSG_PORT, TANDYSOUND_WritePsgPort, IO_WIDTH_BYTE, 2);
                m_mirror_dac.Attach(MIRROR_DAC_PORT, TANDYSOUND_WriteDacPort, IO_WIDTH_BYTE, 4);
            }
        }

        const int32_t rate = std::max(properties->ReadInt("tandyrate"), 1);
        tandy_psg.channel = m_psg_channel.Attach(TANDYSOUND_RenderPsg, uint64_t(rate), "TANDY");
        m_psg.Attach(PSG_PORT, TANDYSOUND_WritePsgPort, IO_WIDTH_BYTE, 2);

        TandyDacState& d = tandy_dac;
        d = TandyDacState {};
        if (dac_possible) {
            m_dac_write.Attach(DAC_PORT, TANDYSOUND_WriteDacPort, IO_WIDTH_BYTE, 4);
            m_dac_read.Attach(DAC_PORT, TANDYSOUND_ReadDacPort, IO_WIDTH_BYTE, 4);
            d.present = true;
            d.channel = m_dac_channel.Attach(TANDYSOUND_RenderDac, uint64_t(rate), "TANDYDAC");
            d.base = DAC_PORT;
            d.irq = DAC_IRQ;
            d.dma = DAC_DMA;
        }
        MEM_WriteByte(SOUND_PRESENT_FLAG, 0xff);
        TANDYSOUND_ResetPsg(rate);
        tandy_psg.last_write_tick = 0;
    }

    ~TANDYSOUND() override
    {
        TandyDacState& d = tandy_dac;
        if (d.dma_channel && d.dma_channel->listener == TANDYSOUND_DacTerminalCount) {
            d.dma_channel->SetListener(nullptr);
            d.dma_channel->request = false;
        }
        if (d.irq_raised)
            PIC_LowerIrq(d.irq);
        d = TandyDacState {};
        tandy_psg.channel = nullptr;
    }

private:
    IO_writeHandler m_psg;
    IO_writeHandler m_mirror_psg;
    IO_writeHandler m_dac_write;
    IO_readHandler m_dac_read;
    IO_writeHandler m_mirror_dac;
    AudioChannelOwner m_psg_channel;
    AudioChannelOwner m_dac_channel;
};

namespace {
std::unique_ptr<TANDYSOUND> tandy_module;
}

void TANDYSOUND_Startup(Section* section)
{
    tandy_module.reset();
    tandy_module = std::make_unique<TANDYSOUND>(section);
    section->RegisterShutdown(TANDYSOUND_Teardown, true);
}

void TANDYSOUND_Teardown(Section* /*section*/)
{
    tandy_module.reset();
}

bool TANDYSOUND_GetDacResources(uint16_t& base, uint8_t& irq, uint8_t& dma)
{
    const TandyDacState& d = tandy_dac;
    base = uint16_t(d.base);
    irq = d.irq;
    dma = d.dma;
    return d.present;
}
