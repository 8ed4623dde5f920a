// frontend/gfx_state.h -- the front end's one state record: host settings from
// the "sdl" section, the window and output state, mouse capture and the values
// the window caption last showed. Private to frontend/.
#pragma once

#include <cstdint>
#include <vector>

#include <SDL.h>

#include "frontend/output.h"

// How frames reach the screen.
enum OutputPath : int {
    OUTPUT_SURFACE = 0, // an SDL surface
    OUTPUT_OPENGL = 1,  // a texture drawn on the launcher's OpenGL window
};

// One rectangle per changed run of a frame: a list of 1025 entries holds at
// most 512 changed runs, so this is room to spare.
constexpr int GFX_MAX_UPDATE_RECTS = 1024;

struct GfxState {
    bool fullscreen = false;
    bool fulldouble = false;
    uint16_t full_width = 0, full_height = 0;     // desktop size when not given
    bool full_fixed = false;                      // "fullresolution" was "desktop" or a size
    uint16_t window_width = 0, window_height = 0; // 0: the scaled frame size
    bool autolock = false;
    int sensitivity = 0; // percent
    bool wait_on_error = false;
    int priority_focused = 0, priority_unfocused = 0; // levels 0-5
    OutputPath configured_output = OUTPUT_SURFACE;

    bool sdl_started = false;
    bool windib_driver = false; // never set on this host: no "windib" driver
    int joystick_count = 0;
    bool console_output_lost = false; // the log writes nothing
    uint8_t left_alt_state = SDL_KEYUP, right_alt_state = SDL_KEYUP;

    uint8_t desktop_depth = 0;
    bool output_active = false; // frames may be drawn
    bool frame_open = false;
    uint32_t frame_width = 0, frame_height = 0;
    uint32_t frame_flags = 0; // GfxCapability word of the last output request
    double scale_x = 1.0, scale_y = 1.0;
    GfxOutputCallback output_callback = nullptr;
    OutputPath active_output = OUTPUT_SURFACE;
    SDL_Surface* surface = nullptr; // what SDL_SetVideoMode_Wrap returned
    SDL_Surface* blit_surface = nullptr;
    SDL_Rect clip {};                               // where the frame lies on the screen surface
    SDL_Rect update_rects[GFX_MAX_UPDATE_RECTS] {}; // changed runs of one frame
    uint32_t mode_width = 0, mode_height = 0, mode_bpp = 0, mode_flags = 0;

    uint32_t texture = 0, pixel_buffer = 0, display_list = 0;
    int max_texture_size = 0;
    bool use_pixel_buffer = false;
    std::vector<uint8_t> frame_pixels;
    uint64_t frame_pitch = 0;
    void* gl_gen_buffers = nullptr;
    void* gl_bind_buffer = nullptr;
    void* gl_delete_buffers = nullptr;
    void* gl_buffer_data = nullptr;
    void* gl_map_buffer = nullptr;
    void* gl_unmap_buffer = nullptr;

    bool mouse_captured = false;
    bool cursor_hidden_by_guest = false;
    bool autolock_armed = false;
    bool fullscreen_locked = false, fullscreen_lock_flag = false;
    uint32_t last_joystick_poll = 0, focus_gained_at = 0; // SDL ticks, ms
    bool fast_forward_toggle = false;
    int caption_cycles = 0, caption_frameskip = 0;
    bool sticky_saved = false;
};

extern GfxState gfx_state;
// Repeats gfx_state.mouse_captured for the mapper editor.
extern bool gfx_mouse_captured;
