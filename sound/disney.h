// sound/disney.h -- 8-bit DACs on the first parallel port (378h-37Ah): the
// Disney Sound Source, which queues samples in a 16-byte FIFO and plays them
// at 7000 Hz, and Covox-style DACs, mono or on two channels, which play each
// byte as it is written. Programs do not say which one they drive, so the
// device tells them apart by how and how fast the program writes, then plays
// on the mixer channel "DISNEY".
#pragma once

#include <cstdint>

class AudioChannel;
class AudioChannelOwner;
class DISNEY;
class Section;

// Init function of the "speaker" section, and the shut-down it registers
// (changeable while running).
void DISNEY_Startup(Section* section);
void DISNEY_Teardown(Section* section);

void DISNEY_WritePort(uint32_t port, uint32_t value, uint32_t width);
uint64_t DISNEY_ReadPort(uint32_t port, uint32_t width);
void DISNEY_RenderChannel(uint64_t frames);
// Silences the channel and starts the detection afresh; also a timed event.
void DISNEY_Disable(uintptr_t value = 0);

constexpr uint64_t DISNEY_FIFO_SIZE = 128;

struct DisneyFifo {
    uint8_t buffer[DISNEY_FIFO_SIZE];
    uint64_t count;
    double interval_sum; // ms, the gaps between writes while measuring
    double last_time;    // ms
    bool failed;         // a gap was below 0.01 ms or above 2 ms
    bool started;        // the first write of the measurement was seen
};

enum DisneyDetection : uint64_t {
    DISNEY_IDLE = 0,
    DISNEY_PLAYING = 1,
    DISNEY_DECIDING = 2,
    DISNEY_MEASURING = 3,
};

struct DisneyState {
    DISNEY* module;
    uint8_t stereo_scratch[2 * DISNEY_FIFO_SIZE];
    uint8_t data;    // 378h
    uint8_t control; // 37Ah
    DisneyFifo a;
    DisneyFifo b;
    uint64_t last_write; // tick of the last port write
    AudioChannelOwner* owner;
    AudioChannel* channel;
    bool stereo;
    DisneyFifo* current;
    uint64_t detection;   // DisneyDetection
    uint64_t data_writes; // data-port writes since the last strobe
    uint64_t strobes;     // falling edges of control bit 3
};
extern DisneyState disney_state;
