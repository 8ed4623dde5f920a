// The ALSA sequencer back end: "midiconfig" as a port name, short messages
// as sequencer events (checked field by field and decoded back to the same
// bytes), and, where this host has a sequencer, a client of the test's own
// that receives what the back end sends.
#include "sound/midi_alsa.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/midi.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Encoder {
    Encoder() { snd_midi_event_new(16, &handle); }
    ~Encoder() { snd_midi_event_free(handle); }
    snd_midi_event_t* handle = nullptr;
};

void QuietAlsa(const char*, int, const char*, int, const char*, ...) { }

} // namespace

TEST(MidiAlsa, ParseTarget)
{
    struct Row {
        const char* conf;
        bool accepted;
        AlsaMidiTarget::Kind kind;
        int client, port, entry;
    };
    const Row rows[] = {
        {"128:0", true, AlsaMidiTarget::CLIENT_PORT, 128, 0, 0},
        {" 20:1 ", true, AlsaMidiTarget::CLIENT_PORT, 20, 1, 0},
        {"2", true, AlsaMidiTarget::LIST_ENTRY, 0, 0, 2},
        {"2 ", true, AlsaMidiTarget::LIST_ENTRY, 0, 0, 2}, // left of "delaysysex"
        {"", true, AlsaMidiTarget::DEFAULT_PORT, 0, 0, 0},
        {"/dev/midi1", false, AlsaMidiTarget::DEFAULT_PORT, 0, 0, 0},
        {"../x", false, AlsaMidiTarget::DEFAULT_PORT, 0, 0, 0},
        {"128:", false, AlsaMidiTarget::DEFAULT_PORT, 0, 0, 0},
        {"-1", false, AlsaMidiTarget::DEFAULT_PORT, 0, 0, 0},
        {"99999999999", false, AlsaMidiTarget::DEFAULT_PORT, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.conf);
        AlsaMidiTarget target;
        ASSERT_EQ(MIDI_AlsaParseTarget(row.conf, target), row.accepted);
        if (!row.accepted)
            continue;
        EXPECT_EQ(target.kind, row.kind);
        EXPECT_EQ(target.client, row.client);
        EXPECT_EQ(target.port, row.port);
        EXPECT_EQ(target.entry, row.entry);
    }
}

// Each message sits in an 8-byte buffer behind which stale bytes of a
// longer message remain; only the message's own bytes may be encoded.
TEST(MidiAlsa, EncodeShortMessages)
{
    struct Row {
        Bytes message;
        snd_seq_event_type_t type;
        int channel;
        int data; // note, program or value, as the type has it
    };
    const Row rows[] = {
        {{0x90, 0x3C, 0x7F}, SND_SEQ_EVENT_NOTEON, 0, 0x3C},
        {{0x90, 0x3C, 0x00}, SND_SEQ_EVENT_NOTEON, 0, 0x3C}, // velocity 0 stays a note on
        {{0x83, 0x40, 0x10}, SND_SEQ_EVENT_NOTEOFF, 3, 0x40},
        {{0xC0, 0x05}, SND_SEQ_EVENT_PGMCHANGE, 0, 5},
        {{0xC9, 0x06}, SND_SEQ_EVENT_PGMCHANGE, 9, 6},
        {{0xBF, 0x7B, 0x00}, SND_SEQ_EVENT_CONTROLLER, 15, 0},
        {{0xD2, 0x33}, SND_SEQ_EVENT_CHANPRESS, 2, 0x33},
        {{0xF8}, SND_SEQ_EVENT_CLOCK, -1, 0},
        {{0xFC}, SND_SEQ_EVENT_STOP, -1, 0},
        {{0xF3, 0x04}, SND_SEQ_EVENT_SONGSEL, -1, 4},
        {{0xF6}, SND_SEQ_EVENT_TUNE_REQUEST, -1, 0},
    };
    Encoder encoder;
    snd_midi_event_t* decoder = nullptr;
    ASSERT_GE(snd_midi_event_new(16, &decoder), 0);
    snd_midi_event_no_status(decoder, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.message[0]));
        uint8_t buffer[8] = {0, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
        std::copy(row.message.begin(), row.message.end(), buffer);
        snd_seq_event_t event;
        ASSERT_TRUE(MIDI_AlsaEncodeShort(encoder.handle, buffer, event));
        EXPECT_EQ(event.type, row.type);
        if (row.type == SND_SEQ_EVENT_NOTEON || row.type == SND_SEQ_EVENT_NOTEOFF) {
            EXPECT_EQ(event.data.note.channel, row.channel);
            EXPECT_EQ(event.data.note.note, row.data);
            EXPECT_EQ(event.data.note.velocity, row.message[2]);
        } else if (row.channel >= 0) {
            EXPECT_EQ(event.data.control.channel, row.channel);
            EXPECT_EQ(event.data.control.value, row.data);
        } else if (row.type == SND_SEQ_EVENT_SONGSEL) {
            EXPECT_EQ(event.data.control.value, row.data);
        }
        uint8_t decoded[8] = {};
        snd_midi_event_reset_decode(decoder);
        const long length = snd_midi_event_decode(decoder, decoded, sizeof(decoded), &event);
        EXPECT_EQ(Bytes(decoded, decoded + std::max(length, 0L)), row.message);
    }
    snd_midi_event_free(decoder);
}

// A sequencer client of the test's own with a writable port: "midiconfig"
// names it, and every event the back end sends arrives there.
TEST(MidiAlsa, EventsReachAClient)
{
    snd_lib_error_set_handler(QuietAlsa);
    snd_seq_t* seq = nullptr;
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0);
    if (opened < 0)
        GTEST_SKIP() << "no ALSA sequencer on this host: " << snd_strerror(opened);
    const int port = snd_seq_create_simple_port(seq, "test in",
        SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    MidiHandler* alsa = MIDI_AlsaHandler();
    const std::string conf = std::to_string(snd_seq_client_id(seq)) + ":" + std::to_string(port);
    ASSERT_TRUE(alsa->Open(conf.c_str()));
    const uint8_t note[8] = {0x90, 0x3C, 0x7F};
    const uint8_t program[8] = {0xC1, 0x05};
    const uint8_t sysex[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7};
    alsa->SendShort(note);
    alsa->SendShort(program);
    alsa->SendSysEx(sysex, sizeof(sysex));
    alsa->Close();
    std::vector<int> types;
    Bytes sysex_back;
    snd_seq_event_t* event = nullptr;
    while (types.size() < 3 && snd_seq_event_input(seq, &event) >= 0) {
        if (event->type == SND_SEQ_EVENT_PORT_SUBSCRIBED
            || event->type == SND_SEQ_EVENT_PORT_UNSUBSCRIBED)
            continue;
        types.push_back(event->type);
        if (event->type == SND_SEQ_EVENT_SYSEX) {
            const auto* bytes = static_cast<const uint8_t*>(event->data.ext.ptr);
            sysex_back.assign(bytes, bytes + event->data.ext.len);
        }
    }
    snd_seq_close(seq);
    EXPECT_EQ(types,
        (std::vector<int> {SND_SEQ_EVENT_NOTEON, SND_SEQ_EVENT_PGMCHANGE, SND_SEQ_EVENT_SYSEX}));
    EXPECT_EQ(sysex_back, Bytes(sysex, sysex + sizeof(sysex)));
}
