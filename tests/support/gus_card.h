// tests/support/gus_card.h -- a Gravis UltraSound on the pieces of the machine
// it talks to (ports, timed events, interrupt controllers, the DMA controllers
// over 2 MB of RAM, the mixer in no-sound mode), driven as a guest driver
// drives it: through its ports, with emulated time advanced tick by tick and
// slice by slice, and every tick's frames collected from the mixer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/section.h"
#include "support/sound_machine.h"

struct GusCardOptions {
    bool gus = true;
    int rate = 44100; // "gusrate", and the mixer's rate
    uint32_t base = 0x240;
    int irq = 5;
    int dma = 3;
    std::string ultradir = "C:\\ULTRASND";
};

class GusCard {
public:
    explicit GusCard(const GusCardOptions& options = {});
    ~GusCard();
    GusCard(const GusCard&) = delete;
    GusCard& operator=(const GusCard&) = delete;

    // The card's ports at "gusbase" + offset (2x0h is offset 0, 3x2h 102h).
    uint32_t Port(uint32_t offset) const { return m_base + offset; }
    void Out(uint32_t offset, uint8_t value) const;
    uint8_t In(uint32_t offset) const;
    // Register writes as drivers make them: the word through 3x4h, the byte
    // through 3x5h.
    void Word(uint8_t reg, uint16_t value) const;
    void Byte(uint8_t reg, uint8_t value) const;
    uint16_t Read(uint8_t reg) const; // the word through 3x4h
    void Voice(uint8_t voice) const { Out(0x102, voice); }
    // Sample memory through the DRAM address and 3x7h.
    void Poke(uint32_t address, uint8_t value) const;
    uint8_t Peek(uint32_t address) const;
    // A voice's wave start, end and current address (sample addresses).
    void Wave(uint32_t start, uint32_t end, uint32_t address) const;

    // Whole ticks of emulated time; the frames the mixer took from the card
    // in them are appended to Left() and Right().
    void Ticks(int count);
    // Runs slices until the condition holds after an event or `limit_ms`
    // passed; gives the time it first held, or -1.
    double TimeWhen(const std::function<bool()>& condition, double limit_ms);
    const std::vector<int16_t>& Left() const { return m_left; }
    const std::vector<int16_t>& Right() const { return m_right; }
    void ClearFrames();

    // The PIC's request bit of a line.
    static bool Requested(uint32_t irq);
    // What the card's set-up logged (once).
    std::string TakeLog();
    // What the action logs.
    static std::string Logged(const std::function<void()>& action);

    Section_prop& Section() { return *m_gus; }

private:
    uint32_t m_base;
    SoundMachine m_sound;
    std::unique_ptr<Section_prop> m_gus;
    std::vector<int16_t> m_left;
    std::vector<int16_t> m_right;
    std::string m_log;
};
