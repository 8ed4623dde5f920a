// dos/cdrom/cdrom_player.h -- the one CD-audio player that all images share,
// as the images drive it. The mixer's channel handler reads raw sectors of
// the playing image one at a time, just ahead of what the mixer asks for.
#pragma once

#include <cstdint>

#include "dos/cdrom/cdrom.h"

class CDROM_Interface_Image;

// An image came or went: the first one creates (once) and enables the
// "CDAUDIO" channel, the last one disables it; a going image that plays is
// forgotten.
void CDIMAGE_PlayerImageCreated();
void CDIMAGE_PlayerImageDestroyed(CDROM_Interface_Image* image);

// Plays [start, start + count) of the image; `audible` false leaves the
// player idle (a data track).
void CDIMAGE_PlayerStart(
    CDROM_Interface_Image* image, uint32_t start, uint32_t count, bool audible);
void CDIMAGE_PlayerPause(bool paused);
void CDIMAGE_PlayerHalt();
void CDIMAGE_PlayerSetControl(CdAudioControl control);

struct CdPlayerState {
    bool playing;
    bool paused;
    uint32_t current; // the next sector to fetch
};
CdPlayerState CDIMAGE_PlayerState();
