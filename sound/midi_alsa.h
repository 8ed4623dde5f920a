// sound/midi_alsa.h -- the pieces of the ALSA sequencer back end "alsa" that
// can be checked without a sequencer: how "midiconfig" names the port to
// connect to, and how one short message becomes one sequencer event.
#pragma once

#include <alsa/asoundlib.h>
#include <cstdint>
#include <string>

// Where the output port is connected.
struct AlsaMidiTarget {
    enum Kind { DEFAULT_PORT, CLIENT_PORT, LIST_ENTRY } kind = DEFAULT_PORT;
    int client = 0; // CLIENT_PORT
    int port = 0;   // CLIENT_PORT
    int entry = 0;  // LIST_ENTRY: position in the ListDevices list, from 0
};

// "C:P" (decimal client and port), "N" (a list position) or blank (the first
// port that takes writes outside the System and Midi Through clients). Any
// other text, file paths included, is refused (false).
bool MIDI_AlsaParseTarget(const std::string& conf, AlsaMidiTarget& target);

// Encodes the message's own bytes (MIDI_MessageLength of its status, never
// more) into event, with the encoder reset first. False when the bytes do not
// make a complete event.
bool MIDI_AlsaEncodeShort(
    snd_midi_event_t* encoder, const uint8_t* message, snd_seq_event_t& event);
