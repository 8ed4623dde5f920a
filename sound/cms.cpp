// The CMS / Game Blaster card: chip 0 at base+0 (data) and base+1 (address),
// chip 1 at base+2 and base+3, both mixed into one stereo channel that sleeps
// after ten seconds without a write. The Game Blaster's detection, as its
// drivers do it: a byte written to base+6 or base+7 reads back at base+Ah and
// base+Bh, and base+4 reads 7Fh.
#include "sound/cms.h"

#include <algorithm>
#include <memory>

#include "config/section.h"
#include "config/string_util.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"

uint64_t cms_last_write_tick = 0;
uint8_t cms_detect_latch = 0xff;

namespace {

constexpr uint64_t IDLE_TICKS = 10000;
// "oplrate" comes from a list; a rate this low would make the counters wind
// up many times per sample.
constexpr double LOWEST_RATE = 1000.0;

AudioChannel* cms_channel = nullptr;
uint32_t cms_base = 0;
int16_t cms_buffers[2][2][CMS_BUFFER_FRAMES]; // chip, side

void RenderPiece(uint64_t frames)
{
    for (int c = 0; c < 2; ++c)
        CMS_RenderChip(cms_chips[c], frames, cms_buffers[c][0], cms_buffers[c][1]);
    int16_t* out = mixer_temp_buffer.samples16;
    for (uint64_t i = 0; i < frames; ++i) {
        for (int side = 0; side < 2; ++side) {
            const int32_t sum = cms_buffers[0][side][i] + cms_buffers[1][side][i];
            out[2 * i + side] = int16_t(std::clamp(sum, -32768, 32767));
        }
    }
    cms_channel->FeedStereoS16(frames, out);
}

} // namespace

class CMS final : public Module_base {
public:
    explicit CMS(Section* section)
        : Module_base(section)
    {
        auto* properties = static_cast<Section_prop*>(section);
        cms_sample_rate = std::max(double(properties->ReadInt("oplrate")), LOWEST_RATE);
        cms_base = properties->ReadHex("sbbase");
        m_write.Attach(cms_base, CMS_WritePort, IO_WIDTH_BYTE, 4);
        if (UTIL_EqualsIgnoreCase(properties->ReadString("sbtype"), "gb")) {
            m_detect_write.Attach(cms_base + 4, CMS_WriteDetectPort, IO_WIDTH_BYTE, 12);
            m_detect_read.Attach(cms_base, CMS_ReadDetectPort, IO_WIDTH_BYTE, 16);
        }
        cms_channel = m_channel.Attach(CMS_RenderChannel, uint64_t(cms_sample_rate), "CMS");
        cms_last_write_tick = pic_elapsed_ticks;
        cms_chips[0] = cms_chips[1] = CmsChip {};
    }
    ~CMS() override { cms_channel = nullptr; }

private:
    IO_writeHandler m_write;
    IO_writeHandler m_detect_write;
    IO_readHandler m_detect_read;
    AudioChannelOwner m_channel;
};

namespace {
std::unique_ptr<CMS> cms_module;
}

void CMS_Startup(Section* section)
{
    cms_module.reset();
    cms_module = std::make_unique<CMS>(section);
}

void CMS_Teardown(Section* /*section*/)
{
    cms_module.reset();
}

void CMS_WritePort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    if (cms_channel && !cms_channel->enabled)
        cms_channel->SetEnabled(true);
    cms_last_write_tick = pic_elapsed_ticks;
    CmsChip& chip = cms_chips[(port - cms_base) >> 1 & 1];
    if ((port - cms_base) & 1)
        CMS_WriteAddress(chip, uint8_t(value));
    else
        CMS_WriteData(chip, uint8_t(value));
}

void CMS_WriteDetectPort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    const uint32_t offset = port - cms_base;
    if (offset == 6 || offset == 7)
        cms_detect_latch = uint8_t(value);
}

uint64_t CMS_ReadDetectPort(uint32_t port, uint32_t /*width*/)
{
    switch (port - cms_base) {
    case 0x4:
        return 0x7f;
    case 0xa:
    case 0xb:
        return cms_detect_latch;
    default:
        return 0xff;
    }
}

void CMS_RenderChannel(uint64_t frames)
{
    if (!cms_channel)
        return;
    while (frames > 0) {
        const uint64_t piece = std::min<uint64_t>(frames, CMS_BUFFER_FRAMES);
        RenderPiece(piece);
        frames -= piece;
    }
    if (cms_last_write_tick + IDLE_TICKS < pic_elapsed_ticks)
        cms_channel->SetEnabled(false);
}
