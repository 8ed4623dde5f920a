// sound/pcspeaker.h -- the PC speaker: port 61h bits 0-1 and the output of
// timer counter 2, turned into sound on the mixer channel "SPKR".
#pragma once

#include <cstdint>

class PCSPEAKER;
class AudioChannel;
class Section;

// Init function of the "speaker" section, and the shut-down it registers
// (changeable while running).
void PCSPEAKER_Startup(Section* section);
void PCSPEAKER_Teardown(Section* section);

// Port 61h bits 0-1 (0-3) changed; the keyboard controller calls it.
void PCSPEAKER_SetPortMode(uint32_t mode);
// Timer counter 2 got a new count (1-65536) and mode (0-5), or a control word
// (count 0, mode 3). The speaker brings its output up to the current emulated
// time and takes the new waveform from then on.
void PCSPEAKER_OnTimerCounter(uint32_t count, uint32_t mode);
// The channel's handler: renders the tick's level changes into frames.
void PCSPEAKER_RenderChannel(uint64_t frames);

// What port 61h bits 0-1 select.
enum SpeakerMode : int32_t {
    SPEAKER_SILENT = 0,        // both bits clear
    SPEAKER_DATA_HIGH = 1,     // bit 1 set, bit 0 clear
    SPEAKER_GATE_ONLY = 2,     // bit 0 set, bit 1 clear
    SPEAKER_FOLLOWS_TIMER = 3, // both set
};

constexpr uint32_t SPEAKER_MAX_CHANGES = 1024; // level changes kept per tick

struct SpeakerLevelChange {
    float position; // fraction of the current tick, 0 to 1
    float level;
};

struct SpeakerState {
    PCSPEAKER* module;
    AudioChannel* channel; // null when the speaker is switched off
    SpeakerMode mode;
    uint64_t
        timer_mode;    // counter 2's mode as last reported; 0 also after an unplayable square wave
    uint64_t rate;     // "pcrate"
    float timer_level; // what the counter's output model gives now
    float pending_period; // ms; a new square-wave period takes effect at the next edge
    float pending_half_period;
    float period;
    float half_period;
    float timer_position;      // ms into the current period
    float wanted_level;        // the renderer's target
    float current_level;       // its output, limited in how fast it swings
    uint64_t last_activity;    // tick of the last report; 0 means idle
    float last_position;       // point of the tick the timer model has reached
    uint64_t min_square_count; // shorter square waves lie above half the sample rate
    float settle_keep;         // MIXER_SettleFactor of the rate: what one sample keeps at rest
    SpeakerLevelChange changes[SPEAKER_MAX_CHANGES];
    uint64_t change_count;
};
extern SpeakerState speaker_state;
