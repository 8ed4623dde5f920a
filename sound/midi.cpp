// MIDI output. Bytes arrive one at a time as they would on the wire and are
// cut into messages by their status byte (the MIDI 1.0 specification's
// message lengths, running status for every status with a length, real-time
// bytes F8h-FFh passed on at once wherever they fall). A SysEx is collected
// whole, up to 8190 data bytes, and ends at the next status byte of any kind.
//
// Delayed SysEx processing ("delaysysex" in "midiconfig") paces the stream
// after each SysEx for modules that cannot take the next one at once, as the
// first Roland MT-32 revision: it waits for the message to pass at the wire
// rate (3125 bytes a second, 31250 baud at 10 bits a byte) plus the time the
// module needs for the slow commands (a full reset, the patch and system
// areas) before it takes the next byte.
#include "sound/midi.h"

#include <array>
#include <memory>
#include <string>

#include "config/section.h"
#include "config/string_util.h"
#include "frontend/capture.h"
#include "frontend/console.h"
#include "machine/host_clock.h"

namespace {

constexpr size_t SYSEX_SIZE = 8192;
constexpr size_t SYSEX_MAX_DATA = SYSEX_SIZE - 2; // room for F0h and F7h

struct MidiOutState {
    uint64_t status = 0;
    uint64_t expected_length = 0;
    uint64_t position = 0;
    uint8_t message[8] = {};
    uint8_t realtime[8] = {}; // only byte 0 is ever written
    uint8_t sysex[SYSEX_SIZE] = {};
    uint64_t sysex_length = 0;
    uint64_t sysex_delay = 0; // ms owed after the last SysEx
    uint32_t sysex_time = 0;  // host ms of the last SysEx; 0: delays off
    bool available = false;
    MidiHandler* handler = nullptr;
};
MidiOutState midi;
MidiCaptureSink capture_sink = CAPTURE_WriteMidi;

constexpr std::array<uint8_t, 256> BuildLengths()
{
    std::array<uint8_t, 256> lengths {};
    for (int s = 0x80; s <= 0xBF; ++s)
        lengths[s] = 3;
    for (int s = 0xC0; s <= 0xDF; ++s)
        lengths[s] = 2;
    for (int s = 0xE0; s <= 0xEF; ++s)
        lengths[s] = 3;
    lengths[0xF1] = 2; // MTC quarter frame
    lengths[0xF2] = 3; // song position
    lengths[0xF3] = 2; // song select
    lengths[0xF6] = 1; // tune request
    for (int s = 0xF8; s <= 0xFF; ++s)
        lengths[s] = (s == 0xF9 || s == 0xFD || s == 0xFF) ? 0 : 1;
    return lengths;
}
constexpr std::array<uint8_t, 256> message_lengths = BuildLengths();

struct HandlerRegistry {
    MidiHandler none;
    MidiHandler* head = nullptr;
    HandlerRegistry()
    {
        head = &none;
        MidiHandler* alsa = MIDI_AlsaHandler();
        alsa->next = head;
        head = alsa;
    }
};
HandlerRegistry& Registry()
{
    static HandlerRegistry registry;
    return registry;
}

// The SysEx time doubles as the on switch of the pacing, so a host clock that
// reads 0 must not turn it off.
uint32_t TicksNotZero()
{
    const uint32_t now = HOST_Ticks();
    return now ? now : 1;
}

bool Capturing()
{
    return capture_active_flags.load(std::memory_order_relaxed) & CAPTURE_MIDI;
}

// Bytes past the end of the message count as 00h, so a short SysEx never
// picks up a byte of an earlier, longer one.
uint8_t SysExByte(size_t index)
{
    return index < midi.sysex_length ? midi.sysex[index] : 0;
}

uint64_t DelayAfterSysEx()
{
    if (SysExByte(5) == 0x7F)
        return 290; // all parameters reset
    if (SysExByte(5) == 0x10 && SysExByte(6) == 0x00 && SysExByte(7) == 0x04)
        return 145; // system area
    if (SysExByte(5) == 0x10 && SysExByte(6) == 0x00 && SysExByte(7) == 0x01)
        return 30;
    return uint64_t(float(midi.sysex_length) * 1.25f * 1000.0f / 3125.0f) + 2;
}

void EndSysEx()
{
    const uint64_t data_length = midi.sysex_length - 1; // before the F7h
    midi.sysex[midi.sysex_length++] = 0xF7;
    // Short messages to an MT-32 (Roland 41h, model 16h) are left out when
    // pacing: the first revision hangs on them.
    const bool skipped = midi.sysex_time != 0 && data_length >= 2 && data_length <= 7
        && SysExByte(1) == 0x41 && SysExByte(3) == 0x16;
    if (!skipped) {
        midi.handler->SendSysEx(midi.sysex, midi.sysex_length);
        if (midi.sysex_time != 0) {
            midi.sysex_delay = DelayAfterSysEx();
            midi.sysex_time = TicksNotZero();
        }
    }
    if (Capturing())
        capture_sink(true, uint32_t(midi.sysex_length - 1), midi.sysex + 1);
}

} // namespace

void MIDI_SetCaptureSink(MidiCaptureSink sink)
{
    capture_sink = sink ? sink : CAPTURE_WriteMidi;
}

uint32_t MIDI_MessageLength(uint8_t status)
{
    return message_lengths[status];
}

MidiHandler* MIDI_FirstHandler()
{
    return Registry().head;
}

void MIDI_AddHandler(MidiHandler* handler)
{
    HandlerRegistry& registry = Registry();
    handler->next = registry.head;
    registry.head = handler;
}

void MIDI_RemoveHandler(MidiHandler* handler)
{
    for (MidiHandler** link = &Registry().head; *link; link = &(*link)->next) {
        if (*link == handler) {
            *link = handler->next;
            handler->next = nullptr;
            return;
        }
    }
}

void MIDI_FeedByte(uint8_t value)
{
    if (!midi.handler)
        return;
    if (midi.sysex_time != 0) {
        const uint32_t passed = HOST_Ticks() - midi.sysex_time;
        if (passed < midi.sysex_delay)
            HOST_Sleep(uint32_t(midi.sysex_delay - passed));
    }
    if (value >= 0xF8) {
        midi.realtime[0] = value;
        midi.handler->SendShort(midi.realtime);
        return;
    }
    if (midi.status == 0xF0) {
        if (value < 0x80) {
            if (midi.sysex_length <= SYSEX_MAX_DATA)
                midi.sysex[midi.sysex_length++] = value;
            return;
        }
        EndSysEx();
    }
    if (value >= 0x80) {
        midi.status = value;
        midi.position = 0;
        midi.expected_length = message_lengths[value];
        if (value == 0xF0) {
            midi.sysex[0] = 0xF0;
            midi.sysex_length = 1;
        }
    }
    if (midi.expected_length == 0)
        return;
    midi.message[midi.position++] = value;
    if (midi.position >= midi.expected_length) {
        if (Capturing())
            capture_sink(false, uint32_t(midi.expected_length), midi.message);
        midi.handler->SendShort(midi.message);
        midi.position = 1; // running status keeps the status byte
    }
}

bool MIDI_HasDevice()
{
    return midi.available;
}

MidiHandler* MIDI_OpenHandler()
{
    return midi.available ? midi.handler : nullptr;
}

class MIDI final : public Module_base {
public:
    explicit MIDI(Section* section)
        : Module_base(section)
    {
        auto* properties = static_cast<Section_prop*>(section);
        const std::string device = properties->ReadString("mididevice");
        std::string conf = properties->ReadString("midiconfig");
        midi.sysex_delay = 0;
        midi.sysex_time = 0;
        const size_t delay_at = conf.find("delaysysex");
        if (delay_at != std::string::npos) {
            midi.sysex_time = TicksNotZero();
            conf.erase(delay_at);
            CONSOLE_PrintLine("MIDI: Using delayed SysEx processing");
        }
        midi.status = midi.expected_length = midi.position = 0;
        if (!UTIL_EqualsIgnoreCase(device, "default")) {
            MidiHandler* named = nullptr;
            for (MidiHandler* h = MIDI_FirstHandler(); h && !named; h = h->next)
                if (UTIL_EqualsIgnoreCase(device, h->Name()))
                    named = h;
            if (named && Use(named, conf))
                return;
            if (named)
                CONSOLE_PrintLine(
                    "MIDI: Can't open device:%s with config:%s.", device.c_str(), conf.c_str());
            else
                CONSOLE_PrintLine(
                    "MIDI: Can't find device:%s, finding default handler.", device.c_str());
        }
        for (MidiHandler* h = MIDI_FirstHandler(); h; h = h->next)
            if (Use(h, conf))
                return;
    }
    ~MIDI() override
    {
        if (midi.available && midi.handler)
            midi.handler->Close();
        midi.available = false;
        midi.handler = nullptr;
    }

private:
    static bool Use(MidiHandler* handler, const std::string& conf)
    {
        if (!handler->Open(conf.c_str()))
            return false;
        midi.handler = handler;
        midi.available = true;
        CONSOLE_PrintLine("MIDI: Opened device:%s", handler->Name());
        return true;
    }
};

namespace {
std::unique_ptr<MIDI> midi_module;
}

void MIDI_Startup(Section* section)
{
    midi_module.reset();
    midi_module = std::make_unique<MIDI>(section);
    section->RegisterShutdown(MIDI_Teardown, true);
}

void MIDI_Teardown(Section* /*section*/)
{
    midi_module.reset();
}
