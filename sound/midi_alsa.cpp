// The MIDI back end "alsa": one output client with one port on the ALSA
// sequencer, connected to a synthesizer client (fluidsynth, timidity, a USB
// keyboard's port) or left for aconnect. Short messages go through ALSA's
// MIDI byte encoder, a SysEx as one variable-length event; every event is
// sent directly, unqueued, so it sounds when the guest sends it.
#include "sound/midi_alsa.h"

#include <cctype>
#include <cstdarg>
#include <string>

#include "frontend/console.h"
#include "shell/programs/program.h"
#include "sound/midi.h"

namespace {

// ALSA writes its own diagnostics to stderr; what matters reaches the log
// through our own lines.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) { }

bool AllDigits(const std::string& text)
{
    // Nine digits at most keep the value, up to 999999999, within the int that std::stoi returns,
    // so the conversions in MIDI_AlsaParseTarget cannot throw. A sign or an inner blank fails the
    // digit test.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A port that a client of ours can write to and subscribe to.
bool Writable(snd_seq_port_info_t* port)
{
    // Both bits must be set, hence the comparison with the whole mask: a port that takes writes
    // but no subscriptions could not be connected to.
    const unsigned caps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    return (snd_seq_port_info_get_capability(port) & caps) == caps;
}

class MidiHandler_alsa final : public MidiHandler {
public:
    bool Open(const char* conf) override;
    void Close() override;
    void SendShort(const uint8_t* message) override;
    void SendSysEx(const uint8_t* sysex, size_t length) override;
    const char* Name() override { return "alsa"; }
    void ListDevices(Program* program) override;

private:
    // Calls visit(number, client, port, client name, port name) for every
    // writable port of other clients, in the sequencer's order; stops when
    // visit returns true.
    template <typename Visit> void WalkPorts(Visit visit);
    void Send(snd_seq_event_t& event);

    // Non-null exactly while the back end is open; Open, the send methods and ListDevices test it
    // first.
    snd_seq_t* m_seq = nullptr;
    snd_midi_event_t* m_encoder = nullptr;
    int m_port = -1;
};

// Needs an open m_seq. The names handed to visit live in the two info records, which the next
// query overwrites, so a visitor that wants to keep them must copy them.
template <typename Visit> void MidiHandler_alsa::WalkPorts(Visit visit)
{
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const int self = snd_seq_client_id(m_seq);
    int number = 0;
    // The queries look for the next id above the one in the record, so -1 makes the search start
    // at client 0; the port search below is primed the same way for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(m_seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == self)
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(m_seq, port) >= 0) {
            if (!Writable(port))
                continue;
            // The number rises only for ports that passed the filters. Open and ListDevices both
            // count through here, so a number the user reads in the list picks the same port as
            // long as the sequencer's ports have not changed.
            if (visit(number++, id, snd_seq_port_info_get_port(port),
                    snd_seq_client_info_get_name(client), snd_seq_port_info_get_name(port)))
                return;
        }
    }
}

bool MidiHandler_alsa::Open(const char* conf)
{
    if (m_seq)
        return false;
    AlsaMidiTarget target;
    // Parsed before the sequencer is touched, so a refused text leaves nothing to release.
    if (!MIDI_AlsaParseTarget(conf ? conf : "", target)) {
        CONSOLE_PrintLine(
            "MIDI: ALSA: \"%s\" names no sequencer port (use C:P or a number)", conf ? conf : "");
        return false;
    }
    // Set ahead of snd_seq_open, whose failure would otherwise already print to stderr; the
    // handler holds for the whole process.
    snd_lib_error_set_handler(SilentAlsaError);
    const int opened = snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
    if (opened < 0) {
        CONSOLE_PrintLine("MIDI: ALSA: can't open the sequencer: %s", snd_strerror(opened));
        m_seq = nullptr;
        return false;
    }
    snd_seq_set_client_name(m_seq, "Quarvo");
    // The read capabilities let other clients subscribe to this port, which aconnect relies on
    // when Open makes no connection itself.
    m_port = snd_seq_create_simple_port(m_seq, "Quarvo MIDI out",
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (m_port < 0 || snd_midi_event_new(16, &m_encoder) < 0) {
        CONSOLE_PrintLine("MIDI: ALSA: can't create the output port: %s", snd_strerror(m_port));
        Close();
        return false;
    }
    snd_midi_event_no_status(m_encoder, 1); // every event carries its status
    int client = -1;
    int port = -1;
    if (target.kind == AlsaMidiTarget::CLIENT_PORT) {
        client = target.client;
        port = target.port;
    } else {
        // Stops at the first match and leaves client at -1 when there is none. With entry 2, the
        // ports numbered 0 and 1 are passed over and the third writable one is taken.
        WalkPorts([&](int number, int c, int p, const char*, const char*) {
            const bool wanted = target.kind == AlsaMidiTarget::LIST_ENTRY
                ? number == target.entry
                : c != SND_SEQ_CLIENT_SYSTEM && c != 14; // 14: Midi Through
            if (wanted) {
                client = c;
                port = p;
            }
            return wanted;
        });
        // Only an explicitly requested list entry has to exist; a default search that finds
        // nothing goes on with an unconnected port.
        if (target.kind == AlsaMidiTarget::LIST_ENTRY && client < 0) {
            CONSOLE_PrintLine("MIDI: ALSA: no port number %d", target.entry);
            Close();
            return false;
        }
    }
    if (client >= 0) {
        const int connected = snd_seq_connect_to(m_seq, m_port, client, port);
        if (connected < 0) {
            CONSOLE_PrintLine(
                "MIDI: ALSA: can't connect to %d:%d: %s", client, port, snd_strerror(connected));
            Close();
            return false;
        }
        CONSOLE_PrintLine("MIDI: ALSA: connected to %d:%d", client, port);
    } else {
        CONSOLE_PrintLine("MIDI: ALSA: output port %d:%d is not connected (use aconnect)",
            snd_seq_client_id(m_seq), m_port);
    }
    return true;
}

// Also cleans up after an Open that failed halfway, so each handle is tested on its own. Clearing
// m_seq is what allows a later Open.
void MidiHandler_alsa::Close()
{
    if (m_encoder)
        snd_midi_event_free(m_encoder);
    m_encoder = nullptr;
    if (m_seq)
        snd_seq_close(m_seq);
    m_seq = nullptr;
    m_port = -1;
}

// Addressed to the port's subscribers rather than a fixed destination, so an event reaches the
// connection made in Open and those added later from outside alike.
void MidiHandler_alsa::Send(snd_seq_event_t& event)
{
    snd_seq_ev_set_source(&event, m_port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_event_output_direct(m_seq, &event);
}

void MidiHandler_alsa::SendShort(const uint8_t* message)
{
    if (!m_seq)
        return;
    snd_seq_event_t event;
    if (MIDI_AlsaEncodeShort(m_encoder, message, event))
        Send(event);
}

void MidiHandler_alsa::SendSysEx(const uint8_t* sysex, size_t length)
{
    if (!m_seq)
        return;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // The event only points at the caller's bytes, so they must stay unchanged until Send has
    // passed them on. The cast is needed because the event's data pointer is not const; the data
    // is only read.
    snd_seq_ev_set_sysex(&event, unsigned(length), const_cast<uint8_t*>(sysex));
    Send(event);
    snd_seq_drain_output(m_seq);
}

void MidiHandler_alsa::ListDevices(Program* program)
{
    if (!m_seq)
        return;
    WalkPorts(
        [&](int number, int client, int port, const char* client_name, const char* port_name) {
            const std::string name = std::to_string(client) + ":" + std::to_string(port) + " "
                + client_name + " - " + port_name;
            program->Print("%2d\t \"%s\"\n", number, name.c_str());
            // Never stops the walk, so the whole list is printed.
            return false;
        });
}

} // namespace

bool MIDI_AlsaParseTarget(const std::string& conf, AlsaMidiTarget& target)
{
    const size_t first = conf.find_first_not_of(" \t");
    const size_t last = conf.find_last_not_of(" \t");
    const std::string text = first == std::string::npos ? "" : conf.substr(first, last - first + 1);
    // Reset before any check, so the caller finds the defaults after a blank or refused text and
    // no values from an earlier parse.
    target = AlsaMidiTarget {};
    if (text.empty())
        return true;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        if (!AllDigits(text))
            return false;
        target.kind = AlsaMidiTarget::LIST_ENTRY;
        target.entry = std::stoi(text);
        return true;
    }
    // Split at the first colon: "128:0" gives client 128 and port 0. "128:" fails on its empty
    // port, and "1:2:3" because "2:3" is not all digits.
    const std::string client = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (!AllDigits(client) || !AllDigits(port))
        return false;
    target.kind = AlsaMidiTarget::CLIENT_PORT;
    target.client = std::stoi(client);
    target.port = std::stoi(port);
    return true;
}

bool MIDI_AlsaEncodeShort(snd_midi_event_t* encoder, const uint8_t* message, snd_seq_event_t& event)
{
    snd_seq_ev_clear(&event);
    // Drops bytes left from an unfinished message, which would otherwise be joined to this one.
    snd_midi_event_reset_encode(encoder);
    const uint32_t length = MIDI_MessageLength(message[0]);
    // For 90h 3Ch 40h the length is 3: two bytes leave the event open, the third completes it at i
    // = 2, and 3 == 3 gives true. An event completed sooner gives false, as does a status of
    // length 0 such as F9h, for which the loop never runs.
    for (uint32_t i = 0; i < length; ++i)
        if (snd_midi_event_encode_byte(encoder, message[i], &event) == 1)
            return i + 1 == length;
    return false;
}

MidiHandler* MIDI_AlsaHandler()
{
    // One instance for the whole program, built on the first call. The handler list links it
    // through its own next field, so each call must return this same object.
    static MidiHandler_alsa handler;
    return &handler;
}
