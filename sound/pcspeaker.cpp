// The PC speaker. On the PC the speaker cone is driven by an AND of port 61h
// bit 1 (speaker data) and the output of 8254 counter 2, whose gate is port
// 61h bit 0 (IBM PC AT Technical Reference, system board I/O; Intel 8254 data
// sheet for the counter modes). Instead of sampling the counter, the speaker
// keeps a model of counter 2's output within the current 1 ms tick, records
// every level change with its position in the tick, and at the end of the
// tick renders the changes into samples: each sample is the exact average of
// the level over its span, and the level may swing by at most 142857 units
// per ms (a full swing of 10000 takes 0.07 ms), which softens the edges as
// the cone does.
//
// Counter 2 in mode 0, reprogrammed faster than it can count down, is the
// pulse-width trick programs use as a digital-to-analogue converter: the
// count written sets the level, (count - 40) x 125, up to a count of 80.
//
// Not emulated: the gate's effect on the counter's output (the model runs on
// whatever port 61h bit 0 says; the bit only selects what the speaker
// follows), and the hardware-triggered strobe of mode 5.
#include "sound/pcspeaker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "config/section.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"

SpeakerState speaker_state {};

namespace {

constexpr float LEVEL_HIGH = 5000.0f;
constexpr float LEVEL_LOW = -5000.0f;
// One counter clock in ms: 1000 / 1193182.
constexpr float TIMER_CLOCK_MS = 0.0008380951f;
// Level units per ms: 10000 in 0.07 ms.
constexpr float SWING_PER_MS = 142857.14f;
// What the BIOS leaves in counter 2: 1320 clocks, the beep of about 904 Hz.
constexpr float START_PERIOD_MS = 1.1062856f;
constexpr float START_HALF_PERIOD_MS = 0.5531428f;
// A render covers a little more than the tick, so that changes at position
// 1.0 are always consumed.
constexpr float RENDER_TICK_SPAN = 1.0001f;
// Idle after this many ticks without a report, or after the shorter time
// while port 61h has the speaker off.
constexpr uint64_t IDLE_TICKS = 10000;
constexpr uint64_t IDLE_TICKS_SILENT = 1000;
// Frames one render can hold in the mixer's scratch area.
constexpr uint64_t MAX_RENDER_FRAMES = MIXER_TEMP_BUFFER_BYTES / 2;

bool FollowsTimer()
{
    return speaker_state.mode == SPEAKER_FOLLOWS_TIMER;
}

void AddChange(float position, float level)
{
    SpeakerState& s = speaker_state;
    if (s.change_count < SPEAKER_MAX_CHANGES)
        s.changes[s.change_count++] = SpeakerLevelChange {position, level};
}

// An edge of the counter's output at point: the level changes, and the
// speaker hears it when it follows the timer.
void TimerEdge(float point, float level)
{
    speaker_state.timer_level = level;
    if (FollowsTimer())
        AddChange(point, level);
}

// Walks a periodic mode (2: low for one clock at the start of each period,
// 3: high for the first half, low for the second) from the model's last
// point over delta ms of the tick, edge by edge.
void WalkPeriodic(float point, float delta, bool square)
{
    SpeakerState& s = speaker_state;
    const float first_edge = square ? LEVEL_LOW : LEVEL_HIGH;
    const float period_end = square ? LEVEL_HIGH : LEVEL_LOW;
    while (delta > 0.0f) {
        if (s.timer_position < s.half_period) {
            if (s.timer_position + delta < s.half_period) {
                s.timer_position += delta;
                return;
            }
            const float step = s.half_period - s.timer_position;
            point += step;
            delta -= step;
            s.timer_position = s.half_period;
            TimerEdge(point, first_edge);
        } else {
            if (s.timer_position + delta < s.period) {
                s.timer_position += delta;
                return;
            }
            // A shorter period taken over at the half edge ends at once.
            const float step = std::max(s.period - s.timer_position, 0.0f);
            point += step;
            delta -= step;
            s.timer_position = 0.0f;
            TimerEdge(point, period_end);
        }
        if (square) {
            s.period = s.pending_period;
            s.half_period = s.pending_half_period;
        }
    }
}

// Brings the counter model to point to of the tick.
void AdvanceTimer(float to)
{
    SpeakerState& s = speaker_state;
    const float delta = to - s.last_position;
    const float point = s.last_position;
    s.last_position = to;
    switch (s.timer_mode) {
    case 2:
        WalkPeriodic(point, delta, false);
        break;
    case 3:
        WalkPeriodic(point, delta, true);
        break;
    case 4:
        // Strobe: low from the end of the count until programmed again.
        if (s.timer_position < s.period) {
            if (s.timer_position + delta < s.period) {
                s.timer_position += delta;
            } else {
                TimerEdge(point + (s.period - s.timer_position), LEVEL_LOW);
                s.timer_position = s.period;
            }
        }
        break;
    default:
        break; // the level of the last report holds
    }
}

// What every report begins with; gives the report's position in the tick.
float BeginReport()
{
    SpeakerState& s = speaker_state;
    if (s.last_activity == 0) {
        if (s.channel)
            s.channel->SetEnabled(true);
        s.last_position = 0.0f;
    }
    // 0 stands for idle, so a report in the very first tick counts as tick 1.
    s.last_activity = std::max<uint64_t>(pic_elapsed_ticks, 1);
    const float position = PIC_TickFraction();
    AdvanceTimer(position);
    return position;
}

// The level summed over one sample's span, from pos to end, consuming the
// changes that fall into it. Positions are single precision; the area is
// summed in double precision, each piece exactly.
double RenderSpan(float& pos, float end, uint64_t& next_change)
{
    SpeakerState& s = speaker_state;
    double sum = 0.0;
    while (end > pos) {
        if (next_change < s.change_count && pos >= s.changes[next_change].position) {
            s.wanted_level = s.changes[next_change++].level;
            continue;
        }
        float piece_end = end;
        if (next_change < s.change_count && s.changes[next_change].position < end)
            piece_end = s.changes[next_change].position;
        const double piece = double(piece_end - pos);
        const double current = s.current_level;
        const float difference = s.wanted_level - s.current_level;
        if (difference == 0.0f) {
            sum += current * piece;
            pos = piece_end;
            continue;
        }
        const float time = std::fabs(difference) / SWING_PER_MS;
        if (piece >= double(time)) {
            sum += current * time + double(difference) * time * 0.5;
            pos += time;
            s.current_level = s.wanted_level;
        } else {
            const float move = std::copysign(float(piece) * SWING_PER_MS, difference);
            sum += current * piece + piece * double(move) * 0.5;
            s.current_level += move;
            pos = piece_end;
        }
    }
    return sum;
}

} // namespace

class PCSPEAKER final : public Module_base {
public:
    explicit PCSPEAKER(Section* section)
        : Module_base(section)
    {
        SpeakerState& s = speaker_state;
        s.module = this;
        s.channel = nullptr;
        auto* properties = static_cast<Section_prop*>(section);
        if (!properties->ReadBool("pcspeaker"))
            return; // silent: reports only move the model
        s.mode = SPEAKER_SILENT;
        s.last_activity = 0;
        s.last_position = 0.0f;
        s.rate = uint64_t(std::max(properties->ReadInt("pcrate"), 1));
        s.period = s.pending_period = START_PERIOD_MS;
        s.half_period = s.pending_half_period = START_HALF_PERIOD_MS;
        s.timer_mode = 3;
        s.timer_position = 0.0f;
        s.change_count = 0;
        const uint64_t half_rate = std::max<uint64_t>(s.rate / 2, 1);
        s.min_square_count = (half_rate + 1193181) / half_rate;
        s.settle_keep = float(MIXER_SettleFactor(double(s.rate)));
        // No SetRate: at a "pcrate" other than the mixer's the samples are
        // held, not interpolated.
        s.channel = m_channel.Attach(PCSPEAKER_RenderChannel, s.rate, "SPKR");
    }
    ~PCSPEAKER() override
    {
        speaker_state.channel = nullptr;
        speaker_state.module = nullptr;
    }

private:
    AudioChannelOwner m_channel; // removes the channel as the module goes
};

namespace {
std::unique_ptr<PCSPEAKER> speaker_module;
}

void PCSPEAKER_Startup(Section* section)
{
    speaker_module.reset();
    speaker_module = std::make_unique<PCSPEAKER>(section);
    section->RegisterShutdown(PCSPEAKER_Teardown, true);
}

void PCSPEAKER_Teardown(Section* /*section*/)
{
    speaker_module.reset();
}

void PCSPEAKER_SetPortMode(uint32_t mode)
{
    SpeakerState& s = speaker_state;
    const float position = BeginReport();
    switch (mode & 3) {
    case 0:
        s.mode = SPEAKER_SILENT;
        AddChange(position, LEVEL_LOW);
        break;
    case 1:
        s.mode = SPEAKER_GATE_ONLY;
        AddChange(position, LEVEL_LOW);
        break;
    case 2:
        s.mode = SPEAKER_DATA_HIGH;
        AddChange(position, LEVEL_HIGH);
        break;
    default:
        if (s.mode != SPEAKER_FOLLOWS_TIMER)
            AddChange(position, s.timer_level);
        s.mode = SPEAKER_FOLLOWS_TIMER;
        break;
    }
}

void PCSPEAKER_OnTimerCounter(uint32_t count, uint32_t mode)
{
    SpeakerState& s = speaker_state;
    const float position = BeginReport();
    switch (mode) {
    case 0:
        if (!FollowsTimer())
            return;
        s.timer_level = float((int32_t(std::min<uint32_t>(count, 80)) - 40) * 125);
        AddChange(position, s.timer_level);
        s.timer_position = 0.0f;
        s.timer_mode = 0;
        break;
    case 1:
        if (!FollowsTimer())
            return;
        s.timer_level = LEVEL_HIGH;
        AddChange(position, LEVEL_HIGH);
        s.timer_mode = 1;
        break;
    case 2:
        s.timer_position = 0.0f;
        s.timer_level = LEVEL_LOW;
        AddChange(position, LEVEL_LOW);
        s.half_period = TIMER_CLOCK_MS;
        s.period = float(count) * TIMER_CLOCK_MS;
        s.timer_mode = 2;
        break;
    case 3:
        if (count == 0 || count < s.min_square_count) {
            // Above half the sample rate: silence rather than aliasing.
            s.timer_level = 0.0f;
            s.timer_mode = 0;
            return;
        }
        s.pending_period = float(count) * TIMER_CLOCK_MS;
        s.pending_half_period = s.pending_period / 2.0f;
        s.timer_mode = 3; // the running period goes on to its next edge
        break;
    case 4:
        s.timer_level = LEVEL_HIGH;
        AddChange(position, LEVEL_HIGH);
        s.timer_position = 0.0f;
        s.period = float(count) * TIMER_CLOCK_MS;
        s.timer_mode = 4;
        break;
    default:
        break;
    }
}

void PCSPEAKER_RenderChannel(uint64_t frames)
{
    SpeakerState& s = speaker_state;
    AdvanceTimer(1.0f);
    s.last_position = 0.0f;

    // A render beyond the scratch area (only after a long host stall) leaves
    // the rest to the mixer's next call.
    const uint64_t count = std::min(frames, MAX_RENDER_FRAMES);
    const float span = RENDER_TICK_SPAN / float(count);
    int16_t* samples = mixer_temp_buffer.samples16;
    float pos = 0.0f;
    uint64_t next_change = 0;
    const bool settling
        = s.mode == SPEAKER_SILENT && s.change_count == 0 && s.current_level == s.wanted_level;
    // With port 61h at 00h nothing drives the cone, and the level the last
    // edge left settles toward the rest level 0 (MIXER_SettleFactor): the
    // speaker rests after a tone where it rested before the first.
    if (settling) {
        const float keep = s.settle_keep;
        for (uint64_t i = 0; i < count; ++i) {
            samples[i] = int16_t(s.current_level);
            s.current_level = std::fabs(s.current_level) < 1.0f ? 0.0f : s.current_level * keep;
            s.wanted_level = s.current_level;
        }
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            // The average over the span the sample covers as the positions
            // give it (float rounding makes that differ from span in the last
            // bits), so that a steady level comes out as itself and not one
            // unit short.
            const float start = pos;
            const float end = pos + span;
            const double covered = double(end - start);
            samples[i] = int16_t(RenderSpan(pos, end, next_change) / covered);
            pos = end;
        }
    }
    s.change_count = 0;
    if (s.channel)
        s.channel->FeedMonoS16(count, samples);

    if (s.last_activity == 0)
        return;
    const uint64_t quiet
        = pic_elapsed_ticks > s.last_activity ? pic_elapsed_ticks - s.last_activity : 0;
    if (quiet > IDLE_TICKS || (s.mode == SPEAKER_SILENT && quiet > IDLE_TICKS_SILENT)) {
        // Fade out by one level unit per tick, then sleep until the next report.
        if (s.wanted_level == 0.0f) {
            s.last_activity = 0;
            if (s.channel)
                s.channel->SetEnabled(false);
        } else if (std::fabs(s.wanted_level) <= 1.0f) {
            s.wanted_level = 0.0f;
        } else {
            s.wanted_level += s.wanted_level > 0.0f ? -1.0f : 1.0f;
        }
    }
}
