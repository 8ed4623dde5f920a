// The Gravis UltraSound as a DOS program finds and plays it, on the real
// program, headless: GUSTEST.COM (tests/guest/dos/gustest.asm) reads SET
// ULTRASND from AUTOEXEC.BAT's environment, resets the card, picks its IRQ
// and DMA, uploads a 1 kHz tone by DMA (8-bit) and through the DRAM port
// (16-bit), loops each for one second on voice 0 at volume FFF0h and pan 7,
// and counts timer 1's interrupts for a second. Its report must be the same
// without sound and with SDL's disk driver, which writes every buffer the
// host's audio callback filled into a file; there both notes must be
// 1000 Hz and as loud on each side as the card's volume curve makes them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/guest_wave.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

// Volume 4095 less the pan-7 attenuations (pan table entries 8 and 7, in
// 1/1024 volume steps) lands on volume curve entries 3978 and 3954, whose
// factors (8192 at 4095, divided by 1.002709201 per step down) are 5969 and
// 5593; the card scales each sample by factor / 16384.
constexpr double LEFT_FACTOR = 5969.0 / 16384.0;
constexpr double RIGHT_FACTOR = 5593.0 / 16384.0;

std::string Golden()
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/sound/golden/gustest.txt");
}

void RunProgram(const TempFolder& home, bool nosound, const std::vector<std::string>& env)
{
    const std::string dir = home.File("DIR");
    const std::string guest = QUARVO_GUEST_DIR "/dos/";
    ASSERT_EQ(RunCommand("mkdir '" + dir + "' && cp '" + guest + "gustest.com' '" + dir
                  + "/GUSTEST.COM' && cp '" + guest + "tone8.raw' '" + dir + "/TONE8.RAW' && cp '"
                  + guest + "tone16.raw' '" + dir + "/TONE16.RAW'")
                  .status,
        0);
    const std::string conf = home.Write("gus.conf",
        std::string("[mixer]\nnosound=") + (nosound ? "true" : "false") + "\n[gus]\ngus=true\n");
    RunQuarvoHeadless(
        home.Path(), {"mount c '" + dir + "'", "c:", "gustest > out.txt"}, {"-conf", conf}, env);
}

// RMS of a tone file's samples on the 16-bit scale.
double ToneRms(const std::string& name, bool sixteen)
{
    const std::string bytes = ReadWholeFile(std::string(QUARVO_GUEST_DIR) + "/dos/" + name);
    double squares = 0;
    size_t count = 0;
    for (size_t i = 0; i + (sixteen ? 1 : 0) < bytes.size(); i += sixteen ? 2 : 1, ++count) {
        const double value = sixteen
            ? double(int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)))
            : double(int8_t(bytes[i])) * 256.0;
        squares += value * value;
    }
    return count ? std::sqrt(squares / double(count)) : 0.0;
}

// sox's RMS amplitude of one side (1 left, 2 right) of frames [start, end) of
// the raw file, on the 16-bit scale.
double SoxRms(const std::string& raw, size_t start, size_t end, int side)
{
    const CommandRun stat = RunCommand("sox -t raw -r 44100 -e signed-integer -b 16 -c 2 '" + raw
        + "' -n trim " + std::to_string(start) + "s " + std::to_string(end - start) + "s remix "
        + std::to_string(side) + " stat 2>&1");
    EXPECT_EQ(stat.status, 0) << stat.out;
    const size_t at = stat.out.find("RMS     amplitude:");
    if (at == std::string::npos) {
        ADD_FAILURE() << stat.out;
        return 0.0;
    }
    return std::stod(stat.out.substr(at + 18)) * 32768.0;
}

// The notes: stretches of samples above 2000 on the left, joined across
// quiet gaps under 200 ms (the program leaves 300 ms between its notes).
std::vector<WaveStretch> FindNotes(const std::vector<int16_t>& left)
{
    constexpr size_t JOIN = 44100 / 5;
    std::vector<WaveStretch> notes;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::abs(left[i]) <= 2000)
            continue;
        if (!notes.empty() && i - notes.back().end < JOIN)
            notes.back().end = i + 1;
        else
            notes.push_back({i, i + 1});
    }
    return notes;
}

TEST(GusProgram, SameReportWithoutSoundAndOnTheHostDevice)
{
    {
        SCOPED_TRACE("nosound");
        TempFolder home;
        RunProgram(home, true, {});
        EXPECT_EQ(ReadWholeFile(home.File("DIR/OUT.TXT")), Golden());
    }

    SCOPED_TRACE("SDL's disk driver");
    TempFolder home;
    const std::string raw = home.File("h.raw");
    RunProgram(
        home, false, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "SDL_DISKAUDIODELAY=23"});
    EXPECT_EQ(ReadWholeFile(home.File("DIR/OUT.TXT")), Golden());

    const DeviceSound sound = WAVE_ReadDeviceFile(raw);
    const std::vector<int16_t>& left = sound.left;
    const std::vector<WaveStretch> notes = FindNotes(left);
    ASSERT_EQ(notes.size(), 2u) << left.size() << " frames";
    const double tone_rms[2] = {ToneRms("tone8.raw", false), ToneRms("tone16.raw", true)};
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n ? "16-bit note" : "8-bit note");
        // 10 ms inside either end, and where the host's device got every
        // buffer; a busy host may still stretch or drop a frame here and
        // there, so the period is the median over ten crossings.
        const WaveStretch clean
            = WAVE_LongestWithoutGap(sound, {notes[n].start + 441, notes[n].end - 441});
        const size_t start = clean.start + 1;
        const size_t end = clean.end;
        ASSERT_GT(end, start + 44100 / 4) << "under a quarter of a second without a gap";
        EXPECT_NEAR(WAVE_MedianFrequency(left, clean.start, end, 10), 1000.0, 0.5);

        const auto db = [](double measured, double expected) {
            return 20.0 * std::log10(measured / expected);
        };
        EXPECT_NEAR(db(SoxRms(raw, start, end, 1), tone_rms[n] * LEFT_FACTOR), 0.0, 0.2);
        EXPECT_NEAR(db(SoxRms(raw, start, end, 2), tone_rms[n] * RIGHT_FACTOR), 0.0, 0.2);
    }
}

// CONFIG changing a "gus" setting while the machine runs tears the card down
// and sets it up again: the environment of the shell then holds the new
// ULTRASND line, once, and switching the card off takes both lines away.
TEST(GusProgram, ConfigChangesTheCardWhileRunning)
{
    TempFolder home;
    const std::string dir = home.File("DIR");
    ASSERT_EQ(RunCommand("mkdir '" + dir + "'").status, 0);
    RunQuarvoHeadless(home.Path(),
        {"mount c '" + dir + "'", "c:", "set > before.txt", "config -set gus true", "set > on.txt",
            "config -set gus gusbase=260", "config -set gus ultradir=D:\\GUS", "set > moved.txt",
            "config -set gus false", "set > off.txt"});
    // The lines of a SET listing that begin with ULTRA, each ended by "|".
    const auto lines = [&](const std::string& name) {
        std::string kept;
        const std::string text = ReadWholeFile(dir + "/" + name);
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find("\r\n", at), text.size());
            if (text.compare(at, 5, "ULTRA") == 0)
                kept += text.substr(at, end - at) + "|";
            at = end + 2;
        }
        return kept;
    };
    EXPECT_EQ(lines("BEFORE.TXT"), "");
    EXPECT_EQ(lines("ON.TXT"), "ULTRASND=240,3,3,5,5|ULTRADIR=C:\\ULTRASND|");
    EXPECT_EQ(lines("MOVED.TXT"), "ULTRASND=260,3,3,5,5|ULTRADIR=D:\\GUS|");
    EXPECT_EQ(lines("OFF.TXT"), "");
}

} // namespace
