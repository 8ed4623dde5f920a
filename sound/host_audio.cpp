// The host audio device in use and the emulation thread's side of its lock.
#include "sound/host_audio.h"

#include <cassert>

namespace {
HostAudioDriver* installed_driver = nullptr;
HostAudioDriver* open_driver = nullptr; // the driver whose device is open
int lock_depth = 0;
int driver_lock_depth = 0; // how many of those levels hold the device's lock
} // namespace

HostAudioDriver& MIXER_HostAudioDriver()
{
    return installed_driver ? *installed_driver : MIXER_SdlAudioDriver();
}

void MIXER_SetHostAudioDriver(HostAudioDriver* driver)
{
    MIXER_CloseHostAudio();
    installed_driver = driver;
}

bool MIXER_OpenHostAudio(
    const HostAudioFormat& wanted, HostAudioFormat& obtained, std::string& error)
{
    MIXER_CloseHostAudio();
    HostAudioDriver& driver = MIXER_HostAudioDriver();
    if (!driver.Open(wanted, obtained, error))
        return false;
    open_driver = &driver;
    return true;
}

void MIXER_StartHostAudio()
{
    if (open_driver)
        open_driver->Start();
}

void MIXER_CloseHostAudio()
{
    if (!open_driver)
        return;
    // The host's close waits for its audio thread, which waits for the lock.
    assert(driver_lock_depth == 0);
    HostAudioDriver* driver = open_driver;
    open_driver = nullptr;
    driver->Close();
}

bool MIXER_HostAudioOpen()
{
    return open_driver != nullptr;
}

void MIXER_LockAudio()
{
    ++lock_depth;
    if (open_driver) {
        open_driver->Lock();
        ++driver_lock_depth;
    }
}

void MIXER_UnlockAudio()
{
    assert(lock_depth > 0);
    --lock_depth;
    if (driver_lock_depth > lock_depth) {
        --driver_lock_depth;
        open_driver->Unlock();
    }
}

int MIXER_AudioLockDepth()
{
    return lock_depth;
}
