// Tandy sound as a user records it: bare-machine runs tests/guest/tandy.asm
// on a VGA machine with "tandy" on and no Sound Blaster, and the wave capture
// is measured. The tone generator's 440.4 Hz tone (3579545 / (32 x 254)) is a
// unipolar square wave, so it carries a positive DC offset; the DAC plays a
// 1 kHz sine that sox made at 16051 Hz, 3579545 / 223, through DMA channel 1,
// and the block's end raises IRQ 7 once; 0040:00D4 reads FFh, the DAC BIOS
// that the device asked for being there and idle. And what taking the secondary DMA
// controller away tells the user.
#include <algorithm>

#include <gtest/gtest.h>

#include "support/guest_wave.h"

namespace {

// The guest image with its samples appended from sector 19 on: 8192 bytes of
// a 1 kHz sine made by sox at 16051 Hz, 8-bit unsigned.
std::string TandyImage(const TempFolder& folder)
{
    const std::string samples = folder.File("sine.raw");
    const CommandRun sox = RunCommand("sox -r 16051 -n -r 16051 -c 1 -b 8 -e unsigned-integer "
                                      "-t raw '"
        + samples + "' synth 8192s sine 1000 vol 0.8 2>&1");
    EXPECT_EQ(sox.status, 0) << sox.out;
    const std::string image = folder.File("tandy.img");
    EXPECT_EQ(RunCommand("cat '" + std::string(QUARVO_GUEST_DIR) + "/tandy.img' '" + samples
                  + "' > '" + image + "'")
                  .status,
        0);
    return image;
}

TEST(TandyWave, ToneAndDmaBlockInTheCapture)
{
    TempFolder folder;
    const GuestWave run = GUEST_RunWithWaveCapture(
        folder, TandyImage(folder), "--set speaker.tandy=on --set sblaster.sbtype=none");
    ASSERT_EQ(run.run.status, 0) << run.log;
    // 4D4h: the DAC BIOS, asked for by the sound device, is there and idle.
    EXPECT_EQ(run.run.out, "tandy: 4d4 FF\ntandy: dac 5A\ntandy: irq7 01\ntandy: done\n");
    const std::vector<int16_t>& left = run.left;

    // The tone: 1000 ms from its first loud sample; measured 10 ms inside.
    const size_t tone = WAVE_FindLoud(left, 0, 1000);
    ASSERT_LT(tone + 44100, left.size()) << "no tone";
    const size_t from = tone + 441, to = tone + 44100 - 441;
    const double mean = WAVE_Mean(left, from, to);
    EXPECT_NEAR(WAVE_CrossingFrequency(left, from, to, mean), 3579545.0 / (32 * 254), 0.2);
    const double dc = WAVE_SoxStat(run.wave, from, to, "DC offset");
    EXPECT_NEAR(dc, 10922.0 / 2 / 32768, 0.01) << "half of the voice's full level";
    EXPECT_EQ(*std::min_element(left.begin() + from, left.begin() + to), 0);

    // The DAC block, after 100 ms of silence: 8192 bytes at 16051 Hz, 510 ms.
    const size_t block = WAVE_FindLoud(left, tone + 44100 + 2205, 1000);
    ASSERT_LT(block + 22050, left.size()) << "no DAC sound";
    EXPECT_NEAR(double(block - tone) / 44.1, 1100.0, 5.0) << "ms from the tone's start";
    EXPECT_NEAR(WAVE_CrossingFrequency(left, block + 441, block + 22050 - 441, 0.0), 1000.0, 1.0);
    EXPECT_NEAR(WAVE_SoxStat(run.wave, block + 441, block + 22050 - 441, "DC offset"), 0.0, 0.01);
}

// Beside a Sound Blaster (the default SB16) the DAC is not there: its ports
// read FFh and the program plays the tone only.
TEST(TandyWave, NoDacBesideASoundBlaster)
{
    TempFolder folder;
    const GuestWave run
        = GUEST_RunWithWaveCapture(folder, TandyImage(folder), "--set speaker.tandy=on");
    ASSERT_EQ(run.run.status, 0) << run.log;
    EXPECT_EQ(run.run.out, "tandy: 4d4 FF\ntandy: dac FF\ntandy: done\n");
    const size_t tone = WAVE_FindLoud(run.left, 0, 1000);
    ASSERT_LT(tone + 44100, run.left.size()) << "no tone";
    EXPECT_EQ(WAVE_FindLoud(run.left, tone + 44100 + 441, 1000), run.left.size())
        << "nothing after the tone";
}

// "tandy" on a VGA machine removes the secondary DMA controller; the SB16 of
// the default configuration set up before it held channel 5, and the log
// says so once.
TEST(TandyWave, LostHighDmaChannelIsNamedOnce)
{
    TempFolder folder;
    const std::string log = folder.File("log.txt");
    const CommandRun run = RunCommand(std::string("env SDL_AUDIODRIVER=dummy ") + QUARVO_BINARY_DIR
        + "/bare-machine --floppy " + QUARVO_GUEST_DIR
        + "/exit_status.img --set speaker.tandy=on --set sblaster.hdma=6 --set gus.gus=true "
          "--set gus.gusdma=7 2>'"
        + log + "'");
    EXPECT_EQ(run.status, 7);
    const std::string text = ReadWholeFile(log);
    for (const char* line :
        {"TANDY: the secondary DMA controller is removed; the Sound Blaster loses its 16-bit DMA "
         "channel 6\n",
            "TANDY: the secondary DMA controller is removed; the Gravis UltraSound loses its DMA "
            "channel 7\n"}) {
        SCOPED_TRACE(line);
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "said twice";
    }
}

} // namespace
