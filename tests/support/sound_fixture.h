// tests/support/sound_fixture.h -- the mixer on a host audio device of the
// test's own: a fake driver that records how it is opened and locked and lets
// the test play the host's part (pull a buffer through the callback, from any
// thread), and the configuration sections the sound modules read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/section.h"
#include "sound/host_audio.h"

class FakeAudioDriver final : public HostAudioDriver {
public:
    bool Open(
        const HostAudioFormat& wanted, HostAudioFormat& obtained, std::string& error) override;
    void Start() override { started = true; }
    void Lock() override
    {
        m_mutex.lock();
        ++locks;
    }
    void Unlock() override { m_mutex.unlock(); }
    void Close() override
    {
        started = false;
        ++closes;
    }

    // The host's pull, as SDL 1.2 does it: a buffer filled with the host's
    // silence (here `fill`, so that untouched samples show), then the
    // callback with the lock held. Gives the buffer's samples.
    std::vector<int16_t> Pull(uint32_t frames, int16_t fill = 0);

    // What Open does: fail with this reason, or give these values (0: as asked).
    bool fail = false;
    std::string failure = "No available audio device";
    HostAudioFormat give {};

    HostAudioFormat asked {};
    int opens = 0;
    int closes = 0;
    bool started = false;
    std::atomic<int> locks {0}; // Lock calls, from any thread but the pulls

private:
    std::recursive_mutex m_mutex;
};

// Installs the fake as the host audio driver for a test's life.
class FakeAudioInstalled {
public:
    FakeAudioInstalled() { MIXER_SetHostAudioDriver(&driver); }
    ~FakeAudioInstalled() { MIXER_SetHostAudioDriver(nullptr); }
    FakeAudioDriver driver;
};

// A "mixer" section with the four keys the mixer reads.
std::unique_ptr<Section_prop> MixerSection(
    bool nosound, int rate = 44100, int blocksize = 1024, int prebuffer = 20);
// A "speaker" section with "pcspeaker" and "pcrate".
std::unique_ptr<Section_prop> SpeakerSection(bool pcspeaker = true, int pcrate = 44100);

// A channel's frame in the ring as values on the 16-bit scale at unity
// volume (sum / 8192, exact for the values tests feed).
struct RingValue {
    int32_t left;
    int32_t right;
    bool operator==(const RingValue& other) const = default;
};
// count ring frames from the mixer's read_pos + offset.
std::vector<RingValue> RingValues(uint64_t offset, uint64_t count);
