// The host audio device through SDL 1.2's audio API: the one place where the
// sound code meets SDL. SDL calls MIXER_FillHostBuffer on its audio thread
// with its audio lock held; SDL_LockAudio takes the same lock.
#include <SDL.h>

#include "sound/host_audio.h"
#include "sound/mixer.h"

namespace {

class SdlAudioDriver final : public HostAudioDriver {
public:
    bool Open(const HostAudioFormat& wanted, HostAudioFormat& obtained, std::string& error) override
    {
        SDL_AudioSpec request {};
        request.freq = int(wanted.rate);
        request.format = AUDIO_S16LSB;
        request.channels = 2;
        request.samples = Uint16(wanted.block_size);
        request.callback = MIXER_FillHostBuffer;
        request.userdata = nullptr;
        SDL_AudioSpec given {};
        // SDL 1.2 starts its audio part without complaint when it finds no
        // usable driver (SDL_Init succeeds), and the reason it noted then may
        // have been overwritten since; SDL_OpenAudio would fail without a
        // reason of its own. Stopped here, SDL_OpenAudio starts it afresh
        // and states the reason again.
        char driver[32];
        if (SDL_WasInit(SDL_INIT_AUDIO) && !SDL_AudioDriverName(driver, sizeof(driver)))
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // SDL_OpenAudio starts the audio subsystem itself when nothing did.
        if (SDL_OpenAudio(&request, &given) < 0) {
            error = SDL_GetError();
            return false;
        }
        if (given.format != AUDIO_S16LSB || given.channels != 2) {
            // The callback writes signed 16-bit stereo only: let SDL convert
            // to what the device plays, at the rate and size asked for.
            SDL_CloseAudio();
            request.freq = int(wanted.rate);
            request.samples = Uint16(wanted.block_size);
            if (SDL_OpenAudio(&request, nullptr) < 0) {
                error = SDL_GetError();
                return false;
            }
            given.freq = int(wanted.rate);
            given.samples = Uint16(wanted.block_size);
        }
        obtained.rate = uint32_t(given.freq);
        obtained.block_size = given.samples;
        return true;
    }
    void Start() override { SDL_PauseAudio(0); }
    void Lock() override { SDL_LockAudio(); }
    void Unlock() override { SDL_UnlockAudio(); }
    void Close() override { SDL_CloseAudio(); }
};

} // namespace

HostAudioDriver& MIXER_SdlAudioDriver()
{
    static SdlAudioDriver driver;
    return driver;
}
