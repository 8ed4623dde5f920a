// The launcher layer: environment, the OpenGL window and its mode sets, the
// frame surface, stretching, the Left-Alt keys' gate and the screenshot paths.
// Everything runs on the emulation thread, which owns the GL context.
#include "frontend/launcher.h"

#include <GL/gl.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include "machine/host_clock.h"

// Turns the launcher's settings into window state and keeps the SDL window, its size and its
// scaling in step with them. Environment values are read once into talu_state, which the functions
// here and the drawing code share instead of passing settings around. Window creation, reopening,
// full-screen switches and resizes all end in SetVideoMode, which records the size, sets the GL
// viewport and has TALU_InitGL reload what depends on the context. The environment must be read
// with SDL's video up and before the first mode set, and GL is touched only while window_open is
// true. Setters that change the picture raise redraw_pending, so that an otherwise unchanged frame
// is drawn again.
TaluState talu_state;

namespace {

constexpr int WINDOW_WIDTH = 960;
constexpr int WINDOW_HEIGHT = 540;
constexpr int LAUNCHER_TEXTURE_SIDE = 1024;
// Environment numbers beyond this are refused: no window or position needs
// more, and the geometry arithmetic stays far from overflow.
constexpr long ENV_NUMBER_LIMIT = 65535;

const char* Env(const char* name)
{
    return std::getenv(name);
}

// Answers 0 both for an unset variable and for an empty one, so callers cannot tell the two apart.
char FirstChar(const char* name)
{
    const char* value = Env(name);
    return value ? value[0] : 0;
}

// "%d,%d,..." as the launcher writes it: numbers separated by commas, reading
// stops at the first thing that is not one; missing numbers stay 0. A number
// outside the accepted range is refused (counts as missing) with a warning.
void ReadNumberList(const char* name, int* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = 0;
    const char* text = Env(name);
    if (!text)
        return;
    const char* at = text;
    for (int i = 0; i < count; ++i) {
        // From the second number on, a comma must stand exactly where the last number ended:
        // "10,20 30" fills two entries and leaves the rest 0.
        if (i > 0) {
            if (*at != ',')
                return;
            ++at;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not reset it on success, so a stale ERANGE would
        // refuse a good number.
        errno = 0;
        const long value = std::strtol(at, &end, 10);
        if (end == at)
            return;
        if (errno == ERANGE || value > ENV_NUMBER_LIMIT || value < -ENV_NUMBER_LIMIT) {
            TALU_Log("WARNING: %s holds a number out of range, ignored\n", name);
            // A refused number still uses up its place, so the numbers after it keep their
            // positions: "70000,5" gives 0 and 5.
            out[i] = 0;
        } else {
            out[i] = int(value);
        }
        at = end;
    }
}

// SDL reads this variable while it sets a mode, so the call must come before SDL_SetVideoMode.
void PutWindowPosition(int x, int y)
{
    char value[42];
    std::snprintf(value, sizeof(value), "%d,%d", x, y);
    setenv("SDL_VIDEO_WINDOW_POS", value, 1);
    TALU_Log("SDL_VIDEO_WINDOW_POS=%s\n", value);
}

// SDL reports the desktop's size here only until the first mode set; later it is the size of the
// current mode. Without video information both sides become 0.
void DesktopSize(int& width, int& height)
{
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    width = info ? info->current_w : 0;
    height = info ? info->current_h : 0;
}

// Opens or changes the window from talu_state alone: callers store the wanted size or full-screen
// flag first, then call this. Anything that TALU_InitGL reads, such as vsync, must be set by then
// too.
void SetVideoMode()
{
    talu_state.redraw_pending = true;
    int width, height;
    uint32_t flags = SDL_OPENGL | SDL_DOUBLEBUF;
    if (talu_state.fullscreen) {
        PutWindowPosition(talu_state.full_x, talu_state.full_y);
        flags |= talu_state.fullscreen_kind == '1' ? SDL_NOFRAME : SDL_FULLSCREEN;
        width = talu_state.full_width;
        height = talu_state.full_height;
    } else {
        flags |= SDL_RESIZABLE;
        width = talu_state.window_width;
        height = talu_state.window_height;
        // Centring happens once, at the first windowed mode set, so that later resizes do not pull
        // the window back. The position is the centre less half the size: centre 1000,600 with a
        // 960 x 540 window gives 520,330. A 0 in either coordinate counts as no centre given.
        if (talu_state.centre_pending) {
            talu_state.centre_pending = false;
            if (talu_state.centre_x != 0 && talu_state.centre_y != 0)
                PutWindowPosition(
                    talu_state.centre_x - width / 2, talu_state.centre_y - height / 2);
        }
    }
    SDL_Surface* window = SDL_SetVideoMode(width, height, 0, flags);
    // A refused mode leaves no GL context: GL is then not touched until a
    // later mode set succeeds.
    talu_state.window_open = window && (window->flags & SDL_OPENGL);
    // The size asked for is recorded, also when the mode was refused; stretch, bezels and mouse
    // mapping all calculate with it.
    talu_state.current_width = width;
    talu_state.current_height = height;
    TALU_Log("Size is now %dx%d (wanted %dx%d)\n", width, height, width, height);
    if (talu_state.window_open)
        glViewport(0, 0, width, height);
    // The position was meant for this mode set alone; left in place, it would move the window
    // again at the next one.
    setenv("SDL_VIDEO_WINDOW_POS", "", 1);
    // A mode set may bring a new GL context, so everything loaded into the old one counts as gone
    // until TALU_InitGL has run again.
    talu_state.gl_loaded = false;
    if (talu_state.window_open)
        TALU_InitGL();
}

// The 1024 x 1024 texture the frame surface is shown through, zero at first.
void CreateLauncherTexture()
{
    // Cleared before the window check, so that without a window no name from an earlier context
    // remains.
    talu_state.launcher_texture = 0;
    if (!talu_state.window_open)
        return;
    // The full 1024 x 1024 storage (4 MiB of RGBA) is allocated here once, because the later frame
    // uploads use glTexSubImage2D, which can only fill existing storage.
    std::vector<uint8_t> zeros(size_t(LAUNCHER_TEXTURE_SIDE) * LAUNCHER_TEXTURE_SIDE * 4, 0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    talu_state.launcher_texture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, LAUNCHER_TEXTURE_SIDE, LAUNCHER_TEXTURE_SIDE, 0,
        GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    // GL's default minifying filter expects mipmaps; as none are uploaded, the texture would be
    // incomplete and not shown without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
}

void SkipSpaces(const char* text, size_t& pos)
{
    while (text[pos] == ' ')
        ++pos;
}

// One number of a viewport rule: its first character whatever it is, then up
// to two decimal digits; "*" alone means any value (-1).
bool ParseViewportNumber(const char* text, size_t& pos, int& value)
{
    SkipSpaces(text, pos);
    if (text[pos] == 0)
        return false;
    char token[4] = {text[pos], 0, 0, 0};
    ++pos;
    for (int i = 1; i < 3 && std::isdigit(static_cast<unsigned char>(text[pos])); ++i)
        token[i] = text[pos++];
    // A fourth character that is a digit makes the number too long: "320" passes, while "1234"
    // stops at the 4 and fails the rule.
    if (std::isdigit(static_cast<unsigned char>(text[pos])) && token[2] != 0)
        return false;
    value = std::strcmp(token, "*") == 0 ? -1 : std::atoi(token);
    return true;
}

bool ParseRule(const char* text, size_t& pos, TaluViewportRule& rule)
{
    // The pointers stand in the order of the text, four numbers before the arrow and four after
    // it, as in "0 0 320 200 => 0 0 640 400".
    int* fields[8] = {&rule.from_x, &rule.from_y, &rule.from_width, &rule.from_height, &rule.to_x,
        &rule.to_y, &rule.to_width, &rule.to_height};
    for (int i = 0; i < 4; ++i) {
        if (!ParseViewportNumber(text, pos, *fields[i]))
            return false;
    }
    SkipSpaces(text, pos);
    if (text[pos] != '=')
        return false;
    // The '>' is optional: "=" alone separates the two halves as well.
    ++pos;
    if (text[pos] == '>')
        ++pos;
    for (int i = 4; i < 8; ++i) {
        if (!ParseViewportNumber(text, pos, *fields[i]))
            return false;
    }
    return true;
}

// Keeps only what is safe in a file name: lower-case letters, digits, '_' and '-'.
std::string FileNamePart(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // gives for bytes above 127. Dropped characters leave no gap: "My Game: 2" becomes
        // "mygame2".
        const char c = char(std::tolower(static_cast<unsigned char>(*p)));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out.push_back(c);
    }
    return out;
}

} // namespace

// Text beyond 511 characters is cut. No newline is added, so the format must bring its own, and
// each call writes the prefix again. The flush makes lines appear at once even when standard
// output is a pipe or file.
void TALU_Log(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fputs("[TALU] ", stdout);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void TALU_ReadEnvironment()
{
    talu_state.environment_read = true;
    TALU_Log("Init\n");
    const char border = FirstChar("TALU_BORDER");
    if (border == '1' || border == '2')
        talu_state.border_mode = border - '0';
    const char stretch = FirstChar("TALU_STRETCH");
    if (stretch == '1' || stretch == '2')
        talu_state.stretch_mode = stretch - '0';
    // Any non-empty value counts as a choice, so "0" keeps the default square pixels and also
    // stops TALU_FollowAspectCorrection from changing them.
    talu_state.stretch_chosen = stretch != 0;
    talu_state.fullscreen_kind = FirstChar("TALU_FULLSCREEN_MODE");

    int rect[4];
    ReadNumberList("TALU_FULLSCREEN_RECT", rect, 4);
    talu_state.full_x = rect[0];
    talu_state.full_y = rect[1];
    talu_state.full_width = rect[2];
    talu_state.full_height = rect[3];
    // A rectangle that is missing, or has a side of 0 or less, takes the desktop's size for both
    // sides; its position is kept.
    if (talu_state.full_width <= 0 || talu_state.full_height <= 0)
        DesktopSize(talu_state.full_width, talu_state.full_height);

    int centre[2];
    ReadNumberList("TALU_WINDOW_CENTER", centre, 2);
    talu_state.centre_x = centre[0];
    talu_state.centre_y = centre[1];

    if (const char* viewport = Env("TALU_VIEWPORT"))
        TALU_ParseViewport(viewport);
}

void TALU_EnsureInitialised()
{
    if (!talu_state.environment_read)
        TALU_ReadEnvironment();
}

void TALU_ParseViewport(const char* text)
{
    size_t pos = 0;
    // Rules are separated by ';' or ','. A faulty rule is logged and left out, and parsing goes on
    // only if it stopped right at a separator; any other byte there ends the whole parse. Rules
    // are appended, so a second call adds to the list.
    for (;;) {
        TaluViewportRule rule {};
        if (ParseRule(text, pos, rule)) {
            TALU_Log("Viewport transformation: %3d %3d %3d %3d => %3d %3d %3d %3d\n", rule.from_x,
                rule.from_y, rule.from_width, rule.from_height, rule.to_x, rule.to_y, rule.to_width,
                rule.to_height);
            talu_state.viewport_rules.push_back(rule);
        } else {
            TALU_Log("Error parsing wiewport transformation\n");
        }
        SkipSpaces(text, pos);
        const char next = text[pos];
        if (next == 0)
            return;
        ++pos;
        if (next != ';' && next != ',') {
            TALU_Log("Unexpected byte (%d) while parsing viewport option\n", int(int8_t(next)));
            return;
        }
    }
}

void TALU_CreateWindow(int fullscreen)
{
    TALU_EnsureInitialised();
    // When set, this replaces the whole full-screen rectangle read earlier, numbers missing from
    // it becoming 0.
    if (Env("TALU_GEOMETRY")) {
        int rect[4];
        ReadNumberList("TALU_GEOMETRY", rect, 4);
        talu_state.full_x = rect[0];
        talu_state.full_y = rect[1];
        // A negative size means nothing; 0 asks SDL for the desktop's size.
        talu_state.full_width = rect[2] < 0 ? 0 : rect[2];
        talu_state.full_height = rect[3] < 0 ? 0 : rect[3];
    }
    TALU_Log("Create window fullscreen=%d\n", fullscreen);
    talu_state.fullscreen = fullscreen;
    talu_state.window_width = WINDOW_WIDTH;
    talu_state.window_height = WINDOW_HEIGHT;

    // Must be known before SetVideoMode: SDL applies GL attributes when it sets the mode, and
    // TALU_InitGL uses sub-buffer copies only when vsync is off.
    talu_state.vsync = FirstChar("TALU_VSYNC") == '1';
    const int interval = talu_state.vsync ? 1 : 0;
    TALU_Log("Setting OpenGL swap interval to %d\n", interval);
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, interval);
    TALU_Log("Setting OpenGL double-buffer mode\n");
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    SetVideoMode();
    CreateLauncherTexture();
    if (talu_state.window_open && !talu_state.gl_loaded)
        TALU_InitGL();
}

void TALU_ReopenWindow()
{
    // The bezel names are forgotten, not deleted, because their context is gone. This has to
    // precede SetVideoMode, whose TALU_InitGL reloads the bezels and would otherwise delete the
    // old names in the new context, where they may belong to other textures.
    talu_state.window_open = false;
    for (TaluBezelTexture& bezel : talu_state.bezels)
        bezel = TaluBezelTexture {};
    SetVideoMode();
    CreateLauncherTexture();
}

void TALU_SetFullscreen(int on)
{
    if (on == talu_state.fullscreen)
        return;
    TALU_Log("Fullscreen = %d\n", on);
    talu_state.fullscreen = on;
    SetVideoMode();
}

SDL_Surface* TALU_CreateFrameSurface(int width, int height, int depth)
{
    // The old surface is freed first, so pointers returned by earlier calls are invalid from here
    // on. The layer keeps ownership of the new one; callers must not free it.
    if (talu_state.frame_surface) {
        SDL_FreeSurface(talu_state.frame_surface);
        talu_state.frame_surface = nullptr;
    }
    // Zero masks let SDL choose the channel layout for the depth; the upload to the launcher
    // texture handles depths 16 and 32.
    talu_state.frame_surface = SDL_CreateRGBSurface(0, width, height, depth, 0, 0, 0, 0);
    talu_state.frame_surface_depth = depth;
    return talu_state.frame_surface;
}

void TALU_SetPixelAspect(double aspect)
{
    talu_state.redraw_pending = true;
    TALU_Log("Pixel aspect = %0.2f\n", aspect);
    talu_state.pixel_aspect = aspect;
}

void TALU_FollowAspectCorrection(bool corrected)
{
    // A stretch set by the user or the environment wins over what the output asks for.
    if (talu_state.stretch_chosen)
        return;
    talu_state.stretch_mode = corrected ? STRETCH_ASPECT : STRETCH_SQUARE_PIXELS;
    talu_state.redraw_pending = true;
}

double TALU_GetPixelAspect()
{
    return talu_state.pixel_aspect;
}

void TALU_ComputeStretch(int width, int height, double& scale_x, double& scale_y)
{
    scale_x = 1.0;
    scale_y = 1.0;
    // Filling the window needs no scaling, and an empty frame or window would lead to a division
    // by zero below.
    if (talu_state.stretch_mode == STRETCH_FILL || width <= 0 || height <= 0
        || talu_state.current_width <= 0 || talu_state.current_height <= 0) {
        talu_state.picture_scale = 1.0;
        return;
    }
    const double aspect = talu_state.stretch_mode == STRETCH_ASPECT ? talu_state.pixel_aspect : 1.0;
    const double window_ratio = double(talu_state.current_width) / talu_state.current_height;
    // Dividing by the pixel aspect gives the proportions to show. A 320 x 200 frame with aspect
    // 1.2 has 1.6 / 1.2 = 1.333; in a 960 x 540 window (1.778) scale_x is 0.75, so the picture is
    // 720 pixels wide with a band of 120 on each side.
    const double frame_ratio = (double(width) / height) / aspect;
    if (window_ratio > frame_ratio) {
        scale_x = frame_ratio / window_ratio; // pillar-box
        talu_state.picture_scale = scale_x;
    } else {
        scale_y = window_ratio / frame_ratio; // letter-box
        // Only the horizontal scale is recorded, since the bezels derive their side bands from it;
        // 1.0 means no bands, hence no bezels.
        talu_state.picture_scale = 1.0;
    }
}

void TALU_ApplyStretch(int width, int height)
{
    double sx, sy;
    // Runs even without a window, so that picture_scale stays current. The scaling below
    // multiplies the current matrix, so the caller has to save and restore it.
    TALU_ComputeStretch(width, height, sx, sy);
    if (!talu_state.window_open)
        return;
    if (sx != 1.0)
        glScalef(float(sx), 1.0f, 1.0f);
    if (sy != 1.0)
        glScalef(1.0f, float(sy), 1.0f);
}

int TALU_OnVideoResize(const SDL_Event& event)
{
    if (event.type == SDL_VIDEORESIZE) {
        TALU_Log("Set Video Mode %d %d (SDL_VIDEORESIZE)\n", event.resize.w, event.resize.h);
        // Kept as the windowed size, which a later return from full screen uses again.
        talu_state.window_width = event.resize.w;
        talu_state.window_height = event.resize.h;
        SetVideoMode();
    }
    return 0;
}

bool TALU_OnlyLeftAltHeld(const SDL_KeyboardEvent& event)
{
    // An exact comparison: Left Alt together with Shift, Ctrl or Right Alt does not pass.
    return (event.keysym.mod & ~(KMOD_NUM | KMOD_CAPS)) == KMOD_LALT;
}

void TALU_CycleStretch()
{
    int next;
    switch (talu_state.stretch_mode) {
    case STRETCH_FILL:
        next = STRETCH_SQUARE_PIXELS;
        break;
    case STRETCH_ASPECT:
        next = STRETCH_FILL;
        break;
    case STRETCH_SQUARE_PIXELS:
        // A NaN aspect compares unequal, so it goes to aspect mode too.
        next = talu_state.pixel_aspect == 1.0 ? STRETCH_FILL : STRETCH_ASPECT;
        break;
    default:
        next = STRETCH_SQUARE_PIXELS;
        break;
    }
    talu_state.stretch_mode = next;
    talu_state.stretch_chosen = true;
    talu_state.redraw_pending = true;
    TALU_Log("Stretch = %d\n", next);
}

// Steps 0, 2, 1 and back to 0; any other value goes to 1.
void TALU_CycleBorder()
{
    talu_state.redraw_pending = true;
    switch (talu_state.border_mode) {
    case 0:
        talu_state.border_mode = 2;
        break;
    case 1:
        talu_state.border_mode = 0;
        break;
    case 2:
        talu_state.border_mode = 1;
        break;
    default:
        talu_state.border_mode = 1;
        break;
    }
}

int TALU_GetStretch()
{
    return talu_state.stretch_mode;
}

void TALU_SetStretch(int mode)
{
    talu_state.stretch_mode = mode;
    talu_state.stretch_chosen = true;
    talu_state.redraw_pending = true;
    TALU_Log("Stretch = %d\n", mode);
}

int TALU_GetBorder()
{
    return talu_state.border_mode;
}

void TALU_SetBorder(int mode)
{
    talu_state.redraw_pending = true;
    talu_state.border_mode = mode;
}

void TALU_SetCropRect(int mode, int x, int y, int width, int height)
{
    talu_state.redraw_pending = true;
    // The mode indexes the three-element crop array, so other values must not get past here. A
    // rectangle whose width and height are both 0 makes the drawing show the whole surface.
    if (mode < 0 || mode > 2) {
        TALU_Log("WARNING: Invalid border crop mode\n");
        return;
    }
    talu_state.crop[mode] = {x, y, width, height};
}

// Gives border modes 0 and 1 the same rectangle; mode 2 keeps its own.
void TALU_SetCropRects(int x, int y, int width, int height)
{
    talu_state.redraw_pending = true;
    talu_state.crop[0] = {x, y, width, height};
    talu_state.crop[1] = {x, y, width, height};
}

int TALU_IsFullscreen()
{
    return talu_state.fullscreen;
}

std::string TALU_WindowTitle(const std::string& fallback)
{
    const char* title = Env("TALU_WINDOW_TITLE");
    return title ? std::string(title) : fallback;
}

void TALU_SetStoredRect(int a, int b, int c, int d)
{
    talu_state.stored_rect[0] = a;
    talu_state.stored_rect[1] = b;
    talu_state.stored_rect[2] = c;
    talu_state.stored_rect[3] = d;
}

// The outputs are written in any case; the answer is false while the third or fourth value is 0,
// as it is before anything was stored.
bool TALU_GetStoredRect(int& a, int& b, int& c, int& d)
{
    a = talu_state.stored_rect[0];
    b = talu_state.stored_rect[1];
    c = talu_state.stored_rect[2];
    d = talu_state.stored_rect[3];
    return c != 0 && d != 0;
}

// Holds only until the next TALU_ComputeStretch, which sets the scale anew.
void TALU_SetPictureScale(double scale)
{
    talu_state.picture_scale = scale;
}

// Changes only the recorded size that the scaling calculates with, not the window or the GL
// viewport; the next mode set overwrites it.
void TALU_SetViewportSize(int width, int height)
{
    talu_state.current_width = width;
    talu_state.current_height = height;
}

std::string TALU_ScreenshotsFolder(const std::string& captures)
{
    const char* folder = Env("TALU_SCREENSHOTS_DIR");
    return folder ? folder : captures;
}

std::string TALU_MakeScreenshotPath(const std::string& kind, const std::string& captures)
{
    const char* base_env = Env("TALU_SCREENSHOTS_BASE");
    std::string base = FileNamePart(base_env ? base_env : "screenshot");
    if (base.empty())
        base = "screenshot";
    std::string kind_part = FileNamePart(kind.c_str());
    const std::string folder = TALU_ScreenshotsFolder(captures);

    const HostLocalTime now = HOST_Clock().LocalTime();
    char stamp[64];
    // Two digits each for year, month, day, hour and minute: 14:07 on day 5 of month 3 in 2031
    // gives 3103051407.
    std::snprintf(stamp, sizeof(stamp), "%02d%02d%02d%02d%02d", now.year % 100, now.month, now.day,
        now.hour, now.minute);
    char path[4096];
    std::snprintf(path, sizeof(path), "%s/%s-%s-%s-%02d.png", folder.c_str(), base.c_str(),
        kind_part.c_str(), stamp, talu_state.screenshot_counter);
    // Advances on every call, whether or not a file is created, so each path gets a new number. It
    // stops at INT_MAX because signed overflow is undefined.
    if (talu_state.screenshot_counter < INT_MAX)
        ++talu_state.screenshot_counter;
    TALU_Log("Screenshot: %s\n", path);
    return path;
}

int TALU_CreateScreenshotFile(
    const std::string& kind, const std::string& captures, std::string& path)
{
    // A bounded number of tries: a folder full of old screenshots must not hang the run.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Each try builds a fresh path with the next counter value, which is how existing names
        // are passed over. On success the path matches the descriptor, which the caller must
        // close.
        path = TALU_MakeScreenshotPath(kind, captures);
        const int fd
            = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            return fd;
        // Only a name already taken is worth another try; a missing folder or a refused permission
        // would fail the same way each time.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The environment stays marked as read, so opening a window later uses the settings already held.
// With window_open false, the frame drawing and finishing functions return before touching GL.
void TALU_Shutdown()
{
    if (talu_state.frame_surface)
        SDL_FreeSurface(talu_state.frame_surface);
    talu_state.frame_surface = nullptr;
    talu_state.window_open = false;
    talu_state.gl_loaded = false;
    // The textures went with the context.
    for (TaluBezelTexture& bezel : talu_state.bezels)
        bezel = TaluBezelTexture {};
}
