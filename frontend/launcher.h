// frontend/launcher.h -- the launcher layer: a host launcher steers the window
// through "TALU_" environment variables (geometry, full-screen rectangle,
// centring, stretch, border crop, viewport rules, swap interval, screenshot
// folder). The layer owns the one real window, an SDL OpenGL window, and hands
// every video-mode request an off-screen frame surface. Its log lines begin
// "[TALU] " and go straight to standard output.
#pragma once

#include <string>
#include <vector>

#include <SDL.h>

enum TaluStretchMode : int {
    STRETCH_SQUARE_PIXELS = 0,
    STRETCH_FILL = 1,
    STRETCH_ASPECT = 2,
};

struct TaluCropRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// -1 stands for any value.
struct TaluViewportRule {
    int from_x, from_y, from_width, from_height;
    int to_x, to_y, to_width, to_height;
};

struct TaluState {
    bool environment_read = false;
    bool gl_loaded = false;
    int fullscreen = 0;
    int window_width = 0, window_height = 0;
    int current_width = 0, current_height = 0; // last mode set; the GL viewport
    int full_x = 0, full_y = 0, full_width = 0, full_height = 0;
    char fullscreen_kind = 0; // '1': a borderless window instead of a real full-screen mode
    int centre_x = 0, centre_y = 0;
    bool centre_pending = true;
    int stretch_mode = STRETCH_SQUARE_PIXELS;
    int border_mode = 0;
    TaluCropRect crop[3];
    double pixel_aspect = 1.0;
    double picture_scale = 1.0;
    SDL_Surface* frame_surface = nullptr;
    int frame_surface_depth = 0;
    unsigned launcher_texture = 0;
    bool window_open = false; // the OpenGL window exists (a GL context is current)
    int fade_level = 0;
    int attribute_nesting = 0, matrix_nesting = 0;
    int screenshot_counter = 1;
    std::vector<TaluViewportRule> viewport_rules;
    int stored_rect[4] = {0, 0, 0, 0};
};

extern TaluState talu_state;

// Reads the environment once (main, once SDL's video is up).
void TALU_EnsureInitialised();
void TALU_ReadEnvironment();
// Parses TALU_VIEWPORT-style rule text into talu_state.viewport_rules.
void TALU_ParseViewport(const char* text);

// Creates the real window (960 x 540 unless full screen) and its GL state.
void TALU_CreateWindow(int fullscreen);
// Switches the window when the flag differs from the current state.
void TALU_SetFullscreen(int on);
// Replaces the frame surface; null when SDL cannot create it.
SDL_Surface* TALU_CreateFrameSurface(int width, int height, int depth);
// (frame width / frame height) / (window width / window height).
void TALU_SetPixelAspect(double aspect);
double TALU_GetPixelAspect();
// Scales the current model-view matrix for a frame of width x height.
void TALU_ApplyStretch(int width, int height);
// The horizontal and vertical scale TALU_ApplyStretch applies for a frame in
// the current window; also sets the picture scale.
void TALU_ComputeStretch(int width, int height, double& scale_x, double& scale_y);
// Fade, buffer swap and clear of a finished frame.
void TALU_FinishFrame();
// Acts on SDL_VIDEORESIZE; answers 0 (the event is not consumed) for every event.
int TALU_OnVideoResize(const SDL_Event& event);
// The key event's modifiers, Num Lock and Caps Lock aside, are Left Alt alone.
bool TALU_OnlyLeftAltHeld(const SDL_KeyboardEvent& event);
void TALU_CycleStretch();
void TALU_CycleBorder();
int TALU_GetStretch();
void TALU_SetStretch(int mode);
int TALU_GetBorder();
void TALU_SetBorder(int mode);
void TALU_SetCropRect(int mode, int x, int y, int width, int height);
void TALU_SetCropRects(int x, int y, int width, int height);
int TALU_IsFullscreen();
std::string TALU_WindowTitle(const std::string& fallback);
void TALU_SetStoredRect(int a, int b, int c, int d);
bool TALU_GetStoredRect(int& a, int& b, int& c, int& d);
void TALU_SetPictureScale(double scale);
void TALU_SetViewportSize(int width, int height);

// Path of the next screenshot: folder/base-kind-YYMMDDhhmm-NN.png, counting up.
std::string TALU_MakeScreenshotPath(const std::string& kind);
// Creates the next screenshot file exclusively, never through a symbolic link,
// stepping the counter past names that exist. Returns the open descriptor and
// the path, or -1 when no file could be created.
int TALU_CreateScreenshotFile(const std::string& kind, std::string& path);

// Frees the frame surface and forgets the window (SDL is shutting down).
void TALU_Shutdown();
