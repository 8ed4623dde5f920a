// Roland MPU-401 MIDI processing unit. Sources: the Roland MPU-401 Technical
// Reference Manual (command set, the request and acknowledge protocol, the
// clock of tempo x timebase ticks per minute) and the behaviour that the
// programs written for it rely on.
//
// In UART mode (command 3Fh) data bytes go straight to MIDI output. In
// intelligent mode the card plays eight tracks and a conductor: it asks the
// guest for each track's next event (F0h+n on the data port, with IRQ 9), the
// guest answers with a timing byte and the event, and the card's own clock
// plays it when its count runs out.
#include "sound/mpu401.h"

#include <cstdio>
#include <memory>
#include <string>

#include "config/section.h"
#include "config/string_util.h"
#include "machine/io_ports.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "sound/midi.h"

// Turns port writes into MIDI output and queued replies, with the card's state in the single
// mpu401_state. Reading the data port also drives the protocol: the request byte taken from the
// queue decides whose event the next data writes fill, and a finished answer goes through
// DispatchEoi to MPU401_EoiHandler, which sends the next waiting request. MPU401_ClockTick counts
// stored events down and hands those that fall due to UpdateTrack or UpdateConductor, which set
// bits in request_mask and so start the cycle again. While irq_pending is set the countdown stands
// still, so a slow guest delays all tracks together.
class MPU401;

namespace {

constexpr uint32_t MPU_IRQ = 9;
constexpr uint32_t QUEUE_SIZE = 32;
// Bit numbers in request_mask, beside bits 0-7 for the tracks. The guest receives F0h plus the
// number, so these three arrive as F9h, FCh and FDh.
constexpr uint64_t REQUEST_CONDUCTOR = 9;
constexpr uint64_t REQUEST_ALL_END = 12;
constexpr uint64_t REQUEST_CLOCK = 13;
constexpr float EOI_DELAY_MS = 0.06f; // an event of timing byte 0 plays this late
constexpr float RESET_MS = 27.0f;     // the card ignores commands this long after FFh

enum EventKind : uint32_t {
    EVENT_NONE = 0,
    EVENT_SYSTEM_REALTIME = 1, // F8h-FFh
    EVENT_SYSTEM = 2,          // F0h-F7h
    EVENT_MESSAGE = 3,
    EVENT_COMMAND = 4, // conductor only
};

struct Mpu401TrackEvent {
    // Ticks left until the event is due. It is signed because a cleared counter of 0 is still
    // decremented, and -1 must count as run out.
    int64_t counter = 0;
    // Byte 0 doubles as the track's running status, so it has to outlive the event it came with.
    uint8_t message[8] = {};
    uint8_t system_byte = 0;
    uint8_t received_length = 0;
    uint8_t expected_length = 0;
    uint32_t kind = EVENT_NONE;
};

struct Mpu401State {
    MPU401* module = nullptr;
    uint64_t message_count = 0;
    uint64_t message_length = 0;
    // The configured mode, which decides whether the card uses its IRQ at all. The field
    // intelligent is the current mode: 3Fh clears it, and a reset sets it again from this one.
    bool configured_intelligent = true;
    uint32_t intelligent = 0;
    uint64_t irq = MPU_IRQ;
    uint8_t queue[QUEUE_SIZE] = {};
    uint64_t queue_pos = 0;
    uint64_t queue_used = 0;
    Mpu401TrackEvent tracks[8];
    Mpu401TrackEvent conductor;
    bool conductor_active = false;
    bool conductor_request = false;
    bool conductor_on = false;
    bool suppress_ack = false;
    bool playing = false;
    bool reset_flag = false;
    bool send_data = false;
    bool send_system = false;
    bool first_byte = false;
    // Set while the guest still has a queued byte to deal with; MPU401_ClockTick counts nothing
    // down until MPU401_EoiHandler clears it.
    bool irq_pending = false;
    // The answer had timing byte 0, so its event is handled by the next MPU401_EoiHandler and not
    // by a clock tick.
    bool send_now = false;
    bool eoi_scheduled = false;
    // Place within an event answer: -1 expects no byte, 0 the timing byte, 1 the event's bytes, 2
    // the data byte of a conductor command.
    int64_t data_state = -1;
    // The E0h-EFh command whose data byte is still to come, 0 for none.
    uint64_t pending_command = 0;
    uint8_t track_mask = 0;
    uint8_t counter_mask = 0xFF;
    uint8_t active_tracks = 0;
    uint16_t channel_mask = 0xFFFF;
    // Requests not yet sent, one bit each. A bit is cleared as its request goes out, so a source
    // that asks twice before being served is asked once.
    uint16_t request_mask = 0;
    uint8_t current_track = 0;
    uint8_t previous_track = 0;
    uint8_t timebase = 120;
    uint8_t tempo = 100;
    uint8_t clock_to_host_rate = 60;
    uint8_t clock_to_host_count = 0;
    bool clock_to_host = false;
};
Mpu401State mpu401_state;

void MPU401_CommandPortWrite(uint32_t port, uint32_t value, uint32_t width);
void MPU401_DataPortWrite(uint32_t port, uint32_t value, uint32_t width);

void QueueByte(uint8_t value)
{
    Mpu401State& s = mpu401_state;
    // The interrupt is raised only on the step from empty to not empty; further bytes join the one
    // already pending, and MPU401_ReadData lowers the line when the last byte is taken.
    if (s.queue_used == 0 && s.configured_intelligent) {
        s.irq_pending = true;
        PIC_RaiseIrq(MPU_IRQ);
    }
    if (s.queue_used >= QUEUE_SIZE)
        return; // a full queue drops further bytes, as the card does
    s.queue[(s.queue_pos + s.queue_used) % QUEUE_SIZE] = value;
    ++s.queue_used;
}

void ClearQueue()
{
    mpu401_state.queue_pos = mpu401_state.queue_used = 0;
}

// suppress_ack is good for one acknowledge: it is used up here, so the command after that answers
// FEh again.
void Acknowledge()
{
    if (mpu401_state.suppress_ack)
        mpu401_state.suppress_ack = false;
    else
        QueueByte(0xFE);
}

// Answers with data (ABh, ACh, ADh, AFh): a suppressed acknowledge gives the
// byte alone.
void AnswerWith(uint8_t value)
{
    Acknowledge();
    QueueByte(value);
}

// Leaves the message bytes and lengths alone, so a running status survives the clearing.
void ClearEvent(Mpu401TrackEvent& event)
{
    event.counter = 0;
    event.kind = EVENT_NONE;
}

// All notes off (Bn 7Bh 00h) on B0h-BEh: the card leaves channel 16 alone.
void AllNotesOff()
{
    for (uint8_t status = 0xB0; status < 0xBF; ++status) {
        MIDI_FeedByte(status);
        MIDI_FeedByte(0x7B);
        MIDI_FeedByte(0x00);
    }
}

// Milliseconds per tick. The reset values 100 and 120 give 12000 ticks a minute, so 60000 / 12000
// = 5 ms. A tempo of 0 gives 0, which StartClock takes as no clock.
float ClockPeriod()
{
    const uint32_t product = uint32_t(mpu401_state.tempo) * mpu401_state.timebase;
    return product ? 60000.0f / float(product) : 0.0f;
}

// Cancels first, so that one tick at most is pending however often a start command comes. The
// period is worked out afresh for each tick, which is how a new tempo or timebase takes effect
// from the next one.
void StartClock()
{
    PIC_CancelEvents(MPU401_ClockTick);
    const float period = ClockPeriod();
    if (period > 0.0f)
        PIC_ScheduleEvent(MPU401_ClockTick, period);
}

void ResetState()
{
    Mpu401State& s = mpu401_state;
    PIC_LowerIrq(MPU_IRQ);
    s.intelligent = s.configured_intelligent ? 1 : 0;
    // Cancelled together with clearing eoi_scheduled below: with the flag left set and no event to
    // clear it, DispatchEoi would stop calling the handler for ordinary answers.
    PIC_CancelEvents(MPU401_EoiHandler);
    s.send_data = s.send_system = false;
    s.conductor_active = s.conductor_request = s.conductor_on = false;
    s.playing = s.suppress_ack = s.irq_pending = s.eoi_scheduled = s.clock_to_host = false;
    s.data_state = 0;
    s.pending_command = 0;
    s.clock_to_host_count = 0;
    s.track_mask = 0;
    s.counter_mask = 0xFF;
    s.active_tracks = 0;
    s.channel_mask = 0xFFFF;
    s.request_mask = 0;
    s.timebase = 120;
    s.tempo = 100;
    s.clock_to_host_rate = 60;
    ClearQueue();
    ClearEvent(s.conductor);
    for (Mpu401TrackEvent& track : s.tracks)
        ClearEvent(track);
}

// Runs when a track's count is out: sends the stored event, then asks for the next one. FCh ends
// the track, and other system events send nothing and merely use up their time.
void UpdateTrack(uint8_t n)
{
    Mpu401State& s = mpu401_state;
    Mpu401TrackEvent& track = s.tracks[n];
    if (track.kind == EVENT_SYSTEM_REALTIME && track.system_byte == 0xFC) {
        MIDI_FeedByte(0xFC);
        s.request_mask &= uint16_t(~(1u << n));
        s.active_tracks &= uint8_t(~(1u << n));
    } else if (track.kind == EVENT_MESSAGE) {
        for (uint8_t i = 0; i < track.received_length && i < sizeof(track.message); ++i)
            MIDI_FeedByte(track.message[i]);
    }
    if (s.active_tracks & (1u << n)) {
        track.received_length = 0;
        track.kind = EVENT_NONE;
        // Stands until the answer's timing byte replaces it. An answer of F0h or above brings no
        // count and no event, so the track then rests 240 ticks and asks again.
        track.counter = 240;
        s.request_mask |= uint16_t(1u << n);
    } else if (s.active_tracks == 0 && !s.conductor_active) {
        // The last track to finish reports the end, provided the conductor is done too; otherwise
        // UpdateConductor does it.
        s.request_mask |= uint16_t(1u << REQUEST_ALL_END);
    }
}

// Does not carry out the stored command. It raises the F9h request, and MPU401_ReadData runs the
// command when the guest takes that byte, before the guest answers with the next one.
void UpdateConductor()
{
    Mpu401State& s = mpu401_state;
    if (s.conductor.message[0] == 0xFC) {
        s.conductor.message[0] = 0;
        s.conductor_active = false;
        s.request_mask &= uint16_t(~(1u << REQUEST_CONDUCTOR));
        if (s.active_tracks == 0)
            s.request_mask |= uint16_t(1u << REQUEST_ALL_END);
        return;
    }
    s.conductor.received_length = 0;
    s.conductor.counter = 240;
    s.request_mask |= uint16_t(1u << REQUEST_CONDUCTOR);
}

// Called when the guest has finished with a byte or an answer. A timing byte of 0 takes the
// delayed route; otherwise the handler runs at once, unless a delayed call is already waiting and
// will do the work.
void DispatchEoi()
{
    Mpu401State& s = mpu401_state;
    if (s.send_now) {
        s.eoi_scheduled = true;
        PIC_ScheduleEvent(MPU401_EoiHandler, EOI_DELAY_MS);
    } else if (!s.eoi_scheduled) {
        MPU401_EoiHandler(0);
    }
}

uint64_t MPU401_ReadStatus(uint32_t /*port*/, uint32_t /*width*/)
{
    // Bit 7 clear: data to read. Bit 6 (not ready for a byte) never sets.
    return mpu401_state.queue_used ? 0x3F : 0xBF;
}

uint64_t MPU401_ReadData(uint32_t /*port*/, uint32_t /*width*/)
{
    Mpu401State& s = mpu401_state;
    // Reading an empty queue also counts as the end of the exchange: the answer in progress is
    // dropped and the next request may go out.
    if (s.queue_used == 0) {
        if (s.configured_intelligent) {
            PIC_LowerIrq(MPU_IRQ);
            s.data_state = -1;
            DispatchEoi();
        }
        return 0xFE;
    }
    const uint8_t value = s.queue[s.queue_pos];
    s.queue_pos = (s.queue_pos + 1) % QUEUE_SIZE;
    --s.queue_used;
    if (!s.configured_intelligent)
        return value;
    if (s.queue_used == 0)
        PIC_LowerIrq(MPU_IRQ);
    // A track request: the next data byte is its timing byte, and F3h, for example, directs the
    // answer to track 3.
    if (value >= 0xF0 && value <= 0xF7) {
        s.data_state = 0;
        s.conductor_request = false;
        // Clearing conductor_request matters as much as the track number, because
        // MPU401_DataPortWrite tests it before it turns to the tracks.
        s.current_track = value & 7;
    } else if (value == 0xFC || value == 0xFD || value == 0xFE) {
        s.data_state = -1;
        DispatchEoi();
    } else if (value == 0xF9) {
        s.data_state = 0;
        s.conductor_request = true;
        if (s.conductor.kind != EVENT_NONE) {
            // The guest did not write this command itself, so it must not find an FEh for it in
            // the queue.
            s.suppress_ack = true;
            MPU401_CommandPortWrite(0x331, s.conductor.message[0], 1);
            // A command that takes data has just set pending_command, which sends this write to
            // CommandData and not into the conductor's new answer.
            if (s.pending_command)
                MPU401_DataPortWrite(0x330, s.conductor.message[1], 1);
        }
        // Keeps the command from running again if the next answer stores none.
        s.conductor.kind = EVENT_NONE;
    }
    return value;
}

// The data byte of an E0h-EFh command.
void CommandData(uint8_t value)
{
    Mpu401State& s = mpu401_state;
    switch (s.pending_command) {
    case 0xE0:
        s.tempo = value;
        break;
    case 0xE7:
        // Converted to ticks between FDh bytes: F0h (240) gives 60, the reset value, which is 300
        // ms at 5 ms a tick.
        s.clock_to_host_rate = value >> 2;
        break;
    case 0xEC:
        // Takes effect with the next ClearPlayCounters, which copies it to active_tracks.
        s.track_mask = value;
        break;
    case 0xED:
        s.counter_mask = value;
        break;
    case 0xEE:
        s.channel_mask = uint16_t((s.channel_mask & 0xFF00) | value);
        break;
    case 0xEF:
        s.channel_mask = uint16_t((s.channel_mask & 0x00FF) | (value << 8));
        break;
    default:
        break; // E1h, E2h, E4h, E6h: not emulated
    }
    s.pending_command = 0;
}

// The command borrowed current_track; putting the old number back lets an event answer that it
// interrupted go on in the right track.
void EndSendData()
{
    mpu401_state.send_data = false;
    mpu401_state.current_track = mpu401_state.previous_track;
}

// Want-to-send-data (D0h-D7h): one MIDI message straight to the output.
void SendDataByte(uint8_t value)
{
    Mpu401State& s = mpu401_state;
    Mpu401TrackEvent& track = s.tracks[s.current_track];
    if (s.first_byte) {
        s.first_byte = false;
        s.message_count = 0;
        if (value >= 0xF0) {
            EndSendData();
            return;
        }
        if (value & 0x80) {
            s.message_length = MIDI_MessageLength(value);
            // Stored in the slot that TrackByte uses too, so the status also serves as running
            // status for the track's later events.
            track.message[0] = value;
            MIDI_FeedByte(value);
            s.message_count = 1;
            return;
        }
        // A data byte: the track's running status.
        MIDI_FeedByte(track.message[0]);
        s.message_count = 1;
    }
    if (s.message_count < s.message_length) {
        MIDI_FeedByte(value);
        ++s.message_count;
    }
    if (s.message_count >= s.message_length)
        EndSendData();
}

// Want-to-send-system-message (DFh).
void SendSystemByte(uint8_t value)
{
    Mpu401State& s = mpu401_state;
    if (value == 0xF7) {
        MIDI_FeedByte(0xF7);
        s.send_system = false;
        return;
    }
    if (s.first_byte) {
        s.first_byte = false;
        s.message_count = 0;
        // Total length with the status byte. F6h is complete at once, while 0 means open-ended:
        // such a message runs until F7h.
        s.message_length = value == 0xF3 ? 2 : value == 0xF6 ? 1 : value == 0xF2 ? 3 : 0;
        MIDI_FeedByte(value);
        ++s.message_count;
    } else if (s.message_length == 0 || s.message_count < s.message_length) {
        MIDI_FeedByte(value);
        ++s.message_count;
    }
    if (s.message_length && s.message_count >= s.message_length)
        s.send_system = false;
}

// Stores an event byte; the event buffer holds 8 bytes and a longer answer
// is ignored from there on until the next request.
void StoreEventByte(Mpu401TrackEvent& event, uint8_t value)
{
    Mpu401State& s = mpu401_state;
    if (event.received_length >= sizeof(event.message)) {
        // Tells the caller, too, that the byte was not stored; each one checks for a negative
        // state before going on.
        s.data_state = -1;
        return;
    }
    event.message[event.received_length++] = value;
}

// Collects timing byte, command and, for E0h-EFh, one data byte. E0h 78h after a timing byte of 10
// is stored now and sets the tempo to 120 after 10 ticks, once the guest reads the F9h that
// follows.
void ConductorByte(uint8_t value)
{
    Mpu401State& s = mpu401_state;
    Mpu401TrackEvent& conductor = s.conductor;
    switch (s.data_state) {
    case 0:
        conductor.received_length = 0;
        if (value > 0xEF) {
            s.data_state = -1;
            DispatchEoi();
            break;
        }
        s.data_state = 1;
        conductor.counter = value;
        s.send_now = value == 0;
        break;
    case 1:
        StoreEventByte(conductor, value);
        if (s.data_state < 0)
            break;
        // F8h and F9h carry no command to run; they just let the count pass.
        conductor.kind = (value == 0xF8 || value == 0xF9) ? EVENT_NONE : EVENT_COMMAND;
        if ((value & 0xF0) == 0xE0)
            s.data_state = 2;
        else
            DispatchEoi();
        break;
    case 2:
        StoreEventByte(conductor, value);
        if (s.data_state >= 0)
            DispatchEoi();
        break;
    default:
        break;
    }
}

// Collects one track's answer. After an event 90h 3Ch 40h, the answer 3Ch 00h relies on running
// status: 3Ch goes to byte 1 and makes the length 2, 00h makes it 3, and UpdateTrack later sends
// 90h 3Ch 00h.
void TrackByte(uint8_t value)
{
    Mpu401State& s = mpu401_state;
    Mpu401TrackEvent& track = s.tracks[s.current_track];
    if (s.data_state == 0) {
        if (value > 0xEF) {
            s.data_state = -1;
            // No event follows such a timing byte, so the exchange ends here with the counter
            // still at the 240 set by UpdateTrack.
            DispatchEoi();
            return;
        }
        s.data_state = 1;
        s.send_now = value == 0;
        track.counter = value;
        return;
    }
    if (s.data_state != 1)
        return;
    // UpdateTrack zeroed the length when it raised the request, so this is the event's first byte
    // and decides its kind and length.
    if (track.received_length == 0) {
        switch (value & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xC0:
        case 0xD0:
        case 0xE0:
            track.kind = EVENT_MESSAGE;
            track.expected_length = uint8_t(MIDI_MessageLength(value));
            break;
        case 0xF0:
            track.kind = value <= 0xF7 ? EVENT_SYSTEM : EVENT_SYSTEM_REALTIME;
            track.system_byte = value;
            track.received_length = 1;
            track.message[0] = value;
            DispatchEoi();
            return;
        default: // running status: byte 0 keeps the track's last status
            track.kind = EVENT_MESSAGE;
            track.message[1] = value;
            track.received_length = 2;
            // True for two-byte messages such as program change, where the one data byte already
            // completes the event.
            if (track.received_length >= track.expected_length) {
                s.data_state = -1;
                DispatchEoi();
            }
            return;
        }
    }
    StoreEventByte(track, value);
    if (s.data_state >= 0 && track.received_length >= track.expected_length) {
        // Complete: further bytes belong to no event until the next request.
        s.data_state = -1;
        DispatchEoi();
    }
}

// The order of the tests is the priority: the data of a command just given comes before an event
// answer, so the guest can slip a command in between a request and its answer.
void MPU401_DataPortWrite(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    Mpu401State& s = mpu401_state;
    const uint8_t v = uint8_t(value);
    if (!s.intelligent) {
        MIDI_FeedByte(v);
    } else if (s.pending_command) {
        CommandData(v);
    } else if (s.send_data) {
        SendDataByte(v);
    } else if (s.send_system) {
        SendSystemByte(v);
    } else if (s.conductor_request) {
        ConductorByte(v);
    } else {
        TrackByte(v);
    }
}

// Bits 0-1 choose the MIDI byte to send and bits 2-3 stop or start the card's play. 0Ah (binary
// 1010) sends FAh and starts, 05h (0101) sends FCh and stops. Bits 4-5 are not looked at.
void StartStop(uint8_t command)
{
    Mpu401State& s = mpu401_state;
    static const uint8_t realtime[4] = {0, 0xFC, 0xFA, 0xFB};
    if (command & 3)
        MIDI_FeedByte(realtime[command & 3]);
    switch ((command >> 2) & 3) {
    case 1:
        PIC_CancelEvents(MPU401_ClockTick);
        s.playing = false;
        AllNotesOff();
        break;
    case 2:
        s.playing = true;
        StartClock();
        // Must come before the acknowledge: with stale bytes gone the queue is empty, so the FEh
        // is the first byte the guest reads and raises the interrupt.
        ClearQueue();
        break;
    default:
        break;
    }
    Acknowledge();
}

// Readies the tracks for play. With counters at 0 and no event stored, the first counted tick
// finds each active track run out, sends nothing for it and raises its first request.
void ClearPlayCounters()
{
    Mpu401State& s = mpu401_state;
    AllNotesOff();
    for (Mpu401TrackEvent& track : s.tracks)
        ClearEvent(track);
    ClearEvent(s.conductor);
    s.conductor_active = s.conductor_on;
    if (!s.conductor_on)
        s.conductor_request = false;
    // Holds the countdown until the exchange in progress ends, normally when the guest reads the
    // acknowledge.
    s.irq_pending = true;
    s.request_mask = 0;
    s.active_tracks = s.track_mask;
}

void MPU401_CommandPortWrite(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    Mpu401State& s = mpu401_state;
    const uint8_t c = uint8_t(value);
    if (s.reset_flag) {
        std::printf("[MPU-401] WriteCommand: Reset was %d\n", 1);
        s.reset_flag = false;
    }
    if (c <= 0x2F) {
        StartStop(c);
        return;
    }
    if (c >= 0xA0 && c <= 0xA7) {
        const uint8_t n = c & 7;
        if (!(s.counter_mask & (1u << n))) {
            Acknowledge();
        } else if (s.suppress_ack) {
            s.suppress_ack = false;
            QueueByte(0xFE);
        } else {
            QueueByte(uint8_t(s.tracks[n].counter));
            Acknowledge();
        }
        return;
    }
    if (c >= 0xD0 && c <= 0xD7) {
        // Saved for EndSendData, since the guest may still owe an answer for the current track.
        s.previous_track = s.current_track;
        s.current_track = c & 7;
        s.send_data = true;
        s.send_system = false;
        s.first_byte = true;
        Acknowledge();
        return;
    }
    if (c >= 0xC2 && c <= 0xC8) {
        // C2h gives 48, C5h 120 and C8h 192, so the result fits the byte.
        s.timebase = uint8_t(48 + 24 * (c - 0xC2));
        Acknowledge();
        return;
    }
    switch (c) {
    case 0x3F:
        s.intelligent = 0;
        break;
    case 0x8E:
    case 0x8F:
        s.conductor_on = c == 0x8F;
        break;
    case 0x94:
    case 0x95:
        s.clock_to_host = c == 0x95;
        break;
    case 0xAB:
        AnswerWith(0x00);
        return;
    case 0xAC:
        AnswerWith(0x15);
        return; // version 1.5
    case 0xAD:
        AnswerWith(0x01);
        return; // revision
    case 0xAF:
        AnswerWith(s.tempo);
        return;
    case 0xB8:
    case 0xB9:
        ClearPlayCounters();
        break;
    case 0xDF:
        s.send_system = true;
        s.send_data = false;
        s.first_byte = true;
        break;
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE4:
    case 0xE6:
    case 0xE7:
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
        s.pending_command = c;
        break;
    case 0xFF:
        // A reset during a reset starts its 27 ms again: one pending event,
        // however often a guest loops on FFh.
        PIC_CancelEvents(MPU401_ResetDone);
        PIC_ScheduleEvent(MPU401_ResetDone, RESET_MS);
        s.reset_flag = true;
        // Has to precede the acknowledge, because it empties the queue and clears suppress_ack;
        // the FEh would otherwise be lost.
        ResetState();
        if (s.configured_intelligent)
            Acknowledge();
        return;
    default:
        break;
    }
    Acknowledge();
}

} // namespace

void MPU401_ResetDone(uintptr_t /*value*/)
{
    mpu401_state.reset_flag = false;
}

// Ends one exchange and opens the next. It first plays an event of timing byte 0, which sets that
// track's request bit again, so the same pass can already ask for the following event.
void MPU401_EoiHandler(uintptr_t /*value*/)
{
    Mpu401State& s = mpu401_state;
    s.eoi_scheduled = false;
    if (s.send_now) {
        s.send_now = false;
        if (s.conductor_request)
            UpdateConductor();
        else
            UpdateTrack(s.current_track);
    }
    // Cleared before the loop because QueueByte sets it again when a request goes out; if none
    // does, the clock resumes counting.
    s.irq_pending = false;
    if (!s.playing || s.request_mask == 0)
        return;
    // One request per pass, lowest number first. A mask of 0205h sends F0h, then F2h after that
    // answer, then F9h for the conductor.
    for (uint8_t n = 0; n < 16; ++n) {
        if (s.request_mask & (1u << n)) {
            if (s.suppress_ack)
                s.suppress_ack = false;
            else
                QueueByte(uint8_t(0xF0 + n));
            s.request_mask &= uint16_t(~(1u << n));
            return;
        }
    }
}

void MPU401_ClockTick(uintptr_t /*value*/)
{
    Mpu401State& s = mpu401_state;
    // Leaves without scheduling another tick, so the clock dies out after 3Fh.
    if (!s.intelligent)
        return;
    if (!s.irq_pending) {
        for (uint8_t n = 0; n < 8; ++n) {
            if (!(s.active_tracks & (1u << n)))
                continue;
            // A timing byte of 3 lets the event play on the third counted tick.
            if (--s.tracks[n].counter <= 0)
                UpdateTrack(n);
        }
        if (s.conductor_active && --s.conductor.counter <= 0)
            UpdateConductor();
        if (s.clock_to_host && ++s.clock_to_host_count >= s.clock_to_host_rate) {
            s.clock_to_host_count = 0;
            s.request_mask |= uint16_t(1u << REQUEST_CLOCK);
        }
        // Starts the chain for whatever this tick made due; the remaining requests follow as the
        // guest answers.
        if (!s.irq_pending && s.request_mask)
            MPU401_EoiHandler(0);
    }
    StartClock();
}

class MPU401 final : public Module_base {
public:
    explicit MPU401(Section* section)
        : Module_base(section)
    {
        auto* properties = static_cast<Section_prop*>(section);
        m_mode = properties->ReadString("mpu401");
        Mpu401State& s = mpu401_state;
        s.module = this;
        // With no ports attached and m_installed still false, the destructor leaves the interrupt
        // line alone.
        if (UTIL_EqualsIgnoreCase(m_mode, "none") || UTIL_EqualsIgnoreCase(m_mode, "off")
            || UTIL_EqualsIgnoreCase(m_mode, "false") || !MIDI_HasDevice())
            return;
        m_installed = true;
        m_write_data.Attach(0x330, MPU401_DataPortWrite, IO_WIDTH_BYTE);
        m_write_command.Attach(0x331, MPU401_CommandPortWrite, IO_WIDTH_BYTE);
        m_read_data.Attach(0x330, MPU401_ReadData, IO_WIDTH_BYTE);
        m_read_status.Attach(0x331, MPU401_ReadStatus, IO_WIDTH_BYTE);
        ClearQueue();
        s.intelligent = 0;
        s.irq = MPU_IRQ;
        // Set before ResetState, which derives the current mode from it.
        s.configured_intelligent = !UTIL_EqualsIgnoreCase(m_mode, "uart");
        if (!s.configured_intelligent)
            return;
        PIC_MaskIrq(MPU_IRQ, false);
        ResetState();
    }
    ~MPU401() override
    {
        // Nothing of the card may fire once it is gone.
        PIC_CancelEvents(MPU401_ClockTick);
        PIC_CancelEvents(MPU401_EoiHandler);
        PIC_CancelEvents(MPU401_ResetDone);
        if (m_installed) {
            PIC_LowerIrq(MPU_IRQ);
            // Undoes just what the constructor did: UART mode did not unmask the line.
            if (mpu401_state.configured_intelligent)
                PIC_MaskIrq(MPU_IRQ, true);
        }
        Mpu401State& s = mpu401_state;
        // The state outlives the module, and a following UART start does not call ResetState, so
        // the flags are cleared here.
        s.playing = s.irq_pending = s.eoi_scheduled = s.send_now = s.reset_flag = false;
        s.module = nullptr;
    }

private:
    std::string m_mode;
    bool m_installed = false;
    IO_readHandler m_read_data;
    IO_readHandler m_read_status;
    IO_writeHandler m_write_data;
    IO_writeHandler m_write_command;
};

namespace {
std::unique_ptr<MPU401> mpu401_module;
}

void MPU401_Startup(Section* section)
{
    // The old module must go before the new one is built. Assigning alone would destroy it
    // afterwards, and its destructor would cancel events, mask the IRQ and clear the module
    // pointer that the new one had just set up.
    mpu401_module.reset();
    mpu401_module = std::make_unique<MPU401>(section);
    section->RegisterShutdown(MPU401_Teardown, true);
}

void MPU401_Teardown(Section* /*section*/)
{
    mpu401_module.reset();
}
