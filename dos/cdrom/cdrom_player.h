// dos/cdrom/cdrom_player.h -- the one CD-audio player that images and host
// drives read by digital extraction share. The mixer's channel handler reads
// raw sectors of the playing medium one at a time, just ahead of what the
// mixer asks for.
#pragma once

#include <cstdint>

#include "dos/cdrom/cdrom.h"

// A medium whose raw sectors the player reads.
class CdAudioSource {
public:
    virtual ~CdAudioSource() = default;
    // One raw sector of 2352 bytes; false ends the play.
    virtual bool FetchAudioSector(uint8_t* buffer, uint32_t sector) = 0;
};

// A medium came or went: the first one creates (once) and enables the
// "CDAUDIO" channel, the last one disables it; a going medium that plays is
// forgotten.
void CDIMAGE_PlayerImageCreated();
void CDIMAGE_PlayerImageDestroyed(CdAudioSource* source);

// Plays [start, start + count) of the medium; `audible` false leaves the
// player idle (a data track).
void CDIMAGE_PlayerStart(CdAudioSource* source, uint32_t start, uint32_t count, bool audible);
void CDIMAGE_PlayerPause(bool paused);
void CDIMAGE_PlayerHalt();
void CDIMAGE_PlayerSetControl(CdAudioControl control);

struct CdPlayerState {
    bool playing;
    bool paused;
    uint32_t current; // the next sector to fetch
};
CdPlayerState CDIMAGE_PlayerState();
