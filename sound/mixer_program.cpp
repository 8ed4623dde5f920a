// MIXER.COM: sets the master volume and each channel's volume from the DOS
// command line, lists them, and lists the host's MIDI output devices.
//
// A volume is a percentage ("50"), or with a leading D decibels ("D-6"); a
// colon separates the left from the right side ("80:60", ":30" for the right
// side alone). Values are held to 0..1000 % (+20 dB): a larger one would push
// the effective volume past what the mixer's integer volumes can carry.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "shell/programs/program.h"
#include "sound/midi.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"

namespace {

constexpr float VOLUME_LIMIT = 10.0f;

float ClampVolume(float value)
{
    // NaN ("nan" is a number to strtod) counts as unity, like a negative
    // percentage.
    if (std::isnan(value))
        return 1.0f;
    return std::fmin(std::fmax(value, 0.0f), VOLUME_LIMIT);
}

// One number of a volume text as a linear factor.
float VolumeOf(double number, bool decibels)
{
    if (decibels)
        return ClampVolume(float(std::pow(10.0, double(float(number) / 20.0f))));
    const float value = float(number) / 100.0f;
    return ClampVolume(value < 0.0f ? 1.0f : value);
}

// Parses a volume text into the pair; a side without a number keeps its
// value, and without a colon the right side follows the left.
void ParseVolume(const std::string& text, float volume[2])
{
    const char* at = text.c_str();
    bool decibels = false;
    if (std::toupper(static_cast<unsigned char>(*at)) == 'D') {
        decibels = true;
        ++at;
    }
    bool right = false;
    while (*at) {
        if (*at == ':') {
            right = true;
            ++at;
            continue;
        }
        char* end = nullptr;
        const double number = std::strtod(at, &end);
        if (end == at) {
            ++at;
            continue;
        }
        volume[right ? 1 : 0] = VolumeOf(number, decibels);
        at = end;
    }
    if (!right)
        volume[1] = volume[0];
}

float Decibels(float volume)
{
    return 20.0f * std::log(volume) / 2.3025851f;
}

class MIXER final : public Program {
public:
    void Run() override
    {
        if (m_command_line->HasSwitch("/LISTMIDI")) {
            if (MidiHandler* handler = MIDI_OpenHandler())
                handler->ListDevices(this);
            return;
        }
        std::string text;
        if (m_command_line->GetStringAfter("MASTER", text))
            ParseVolume(text, mixer_state.master_volume);
        for (AudioChannel* channel = mixer_state.channels; channel; channel = channel->next) {
            if (!m_command_line->GetStringAfter(channel->name, text))
                continue;
            float volume[2] = {channel->volume_left, channel->volume_right};
            ParseVolume(text, volume);
            channel->volume_left = volume[0];
            channel->volume_right = volume[1];
        }
        for (AudioChannel* channel = mixer_state.channels; channel; channel = channel->next)
            channel->ApplyVolume();
        if (m_command_line->HasSwitch("/NOSHOW"))
            return;

        Print("Channel  Main    Main(dB)\n");
        ShowLine("MASTER", mixer_state.master_volume[0], mixer_state.master_volume[1]);
        for (AudioChannel* channel = mixer_state.channels; channel; channel = channel->next)
            ShowLine(channel->name, channel->volume_left, channel->volume_right);
    }

private:
    void ShowLine(const char* name, float left, float right)
    {
        Print("%-8s %3.0f:%-3.0f  %+3.2f:%-+3.2f \n", name, double(left * 100.0f),
            double(right * 100.0f), double(Decibels(left)), double(Decibels(right)));
    }
};

} // namespace

void MIXER_MakeProgram(Program** out)
{
    *out = new MIXER;
}
