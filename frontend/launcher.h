// frontend/launcher.h -- the launcher layer: a host launcher steers the window
// through "TALU_" environment variables (geometry, full-screen rectangle,
// centring, stretch, border crop, viewport rules, swap interval, screenshot
// folder, bezel pictures beside the picture). The layer owns the one real
// window, an SDL OpenGL window, hands every video-mode request an off-screen
// frame surface, and finishes every frame drawn into the window: bezels, the
// fade-in from black and the buffer swap. Its log lines begin "[TALU] " and go
// straight to standard output.
#pragma once

#include <cstdint>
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

// One bezel picture as a texture; width and height are the picture's own.
struct TaluBezelTexture {
    int width = 0, height = 0;
    unsigned texture = 0; // 0: none
};

enum TaluBezel : int {
    BEZEL_LEFT = 0,
    BEZEL_RIGHT = 1,
    BEZEL_LEFT_OVERLAY = 2,
    BEZEL_RIGHT_OVERLAY = 3,
    BEZEL_COUNT = 4,
};

// -1 stands for any value.
struct TaluViewportRule {
    int from_x, from_y, from_width, from_height;
    int to_x, to_y, to_width, to_height;
};

// GLX_MESA_copy_sub_buffer: copies a rectangle of the back buffer to the
// window and leaves the back buffer as it was. Reached through SDL's GL
// loader, as the rest of GLX is SDL's business; the X types are taken as the
// pointer and the integer they are.
struct TaluSubBufferCopy {
    using CopyFn
        = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
    void* display = nullptr;
    unsigned long drawable = 0;
    CopyFn copy = nullptr; // null: frames are swapped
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
    bool stretch_chosen = false; // by TALU_STRETCH or the stretch key: kept whatever "aspect" says
    int border_mode = 0;
    TaluCropRect crop[3];
    double pixel_aspect = 1.0;
    double picture_scale = 1.0;
    SDL_Surface* frame_surface = nullptr;
    int frame_surface_depth = 0;
    unsigned launcher_texture = 0; // 1024 x 1024, for the frame surface
    bool window_open = false;      // the OpenGL window exists (a GL context is current)
    int max_texture_side = 0;      // GL_MAX_TEXTURE_SIZE of the context; 0: not known
    TaluBezelTexture bezels[BEZEL_COUNT];
    int fade_level = 0;
    // The window's picture is out of date whatever the next frame holds: a
    // mode set, resize or full-screen switch, new bezels, a stretch, border
    // or aspect change, a fade step to come. Cleared by the next finished
    // frame that is not darkened by the fade.
    bool redraw_pending = true;
    bool vsync = false; // TALU_VSYNC=1: swaps wait for the display
    // Where set, frames reach the window by copying the back buffer's changed
    // part to it (GLX_MESA_copy_sub_buffer) instead of swapping; the back
    // buffer then keeps what the window shows. Only without vsync: a copy
    // does not wait for the display.
    TaluSubBufferCopy sub_buffer_copy;
    bool CopiesSubBuffer() const { return sub_buffer_copy.copy != nullptr; }
    // The back buffer holds the emulated frame as last presented, so a frame
    // that changed a few lines may redraw and present just those rows. Set by
    // the frame presentation; anything else drawn, swapped or a new mode
    // clears it.
    bool back_buffer_holds_frame = false;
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
// Opens the window again after the video subsystem was restarted (the old
// window and its GL context are gone).
void TALU_ReopenWindow();
// Switches the window when the flag differs from the current state.
void TALU_SetFullscreen(int on);
// Replaces the frame surface; null when SDL cannot create it.
SDL_Surface* TALU_CreateFrameSurface(int width, int height, int depth);
// (frame width / frame height) / (window width / window height).
void TALU_SetPixelAspect(double aspect);
// The front end's output asks for aspect correction ("aspect=true") or not:
// unless the stretch was chosen, the window shows the corrected proportions
// (aspect mode) or square pixels.
void TALU_FollowAspectCorrection(bool corrected);
double TALU_GetPixelAspect();
// Scales the current model-view matrix for a frame of width x height.
void TALU_ApplyStretch(int width, int height);
// The horizontal and vertical scale TALU_ApplyStretch applies for a frame in
// the current window; also sets the picture scale.
void TALU_ComputeStretch(int width, int height, double& scale_x, double& scale_y);
// A band of window rows, counted from the bottom as GL counts them.
struct TaluRows {
    int bottom = 0, height = 0;
};
// Bezels, fade and presentation of a finished frame: the buffer swap and a
// clear for the next frame, or, when the window copies from the back buffer,
// the copy of the whole window or only of `rows` (the caller drew them with
// the scissor set to them).
void TALU_FinishFrame(const TaluRows* rows = nullptr);
// Loads the bezel pictures named by the TALU_BEZEL_* variables (after every
// mode set, which may give a new GL context).
void TALU_InitGL();
// TALU_InitGL unless it ran since the last mode set.
void TALU_EnsureGL();
// Shows the frame surface through the launcher texture: the part that fits
// the texture, cropped to the current border mode's rectangle, stretched as
// the picture is. TALU_PresentFrameSurface is the same; the frame is finished
// by TALU_FinishFrame.
void TALU_DrawFrameSurface();
void TALU_PresentFrameSurface();
// The frame-surface pixel under a window position (from the top left), through
// the same crop and stretch as the drawing; the position itself when no window
// is open. False when the position lies outside the shown picture.
bool TALU_WindowToFrame(int window_x, int window_y, int& frame_x, int& frame_y);
// The first frames of the run are still being faded in from black.
bool TALU_FadeInProgress();
// One bezel texture drawn at x (window pixels from the left, origin at the
// bottom), its first row at the top.
void TALU_DrawTexture(const TaluBezelTexture& bezel, int x, int width, int height);
void TALU_DrawTextureAt(const TaluBezelTexture& bezel, int x);

// Results of TALU_LoadPng.
enum TaluPngResult : int {
    TALU_PNG_OK = 0,
    TALU_PNG_NO_FILE = 1,    // the file does not open (or is no regular file, or too large)
    TALU_PNG_SHORT = 2,      // fewer than 8 bytes
    TALU_PNG_NOT_PNG = 3,    // no PNG signature
    TALU_PNG_NO_DECODER = 4, // the decoder cannot be created
    TALU_PNG_NO_INFO = 5,    // the image information cannot be created
    TALU_PNG_BAD_IMAGE = 6,  // the image does not decode, or a side is 0 or too large
};
// The largest side of a bezel picture, whatever the GL limit allows.
constexpr uint32_t TALU_PNG_MAX_SIDE = 8192;
// Reads a PNG picture of any colour type and depth as 8-bit RGBA, rows top
// first; pixels is only changed on success.
int TALU_LoadPng(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height);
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

// The folder screenshots go to: TALU_SCREENSHOTS_DIR when it is set, else the
// captures folder given, where the sound and video captures go too.
std::string TALU_ScreenshotsFolder(const std::string& captures);
// Path of the next screenshot: folder/base-kind-YYMMDDhhmm-NN.png, counting up.
std::string TALU_MakeScreenshotPath(const std::string& kind, const std::string& captures);
// Creates the next screenshot file exclusively, never through a symbolic link,
// stepping the counter past names that exist. Returns the open descriptor and
// the path, or -1 when no file could be created.
int TALU_CreateScreenshotFile(
    const std::string& kind, const std::string& captures, std::string& path);

// Frees the frame surface and forgets the window (SDL is shutting down).
void TALU_Shutdown();

// One "[TALU] " line (or part of one) on standard output.
void TALU_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
