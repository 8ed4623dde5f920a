// The runner's MIDI back end "record" (--midi-record FILE): every message
// that reaches MIDI output, one a line in hex, so guest tests can compare
// what a program played with a known list. It exists only in the runner.
#include <cstdio>
#include <memory>

#include "sound/midi.h"
#include "tools/bare_machine/bare_machine.h"

namespace {

class MidiRecordFile final : public MidiHandler {
public:
    explicit MidiRecordFile(std::FILE* file)
        : m_file(file)
    {
    }
    ~MidiRecordFile() override { std::fclose(m_file); }
    void SendShort(const uint8_t* message) override
    {
        Write(message, MIDI_MessageLength(message[0]));
    }
    void SendSysEx(const uint8_t* sysex, size_t length) override { Write(sysex, length); }
    const char* Name() override { return "record"; }

private:
    void Write(const uint8_t* bytes, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            std::fprintf(m_file, i ? " %02X" : "%02X", bytes[i]);
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }
    std::FILE* m_file;
};

std::unique_ptr<MidiRecordFile> recorder;

} // namespace

bool BARE_RecordMidi(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    if (recorder)
        MIDI_RemoveHandler(recorder.get());
    recorder = std::make_unique<MidiRecordFile>(file);
    MIDI_AddHandler(recorder.get()); // at the head: "default" opens it
    return true;
}
