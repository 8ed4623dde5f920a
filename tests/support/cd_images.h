// tests/support/cd_images.h -- CD images made by a test in its temporary
// folder with the tools a user makes them with: an ISO 9660 image of a small
// tree by xorriso (nested folders, reproducible dates), a tone by sox, and a
// cue/bin set written here: track 1 the ISO as MODE1/2352 sectors, a stored
// two-second gap (INDEX 00) before track 2, the tone, and track 3 the tone
// again behind a one-second PREGAP; the bin's name holds a blank.
#pragma once

#include <cstdint>
#include <string>

#include "support/temp_folder.h"

class CdImageSet {
public:
    CdImageSet();

    std::string Path(const std::string& name) const { return m_folder.File(name); }
    std::string Iso() const { return Path("cd.iso"); }
    std::string Cue() const { return Path("cd.cue"); }
    std::string Bin() const { return Path("my disc.bin"); }
    std::string Tone() const { return Path("tone.raw"); }
    // A cue of the tone alone: a disc without a data track.
    std::string AudioCue() const { return Path("audio.cue"); }
    const TempFolder& Folder() const { return m_folder; }

    uint32_t iso_sectors = 0;                      // of 2048 bytes
    uint32_t tone_sectors = 0;                     // of 2352 bytes
    static constexpr uint32_t GAP_SECTORS = 150;   // stored before track 2's INDEX 01
    static constexpr uint32_t PREGAP_SECTORS = 75; // before track 3, not stored

private:
    TempFolder m_folder;
};

// The ISO's sectors wrapped as raw MODE1 sectors: sync, BCD header, the
// data, zeros where the error codes go.
std::string CD_RawMode1(const std::string& iso);

// Runs a shell command that must succeed; its standard output.
std::string CD_Shell(const std::string& command);
