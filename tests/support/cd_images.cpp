/*
 * Makes small CD images for tests with xorriso and sox, and cue sheets that describe them. The
 * constructor builds a file tree, turns it into an ISO, wraps that in raw sectors and appends a
 * gap and the same tone twice. Sector counts taken from the finished files then give the track
 * positions, so the tools have to run before the cue text is written.
 */
#include "support/cd_images.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "support/run_command.h"

namespace {

// Holds for 0 to 99: 42 becomes 42h.
uint8_t Bcd(uint32_t value)
{
    return uint8_t((value / 10) << 4 | (value % 10));
}

// There are 75 frames a second and 4500 a minute.
std::string Msf(uint32_t frames)
{
    char text[16];
    std::snprintf(
        text, sizeof(text), "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
    return text;
}

} // namespace

std::string CD_Shell(const std::string& command)
{
    const CommandRun run = RunCommand(command + " 2>&1");
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    return run.out;
}

// The image must be a multiple of 2048 bytes: a shorter last piece would make replace() shrink its
// sector. Bytes 2064-2351, after the data, stay 0.
std::string CD_RawMode1(const std::string& iso)
{
    std::string raw;
    for (size_t sector = 0; sector * 2048 < iso.size(); ++sector) {
        std::string bytes(2352, '\0');
        for (int i = 1; i <= 10; ++i)
            bytes[size_t(i)] = char(0xFF);
        // Sector 0 has the address 00:02:00, which is 150 frames.
        const uint32_t frames = uint32_t(sector) + 150;
        bytes[12] = char(Bcd(frames / 4500));
        bytes[13] = char(Bcd((frames / 75) % 60));
        bytes[14] = char(Bcd(frames % 75));
        bytes[15] = 1; // mode 1
        bytes.replace(16, 2048, iso.substr(sector * 2048, 2048));
        raw += bytes;
    }
    return raw;
}

CdImageSet::CdImageSet()
{
    const std::string tree = Path("tree");
    CD_Shell("mkdir -p '" + tree + "/SUB/DEEP'");
    m_folder.Write("tree/TOP.TXT", "top file\r\n");
    m_folder.Write("tree/SUB/S.TXT", "sub\r\n");
    m_folder.Write("tree/SUB/DEEP/INNER.TXT", "inner file\r\n");
    CD_Shell("find '" + tree + "' -exec touch -d @1000000000 {} +");
    CD_Shell("SOURCE_DATE_EPOCH=1000000000 xorriso -as mkisofs -V QVTEST -o '" + Iso() + "' '"
        + tree + "'");
    CD_Shell("sox -n -r 44100 -c 2 -b 16 -e signed -t raw '" + Tone() + "' synth 3 sine 440");
    const std::string iso = ReadWholeFile(Iso());
    const std::string tone = ReadWholeFile(Tone());
    iso_sectors = uint32_t(iso.size() / 2048);
    tone_sectors = uint32_t(tone.size() / 2352);
    m_folder.Write(
        "my disc.bin", CD_RawMode1(iso) + std::string(GAP_SECTORS * 2352, '\0') + tone + tone);
    const uint32_t track2 = iso_sectors + GAP_SECTORS;
    // The PREGAP of track 3 takes no room in the file, so it is not added here.
    const uint32_t track3 = track2 + tone_sectors;
    m_folder.Write("cd.cue",
        "REM made by the test\r\n"
        "CATALOG 1234567890123\r\n"
        "FILE \"my disc.bin\" BINARY\r\n"
        "  TRACK 01 MODE1/2352\r\n"
        "    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n"
        "    TITLE \"Tone\"\r\n"
        "    INDEX 00 "
            + Msf(iso_sectors) + "\r\n    INDEX 01 " + Msf(track2)
            + "\r\n"
              "\r\n"
              "  TRACK 03 AUDIO\r\n"
              "    FLAGS DCP\r\n"
              "    PREGAP 00:01:00\r\n"
              "    INDEX 01 "
            + Msf(track3) + "\r\n");
    m_folder.Write("audio.cue", "FILE tone.raw BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
}
