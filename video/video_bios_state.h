// video/video_bios_state.h -- the video BIOS record. The machine start-up sets
// the two VESA flags from the machine type before any video code runs; the
// video BIOS reads them when it answers VESA requests.
#pragma once

struct VideoBiosState {
    bool vesa_nolfb = false;  // no linear frame buffer ("vesa_nolfb")
    bool vesa_oldvbe = false; // report the old VBE version ("vesa_oldvbe")
};

extern VideoBiosState int10_state;
