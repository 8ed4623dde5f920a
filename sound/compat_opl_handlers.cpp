// The compatible FM engine's two Adlib::Handlers: register writes into the
// instance's record, and rendering in pieces of at most 1024 frames fed to
// the channel as signed 16-bit samples.
#include "sound/compat_opl_handlers.h"

#include <algorithm>

#include "sound/compat_opl.h"
#include "sound/mixer_channel.h"

namespace {

constexpr uint32_t PIECE_FRAMES = 1024;

} // namespace

namespace OPL2 {

uint32_t Handler::SelectRegister(uint32_t /*port*/, uint8_t value)
{
    return value;
}

void Handler::StoreRegister(uint32_t reg, uint8_t value)
{
    COMPATOPL_WriteRegister(compat_opl2, reg, value);
}

void Handler::Render(AudioChannel* channel, uint64_t frames)
{
    int16_t samples[PIECE_FRAMES];
    while (frames > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(frames, PIECE_FRAMES));
        COMPATOPL_Render(compat_opl2, n, samples);
        channel->FeedMonoS16(n, samples);
        frames -= n;
    }
}

void Handler::Setup(uint32_t rate)
{
    COMPATOPL_Setup(compat_opl2, rate);
}

} // namespace OPL2

namespace OPL3 {

// The second bank is reached through the odd address port (222h, 38Ah) in
// OPL3 mode; register 05h there is the mode register itself (YMF262 data
// sheet).
uint32_t Handler::SelectRegister(uint32_t port, uint8_t value)
{
    uint32_t index = value;
    if ((port & 3) != 0 && (value == 0x05 || COMPATOPL_Opl3Mode(compat_opl3)))
        index += 0x100;
    compat_opl3.selected_register = index;
    return index;
}

void Handler::StoreRegister(uint32_t reg, uint8_t value)
{
    COMPATOPL_WriteRegister(compat_opl3, reg, value);
}

void Handler::Render(AudioChannel* channel, uint64_t frames)
{
    int16_t samples[2 * PIECE_FRAMES];
    while (frames > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(frames, PIECE_FRAMES));
        COMPATOPL_Render(compat_opl3, n, samples);
        channel->FeedStereoS16(n, samples);
        frames -= n;
    }
}

void Handler::Setup(uint32_t rate)
{
    COMPATOPL_Setup(compat_opl3, rate);
}

} // namespace OPL3
