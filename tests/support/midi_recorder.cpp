/*
 * Builds a new "midi" section, defines its three string settings with the given values, and passes
 * ownership to the caller.
 */
#include "support/midi_recorder.h"

std::unique_ptr<Section_prop> MidiSection(
    const std::string& device, const std::string& config, const std::string& mpu401)
{
    auto section = std::make_unique<Section_prop>("midi");
    section->DefineString("mpu401", CHANGE_WHEN_IDLE, mpu401);
    section->DefineString("mididevice", CHANGE_WHEN_IDLE, device);
    section->DefineString("midiconfig", CHANGE_WHEN_IDLE, config);
    return section;
}
