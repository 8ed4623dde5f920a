// sound/host_audio.h -- the host audio device behind the mixer, and its lock.
//
// The device pulls signed 16-bit stereo through MIXER_FillHostBuffer on an
// audio thread of its own, holding its lock meanwhile. The emulation thread
// takes the same lock only through MIXER_LockAudio / MixerAudioLock, which
// count how deeply it is held: guest code, nested run loops and waits for the
// host must never run while the count is above 0. Without an open device
// (no-sound mode) nothing is locked; the count still moves.
//
// The device is SDL's audio device unless a test installs a driver of its own.
#pragma once

#include <cstdint>
#include <string>

struct HostAudioFormat {
    uint32_t rate = 0;       // frames per second
    uint32_t block_size = 0; // frames per host buffer
};

class HostAudioDriver {
public:
    virtual ~HostAudioDriver() = default;
    // Opens the device for signed 16-bit little-endian stereo with
    // MIXER_FillHostBuffer as its callback, paused. On success obtained holds
    // what the device gave; on failure error holds the host's reason.
    virtual bool Open(const HostAudioFormat& wanted, HostAudioFormat& obtained, std::string& error)
        = 0;
    // Playback starts: the callback runs from now on.
    virtual void Start() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Stops the callback and closes the device.
    virtual void Close() = 0;
};

// The driver in use: SDL's unless another was installed.
HostAudioDriver& MIXER_HostAudioDriver();
// Installs a driver; nullptr puts SDL's back. The caller keeps ownership and
// keeps it alive while it is installed; a device open on the old driver is
// closed first.
void MIXER_SetHostAudioDriver(HostAudioDriver* driver);
HostAudioDriver& MIXER_SdlAudioDriver();

// Opens the device through the driver in use (closing one already open).
bool MIXER_OpenHostAudio(
    const HostAudioFormat& wanted, HostAudioFormat& obtained, std::string& error);
void MIXER_StartHostAudio();
// Closes the device when it is open; afterwards nothing is locked any more.
void MIXER_CloseHostAudio();
bool MIXER_HostAudioOpen();

// The host audio lock, as the emulation thread takes it. Recursive.
void MIXER_LockAudio();
void MIXER_UnlockAudio();
// How deeply the emulation thread holds the lock now.
int MIXER_AudioLockDepth();

class MixerAudioLock {
public:
    MixerAudioLock() { MIXER_LockAudio(); }
    ~MixerAudioLock() { MIXER_UnlockAudio(); }
    MixerAudioLock(const MixerAudioLock&) = delete;
    MixerAudioLock& operator=(const MixerAudioLock&) = delete;
};
