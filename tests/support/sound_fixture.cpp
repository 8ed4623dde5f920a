/*
 * Plays the host's part in audio tests and reads the mixer's results back. The fake driver logs
 * each attempt to open it and answers as the test has set it up, and Pull calls the mixer's
 * callback as a device would. The section builders supply the start-up settings, and RingValues
 * looks into the ring without moving its read position.
 */
#include "support/sound_fixture.h"

#include "sound/mixer.h"

bool FakeAudioDriver::Open(
    const HostAudioFormat& wanted, HostAudioFormat& obtained, std::string& error)
{
    asked = wanted;
    ++opens;
    if (fail) {
        error = failure;
        return false;
    }
    // The rate alone decides: while it is 0, the other fields of give are ignored too.
    obtained = give.rate ? give : wanted;
    return true;
}

std::vector<int16_t> FakeAudioDriver::Pull(uint32_t frames, int16_t fill)
{
    std::vector<int16_t> buffer(size_t(frames) * 2, fill);
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    // A frame is two 16-bit samples: 512 frames make 1024 samples and 2048 bytes.
    MIXER_FillHostBuffer(nullptr, reinterpret_cast<uint8_t*>(buffer.data()), int(frames * 4));
    return buffer;
}

std::unique_ptr<Section_prop> MixerSection(bool nosound, int rate, int blocksize, int prebuffer)
{
    auto section = std::make_unique<Section_prop>("mixer");
    section->DefineBool("nosound", CHANGE_ONLY_AT_START, nosound);
    section->DefineInt("rate", CHANGE_ONLY_AT_START, rate);
    section->DefineInt("blocksize", CHANGE_ONLY_AT_START, blocksize);
    section->DefineInt("prebuffer", CHANGE_ONLY_AT_START, prebuffer);
    return section;
}

std::unique_ptr<Section_prop> SpeakerSection(bool pcspeaker, int pcrate)
{
    auto section = std::make_unique<Section_prop>("speaker");
    section->DefineBool("pcspeaker", CHANGE_WHEN_IDLE, pcspeaker);
    section->DefineInt("pcrate", CHANGE_WHEN_IDLE, pcrate);
    return section;
}

std::vector<RingValue> RingValues(uint64_t offset, uint64_t count)
{
    std::vector<RingValue> values;
    for (uint64_t i = 0; i < count; ++i) {
        // The mask wraps the index, so a span may run over the end of the ring.
        const MixerFrame& frame
            = mixer_state.ring[(mixer_state.read_pos + offset + i) & MIXER_RING_MASK];
        values.push_back({frame.left / MIXER_UNITY_VOLUME, frame.right / MIXER_UNITY_VOLUME});
    }
    return values;
}
