// The Sound Blaster module of the "sblaster" section: the model and the FM
// part that goes with it, the DSP's and the mixer chip's ports, the "SB"
// mixer channel and the BLASTER variable that tells programs where the card
// is (Creative's SET BLASTER=Aaaa Ii Dd [Hh] Tt convention).
//
// The SB16 needs the AT's second DMA controller for its 16-bit channel; on
// the machines without one (CGA, Tandy, PCjr, Hercules) the card is an SB Pro
// 2, as a real SB16 would not work there either.
#include "sound/sblaster.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/section.h"
#include "config/string_util.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "shell/autoexec.h"
#include "sound/gus.h"
#include "sound/midi.h"
#include "sound/mixer_channel.h"

namespace {

constexpr UTIL_NamedValue<SbType> TYPE_NAMES[] = {
    {"sb1", SBTYPE_SB1},
    {"sb2", SBTYPE_SB2},
    {"sbpro1", SBTYPE_SBPRO1},
    {"sbpro2", SBTYPE_SBPRO2},
    {"gb", SBTYPE_GB},
    {"none", SBTYPE_NONE},
};

constexpr UTIL_NamedValue<FmChipMode> OPL_MODE_NAMES[] = {
    {"none", FMCHIP_NONE},
    {"cms", FMCHIP_CMS},
    {"opl2", FMCHIP_OPL2},
    {"dualopl2", FMCHIP_DUAL_OPL2},
    {"opl3", FMCHIP_OPL3},
    {"opl3gold", FMCHIP_OPL3_GOLD},
};

SbType TypeFromSetting(const std::string& text)
{
    if (const SbType* type = UTIL_FindNamedValue(TYPE_NAMES, text))
        return *type;
    const bool at_with_16bit_dma = MACHINE_IsEgaOrVga() && DMA_HasSecondController();
    return at_with_16bit_dma ? SBTYPE_SB16 : SBTYPE_SBPRO2;
}

FmChipMode OplModeFromSetting(const std::string& text, SbType type)
{
    if (const FmChipMode* mode = UTIL_FindNamedValue(OPL_MODE_NAMES, text))
        return *mode;
    switch (type) {
    case SBTYPE_NONE:
        return FMCHIP_NONE;
    case SBTYPE_SB1:
    case SBTYPE_SB2:
        return FMCHIP_OPL2;
    case SBTYPE_SBPRO1:
        return FMCHIP_DUAL_OPL2;
    case SBTYPE_GB:
        return FMCHIP_CMS;
    default:
        return FMCHIP_OPL3;
    }
}

uint8_t DmaSetting(int32_t value)
{
    return uint32_t(value) >= 256 ? SB_NO_LINE : uint8_t(value);
}

} // namespace

class SBLASTER final : public Module_base {
public:
    explicit SBLASTER(Section* section)
        : Module_base(section)
    {
        auto* properties = static_cast<Section_prop*>(section);
        SoundBlasterState& s = sb_state;
        s = SoundBlasterState {};
        s.module = this;
        s.base = uint16_t(properties->ReadHex("sbbase"));
        s.irq = uint8_t(properties->ReadInt("irq"));
        s.dma8 = DmaSetting(properties->ReadInt("dma"));
        s.dma16 = DmaSetting(properties->ReadInt("hdma"));
        s.sbmixer = properties->ReadBool("sbmixer");
        s.type = TypeFromSetting(properties->ReadString("sbtype"));
        m_opl_mode = OplModeFromSetting(properties->ReadString("oplmode"), s.type);

        switch (m_opl_mode) {
        case FMCHIP_NONE:
            m_adlib_command.Attach(0x388, SBLASTER_StoreAdlibCommand, IO_WIDTH_BYTE);
            break;
        case FMCHIP_CMS:
            m_adlib_command.Attach(0x388, SBLASTER_StoreAdlibCommand, IO_WIDTH_BYTE);
            CMS_Startup(section);
            break;
        case FMCHIP_OPL2:
            CMS_Startup(section);
            ADLIB_Startup(section, m_opl_mode);
            break;
        default:
            ADLIB_Startup(section, m_opl_mode);
            break;
        }
        if (s.type == SBTYPE_NONE || s.type == SBTYPE_GB)
            return;

        s.channel = m_channel.Attach(SBLASTER_RenderChannel, 22050, "SB");
        s.dsp_state = DSP_STATE_NORMAL;
        s.last_read = 0xAA;
        // The DSP from base+6, the mixer chip at base+4/base+5 on the Pro
        // and the SB16; base+8 and base+9 are the OPL chip's.
        const bool has_mixer = s.type != SBTYPE_SB1 && s.type != SBTYPE_SB2;
        if (has_mixer) {
            m_read[0].Attach(s.base + 4, SBLASTER_ReadPort, IO_WIDTH_BYTE, 2);
            m_write[0].Attach(s.base + 4, SBLASTER_WritePort, IO_WIDTH_BYTE, 2);
        }
        m_read[1].Attach(s.base + 6, SBLASTER_ReadPort, IO_WIDTH_BYTE, 2);
        m_write[1].Attach(s.base + 6, SBLASTER_WritePort, IO_WIDTH_BYTE, 2);
        m_read[2].Attach(s.base + 0x0A, SBLASTER_ReadPort, IO_WIDTH_BYTE, 6);
        m_write[2].Attach(s.base + 0x0A, SBLASTER_WritePort, IO_WIDTH_BYTE, 6);

        s.asp_registers[0x05] = 0x01;
        s.asp_registers[0x09] = 0xF8;
        SBLASTER_ResetDsp();
        SBLASTER_ResetMixer();
        s.speaker = false;
        s.channel->SetEnabled(s.type == SBTYPE_SB16);

        char line[64];
        if (s.type == SBTYPE_SB16)
            std::snprintf(line, sizeof(line), "SET BLASTER=A%3x I%u D%u H%u T%d", s.base, s.irq,
                s.dma8, s.dma16, int(s.type));
        else
            std::snprintf(line, sizeof(line), "SET BLASTER=A%3x I%u D%u T%d", s.base, s.irq, s.dma8,
                int(s.type));
        m_blaster.Append(line);
        s.midi_available = MIDI_HasDevice();
    }

    ~SBLASTER() override
    {
        switch (m_opl_mode) {
        case FMCHIP_CMS:
            CMS_Teardown(nullptr);
            break;
        case FMCHIP_OPL2:
            CMS_Teardown(nullptr);
            ADLIB_Teardown(nullptr);
            break;
        case FMCHIP_NONE:
            break;
        default:
            ADLIB_Teardown(nullptr);
            break;
        }
        SoundBlasterState& s = sb_state;
        const bool has_dsp = s.type != SBTYPE_NONE && s.type != SBTYPE_GB;
        if (has_dsp)
            SBLASTER_ResetDsp();
        // Nothing of the card may run or be reached once it is gone.
        PIC_CancelEvents(SBLASTER_DspReadyEvent);
        PIC_CancelEvents(SBLASTER_RaiseIrq8Event);
        SBLASTER_DetachDma();
        PIC_LowerIrq(s.irq);
        s.channel = nullptr;
        m_channel.Detach();
        m_blaster.Remove();
        for (int i = 2; i >= 0; --i) {
            m_write[i].Detach();
            m_read[i].Detach();
        }
        m_adlib_command.Detach();
        s = SoundBlasterState {};
    }

private:
    FmChipMode m_opl_mode = FMCHIP_NONE;
    IO_writeHandler m_adlib_command;
    AudioChannelOwner m_channel;
    IO_readHandler m_read[3]; // base+4 (mixer), base+6, base+Ah
    IO_writeHandler m_write[3];
    AutoexecLine m_blaster;
};

namespace {
std::unique_ptr<SBLASTER> sblaster_module;
}

void SBLASTER_StoreAdlibCommand(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    GUS_ADLIB_COMMAND = uint8_t(value);
}

bool SBLASTER_GetResources(uint16_t& base, uint8_t& irq, uint8_t& dma)
{
    const SoundBlasterState& s = sb_state;
    if (s.type == SBTYPE_NONE) {
        base = 0;
        irq = dma = 0;
        return false;
    }
    base = s.base;
    irq = s.irq;
    dma = s.dma8;
    return true;
}

void SBLASTER_Startup(Section* section)
{
    sblaster_module.reset();
    sblaster_module = std::make_unique<SBLASTER>(section);
    section->RegisterShutdown(SBLASTER_Teardown, true);
}

void SBLASTER_Teardown(Section* /*section*/)
{
    sblaster_module.reset();
}
