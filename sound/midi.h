// sound/midi.h -- MIDI output: the byte stream of the emulated MIDI ports
// (the MPU-401, the Sound Blaster's MIDI commands) assembled into whole
// messages and handed to a host back end, with the optional pauses after a
// SysEx that slow external modules need and the raw MIDI capture.
#pragma once

#include <cstddef>
#include <cstdint>

class Program;
class Section;

// A host back end. The base class is itself the silent back end "none".
class MidiHandler {
public:
    MidiHandler() = default;
    virtual ~MidiHandler() = default;
    MidiHandler(const MidiHandler&) = delete;
    MidiHandler& operator=(const MidiHandler&) = delete;

    // True when the back end is ready; conf is "midiconfig" without its
    // "delaysysex" part.
    virtual bool Open(const char* /*conf*/) { return true; }
    virtual void Close() { }
    // A complete short message (status byte first; at least 4 bytes readable,
    // of which only the message's own count belongs to it).
    virtual void SendShort(const uint8_t* /*message*/) { }
    // A SysEx, F0h and F7h included.
    virtual void SendSysEx(const uint8_t* /*sysex*/, size_t /*length*/) { }
    // What "mididevice" selects it by.
    virtual const char* Name() { return "none"; }
    virtual void ListDevices(Program* /*program*/) { }

    MidiHandler* next = nullptr; // the handler list
};

// Head of the handler list. Built on first use, "none" first and then
// "alsa" in front of it, so the list reads "alsa", "none".
MidiHandler* MIDI_FirstHandler();
// Links a handler of the caller's own at the head of the list (so "default"
// tries it first) and unlinks it again. The caller keeps ownership.
void MIDI_AddHandler(MidiHandler* handler);
void MIDI_RemoveHandler(MidiHandler* handler);
// The ALSA sequencer back end (sound/midi_alsa.cpp).
MidiHandler* MIDI_AlsaHandler();

// Init function of the "midi" section and the shut-down it registers (both
// changeable while running).
void MIDI_Startup(Section* section);
void MIDI_Teardown(Section* section);

// A back end is open; the MPU-401 and the Sound Blaster feed bytes only then.
bool MIDI_HasDevice();
// The open back end; null when none is.
MidiHandler* MIDI_OpenHandler();
// One byte towards the MIDI port. May wait (on the host clock) for the pause
// owed after the last SysEx when delayed SysEx processing is on.
void MIDI_FeedByte(uint8_t value);

// Receiver of the messages for the raw MIDI capture: CAPTURE_WriteMidi unless
// a test puts its own in (null restores it).
using MidiCaptureSink = void (*)(bool sysex, uint32_t length, const uint8_t* bytes);
void MIDI_SetCaptureSink(MidiCaptureSink sink);

// Bytes of a complete message that starts with this status byte; 0 for data
// bytes and for statuses that start no short message. Real-time bytes count 1.
uint32_t MIDI_MessageLength(uint8_t status);
