// The CD-audio player of images and host drives: 16-bit stereo at 44100 Hz, 588 frames a
// raw sector (Red Book). The play range and the sample buffer are guarded by
// a mutex held while a play starts and while the handler fills the buffer.
#include "dos/cdrom/cdrom_player.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dos/cdrom/cdrom_image.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"

namespace {

constexpr const char* CHANNEL_NAME = "CDAUDIO";
constexpr uint32_t PLAYER_BUFFER_BYTES = 8192;
constexpr uint32_t BYTES_PER_FRAME = 4;
// The most frames one fill can serve: what is left of a sector (at most 2351
// bytes) and the frames asked for must fit the buffer together.
constexpr uint64_t PORTION_FRAMES = (PLAYER_BUFFER_BYTES - (CD_SECTOR_RAW - 1)) / BYTES_PER_FRAME;
static_assert(PORTION_FRAMES == 1460);

struct CdPlayer {
    CdAudioSource* source = nullptr;
    AudioChannel* channel = nullptr;
    std::mutex mutex;
    uint8_t buffer[PLAYER_BUFFER_BYTES] = {};
    uint32_t filled = 0; // bytes
    uint32_t current = 0;
    uint32_t target = 0;
    bool playing = false;
    bool paused = false;
    bool control_used = false;
    CdAudioControl control;
};
CdPlayer cdimage_player;
int cdimage_instance_count = 0;

void RemapChannels(uint8_t* bytes, uint64_t frames)
{
    const CdAudioControl& control = cdimage_player.control;
    for (uint64_t i = 0; i < frames; ++i) {
        int16_t in[2];
        std::memcpy(in, bytes + i * BYTES_PER_FRAME, sizeof(in));
        const int16_t out[2]
            = {int16_t(float(in[control.input[0] & 1]) * float(control.volume[0]) / 255.0f),
                int16_t(float(in[control.input[1] & 1]) * float(control.volume[1]) / 255.0f)};
        std::memcpy(bytes + i * BYTES_PER_FRAME, out, sizeof(out));
    }
}

// Serves at most PORTION_FRAMES frames.
void PlayPortion(uint64_t frames)
{
    CdPlayer& player = cdimage_player;
    const uint32_t needed = uint32_t(frames * BYTES_PER_FRAME);
    {
        std::lock_guard<std::mutex> lock(player.mutex);
        while (player.filled < needed) {
            if (player.source && player.current < player.target
                && player.source->FetchAudioSector(player.buffer + player.filled, player.current)) {
                player.filled += CD_SECTOR_RAW;
                ++player.current;
                continue;
            }
            std::memset(player.buffer + player.filled, 0, needed - player.filled);
            player.filled = needed;
            player.playing = false;
        }
    }
    if (player.control_used)
        RemapChannels(player.buffer, frames);
    // The buffer is 2-byte aligned within the player record.
    player.channel->FeedStereoS16(frames, reinterpret_cast<const int16_t*>(player.buffer));
    player.filled -= needed;
    std::memmove(player.buffer, player.buffer + needed, player.filled);
}

} // namespace

void CDIMAGE_AudioHandler(uint64_t frames)
{
    CdPlayer& player = cdimage_player;
    while (frames > 0) {
        if (!player.playing || player.paused) {
            player.channel->FillSilence();
            return;
        }
        const uint64_t portion = std::min(frames, PORTION_FRAMES);
        PlayPortion(portion);
        frames -= portion;
    }
}

void CDIMAGE_PlayerImageCreated()
{
    if (cdimage_instance_count++ > 0)
        return;
    // Made once and kept for later images; looked up, since a new mixer (a
    // machine built again) starts without channels.
    cdimage_player.channel = MIXER_LookupChannel(CHANNEL_NAME);
    if (!cdimage_player.channel)
        cdimage_player.channel = MIXER_CreateChannel(CDIMAGE_AudioHandler, 44100, CHANNEL_NAME);
    cdimage_player.channel->SetEnabled(true);
}

void CDIMAGE_PlayerImageDestroyed(CdAudioSource* source)
{
    CdPlayer& player = cdimage_player;
    if (player.source == source) {
        std::lock_guard<std::mutex> lock(player.mutex);
        player.source = nullptr;
        player.playing = player.paused = false;
        player.filled = 0;
    }
    if (--cdimage_instance_count == 0 && player.channel)
        player.channel->SetEnabled(false);
}

void CDIMAGE_PlayerStart(CdAudioSource* source, uint32_t start, uint32_t count, bool audible)
{
    CdPlayer& player = cdimage_player;
    std::lock_guard<std::mutex> lock(player.mutex);
    player.current = start;
    player.target = start + count;
    player.source = source;
    player.playing = audible;
    player.paused = false;
    player.filled = 0;
}

void CDIMAGE_PlayerPause(bool paused)
{
    cdimage_player.paused = paused;
}

void CDIMAGE_PlayerHalt()
{
    cdimage_player.playing = false;
    cdimage_player.paused = false;
}

void CDIMAGE_PlayerSetControl(CdAudioControl control)
{
    CdPlayer& player = cdimage_player;
    player.control = control;
    player.control_used = control.input[0] != 0 || control.input[1] != 1 || control.volume[0] < 254
        || control.volume[1] < 254;
}

CdPlayerState CDIMAGE_PlayerState()
{
    return {cdimage_player.playing, cdimage_player.paused, cdimage_player.current};
}

bool CDIMAGE_PlayerIsPlaying()
{
    return cdimage_player.playing && !cdimage_player.paused;
}
