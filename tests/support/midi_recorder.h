// tests/support/midi_recorder.h -- a MIDI back end that keeps what it is
// sent, linked at the head of the handler list while it lives (so that
// "default" opens it), and the "midi" section the MIDI modules read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/section.h"
#include "sound/midi.h"

class MidiRecorder final : public MidiHandler {
public:
    MidiRecorder() { MIDI_AddHandler(this); }
    ~MidiRecorder() override { MIDI_RemoveHandler(this); }

    bool Open(const char* conf) override
    {
        opened_with.push_back(conf);
        return accept_open;
    }
    void Close() override { ++closes; }
    // Only the message's own bytes: whatever the buffer holds behind them is
    // not part of it.
    void SendShort(const uint8_t* message) override
    {
        messages.emplace_back(message, message + MIDI_MessageLength(message[0]));
    }
    void SendSysEx(const uint8_t* sysex, size_t length) override
    {
        messages.emplace_back(sysex, sysex + length);
    }
    const char* Name() override { return "recorder"; }

    // Every message's bytes in one list.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes;
        for (const auto& message : messages)
            bytes.insert(bytes.end(), message.begin(), message.end());
        return bytes;
    }

    bool accept_open = true;
    int closes = 0;
    std::vector<std::string> opened_with;
    std::vector<std::vector<uint8_t>> messages;
};

std::unique_ptr<Section_prop> MidiSection(
    const std::string& device, const std::string& config, const std::string& mpu401);
