// The "sdl" section and GUI_Startup.
#include "frontend/sdl_section.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include <SDL.h>

#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "config/string_util.h"
#include "frontend/console.h"
#include "frontend/event_pump.h"
#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"
#include "frontend/launcher.h"
#include "frontend/mapper.h"
#include "frontend/output.h"

// Defines the shared display state and the "sdl" configuration section that fills it. One function
// declares the settings, and its start-up function later reads them into gfx_state, applies the
// process priority, works out the sizes, takes the mouse, opens the window, asks OpenGL for its
// limits and registers the hot keys. The declaration needs config_registry to be set already, and
// start-up needs SDL to be running. Frame output and the program's shut-down read the same
// gfx_state afterwards, so the values left here decide how they behave.
GfxState gfx_state;
bool gfx_mouse_captured = false;

namespace {

// Words the two parts of "priority" accept, ended by a null pointer. PriorityLevel keeps its own
// table of the same words, so a word added only here would pass as a setting and then get the
// fallback level.
constexpr const char* PRIORITY_NAMES[]
    = {"lowest", "lower", "normal", "higher", "highest", "pause", nullptr};

// Nice values standing for the priority levels 1-5 (0 runs as 1).
constexpr int PRIORITY_NICE[] = {19, 19, 10, 0, -5, -10};

// Compares the whole word with case respected: "higher" gives 4, while "Higher" or an empty string
// gives the fallback. GUI_Startup passes 0 as the fallback, so an unknown word runs at nice 19,
// just as "lowest" does.
int PriorityLevel(const std::string& name, int fallback)
{
    static const struct {
        const char* name;
        int level;
    } levels[]
        = {{"lowest", 1}, {"lower", 2}, {"normal", 3}, {"higher", 4}, {"highest", 5}, {"pause", 0}};
    for (const auto& entry : levels) {
        if (name == entry.name)
            return entry.level;
    }
    return fallback;
}

// At most 99 characters, lower-cased, as the setting is compared.
std::string LowerSetting(const std::string& text)
{
    std::string out = text.substr(0, 99);
    UTIL_LowerString(out);
    return out;
}

// "WxH": both numbers read as C atoi reads them (leading digits, 0 without),
// clamped to what the 16-bit sizes can hold.
void SplitSize(const std::string& text, uint16_t& width, uint16_t& height)
{
    // Only a lower-case x separates the numbers, so callers lower the text first. Without one,
    // both sizes keep the values the caller gave them, which is why GUI_Startup sets them to 0
    // beforehand.
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return;
    auto number = [](const std::string& part) -> uint16_t {
        const long value = std::strtol(part.c_str(), nullptr, 10);
        if (value <= 0)
            return 0;
        // "1024x768" gives 1024 and 768, and "70000x600" gives 65535 and 600. Without the clamp,
        // 70000 would wrap to 4464 in 16 bits.
        return value > 65535 ? 65535 : uint16_t(value);
    };
    width = number(text.substr(0, x));
    height = number(text.substr(x + 1));
}

// 32 x 32 window icon: a dark grey tile with a light frame and a green
// "screen" in the middle, built once. Each pixel is red, green, blue, unused.
const uint8_t* IconPixels()
{
    // Static because SDL_CreateRGBSurfaceFrom does not copy the pixels: the icon surface points
    // straight into this array.
    static uint8_t pixels[32 * 32 * 4];
    static bool built = false;
    if (!built) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Rows follow each other without padding, 128 bytes apiece. The pixel at x 10, y
                // 10 starts at (10 * 32 + 10) * 4 = 1320 and falls in the green area, which spans
                // 22 columns and 17 rows.
                uint8_t* p = pixels + (y * 32 + x) * 4;
                uint8_t r = 0x30, g = 0x30, b = 0x38;
                if (x == 0 || y == 0 || x == 31 || y == 31)
                    r = g = b = 0xC0;
                else if (x >= 5 && x <= 26 && y >= 6 && y <= 22)
                    r = 0x10, g = 0xA0, b = 0x40;
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 0;
            }
        }
        built = true;
    }
    return pixels;
}

// Needs the video mode to be set first, since OpenGL answers only for a current context. The
// fields are reset before the early return, so a run without a context ends up with no buffer
// functions and a texture limit of 0.
void ProbeOpenGL()
{
    GfxState& gfx = gfx_state;
    gfx.frame_pixels.clear();
    gfx.pixel_buffer = 0;
    gfx.texture = 0;
    gfx.display_list = 0;
    gfx.max_texture_size = 0;
    gfx.use_pixel_buffer = false;
    // Without the launcher's GL window (a headless video driver) there is no
    // context to ask, and frames take the surface path.
    if (!talu_state.window_open) {
        CONSOLE_PrintLine("SDL:OPENGL: The window has no OpenGL context, frames go to the "
                          "frame surface");
        return;
    }
    // Starts at 0 so that a query that fails and writes nothing leaves a limit of 0 rather than a
    // random number.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    gfx.max_texture_size = max_size;
    gfx.gl_gen_buffers = SDL_GL_GetProcAddress("glGenBuffersARB");
    gfx.gl_bind_buffer = SDL_GL_GetProcAddress("glBindBufferARB");
    gfx.gl_delete_buffers = SDL_GL_GetProcAddress("glDeleteBuffersARB");
    gfx.gl_buffer_data = SDL_GL_GetProcAddress("glBufferDataARB");
    gfx.gl_map_buffer = SDL_GL_GetProcAddress("glMapBufferARB");
    gfx.gl_unmap_buffer = SDL_GL_GetProcAddress("glUnmapBufferARB");
    // glGetString returns null when it fails, so the pointer is tested before it is searched.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions && *extensions) {
        // Both tests are needed: some OpenGL libraries return an address for functions the driver
        // does not support, so the extension must be listed as well. One missing function turns
        // pixel buffers off altogether, so code that sees the flag set can rely on all six
        // pointers.
        gfx.use_pixel_buffer = std::strstr(extensions, "GL_ARB_pixel_buffer_object")
            && gfx.gl_gen_buffers && gfx.gl_bind_buffer && gfx.gl_delete_buffers
            && gfx.gl_buffer_data && gfx.gl_map_buffer && gfx.gl_unmap_buffer;
    }
}

} // namespace

// Levels outside 0 to 5 are ignored, which keeps the table index in range. The default "higher" is
// level 4 and asks for nice -5. A negative value normally needs privilege, and a refused request
// leaves the process at its former priority.
void GFX_ApplyPriorityLevel(int level)
{
    if (level < 0 || level > 5)
        return;
    setpriority(PRIO_PROCESS, 0, PRIORITY_NICE[level]);
}

void GFX_GuardStickyKeys(bool /*restore*/)
{
    gfx_state.sticky_saved = true;
}

void GFX_InstallWindowIcon()
{
    // The pitch of 128 is 32 pixels of 4 bytes. The masks take red from the lowest byte, which on
    // a little-endian host is the first one IconPixels writes. With no alpha mask the fourth byte
    // has no effect.
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(
        const_cast<uint8_t*>(IconPixels()), 32, 32, 32, 128, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    SDL_WM_SetIcon(icon, nullptr);
    // Frees only the surface header: SDL leaves pixel memory supplied by the caller alone, so the
    // static array can serve another call.
    if (icon)
        SDL_FreeSurface(icon);
}

// Only declares: GUI_Startup is handed over as the section's start-up and runs when the registry
// starts its sections, after the configuration files and environment have been read. Names and
// types here must match the Read calls there.
void GUI_AddSdlSection()
{
    Section_prop* sdl = config_registry->AddPropertySection("sdl", GUI_Startup, false);
    sdl->RegisterInit(MAPPER_ReadSettings, false);

    // The key named in the help text is bound at the end of GUI_Startup, as is the one for
    // "autolock"; a changed binding needs its text changed too.
    sdl->DefineBool("fullscreen", CHANGE_ALWAYS, false)
        ->SetHelpText("Start quarvo directly in fullscreen. (Press ALT-Enter to go back)");
    sdl->DefineBool("fulldouble", CHANGE_ALWAYS, false)
        ->SetHelpText("Use double buffering in fullscreen. It can reduce screen flickering, "
                      "but it can also result in a slow Quarvo.");
    sdl->DefineString("fullresolution", CHANGE_ALWAYS, "original")
        ->SetHelpText("What resolution to use for fullscreen: original, desktop or a fixed size "
                      "(e.g. 1024x768).\n"
                      "  Using your monitor's native resolution with aspect=true might give the "
                      "best results.\n"
                      "  If you end up with small window on a large screen, try an output "
                      "different from surface.");
    sdl->DefineString("windowresolution", CHANGE_ALWAYS, "original")
        ->SetHelpText("Scale the window to this size IF the output device supports hardware "
                      "scaling.\n"
                      "  (output=surface does not!)");
    Prop_string* output = sdl->DefineString("output", CHANGE_ALWAYS, "surface");
    output->SetAllowedValues({"surface", "overlay", "opengl", "openglnb", "ddraw"});
    output->SetHelpText("What video system to use for output.");
    sdl->DefineBool("autolock", CHANGE_ALWAYS, true)
        ->SetHelpText("Mouse will automatically lock, if you click on the screen. (Press "
                      "CTRL-F10 to unlock)");
    Prop_int* sensitivity = sdl->DefineInt("sensitivity", CHANGE_ALWAYS, 100);
    sensitivity->SetMinMax(1, 1000);
    sensitivity->SetHelpText("Mouse sensitivity.");
    sdl->DefineBool("waitonerror", CHANGE_ALWAYS, true)
        ->SetHelpText("Wait before closing the console if quarvo has an error.");

    Prop_multival* priority = sdl->DefineMultiValue("priority", CHANGE_ALWAYS, ",");
    priority->SetHelpText("Priority levels for quarvo. Second entry behind the comma is for "
                          "when quarvo is not focused/minimized.\n"
                          "  pause is only valid for the second entry.");
    Section_prop* parts = priority->SubSection();
    // "active" has to be defined before "inactive", because the help text promises that the entry
    // behind the comma is the one for an unfocused window.
    parts->DefineString("active", CHANGE_ALWAYS, "higher")->SetAllowedValues(PRIORITY_NAMES);
    parts->DefineString("inactive", CHANGE_ALWAYS, "normal")->SetAllowedValues(PRIORITY_NAMES);
    priority->ComposeDefault();

    sdl->DefinePath("mapperfile", CHANGE_ALWAYS, "mapper-SVN.map")
        ->SetHelpText("File used to load/save the key/event mappings from. Resetmapper only "
                      "works with the default value.");
    sdl->DefineBool("usescancodes", CHANGE_ALWAYS, true)
        ->SetHelpText("Avoid usage of symkeys, might not work on all operating systems.");
}

void GUI_Startup(Section* section)
{
    GfxState& gfx = gfx_state;
    auto* props = static_cast<Section_prop*>(section);
    // Registered before the steps that can end in a fatal error, so the release is already in
    // place if the video start-up below fails.
    section->RegisterShutdown(GFX_ReleaseOutput, false);

    // GFX_BeginFrame refuses frames while output_active is false; it becomes true once
    // GFX_ConfigureOutput has made a buffer.
    gfx.output_active = false;
    gfx.frame_open = false;
    GFX_InstallWindowIcon();
    gfx.fullscreen_locked = false;
    gfx.fullscreen_lock_flag = false;

    // FRONTEND_Main toggles full screen only when this is still false, so the setting and the
    // -fullscreen switch together do not cancel each other out.
    gfx.fullscreen = props->ReadBool("fullscreen");
    // Read ahead of the video set-up, so that a failure further down already honours the setting
    // when FRONTEND_Main decides whether to wait.
    gfx.wait_on_error = props->ReadBool("waitonerror");

    // "pause" as the first part leaves the focused level at 0, which runs as "lowest".
    Section_prop* priority = props->ReadMultiValue("priority")->SubSection();
    gfx.priority_focused = PriorityLevel(priority->ReadString("active"), 0);
    gfx.priority_unfocused = PriorityLevel(priority->ReadString("inactive"), 0);
    GFX_ApplyPriorityLevel(gfx.priority_focused);

    // Both flags must be false before GFX_ToggleMouseCapture is called below, so that the toggle
    // starts from a released mouse.
    gfx.mouse_captured = false;
    gfx_mouse_captured = false;
    gfx.autolock_armed = false;
    gfx.full_fixed = false;

    gfx.full_width = 0;
    gfx.full_height = 0;
    const std::string full = LowerSetting(props->ReadString("fullresolution"));
    if (!full.empty() && full != "original") {
        // Set for "desktop" as well as for a written size. "desktop" leaves both sizes at 0 and
        // gets its numbers from the screen query below.
        gfx.full_fixed = true;
        if (full != "desktop")
            SplitSize(full, gfx.full_width, gfx.full_height);
    }
    gfx.window_width = 0;
    gfx.window_height = 0;
    // Unlike the full-screen size, 0 by 0 is kept here: it results from "original", from an empty
    // setting and from text without an x.
    const std::string window = LowerSetting(props->ReadString("windowresolution"));
    if (!window.empty() && window != "original")
        SplitSize(window, gfx.window_width, gfx.window_height);

    gfx.fulldouble = props->ReadBool("fulldouble");
    // One missing number replaces both: "1024x" gives 1024 by 0, and the desktop's size is then
    // used whole. The query comes before the mode set below because SDL 1.2 reports the desktop's
    // size only until a video mode is set; after that it reports the mode.
    if (gfx.full_width == 0 || gfx.full_height == 0) {
        // The desktop's size; this host has no other screen metrics to ask.
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        gfx.full_width = info ? uint16_t(info->current_w) : 0;
        gfx.full_height = info ? uint16_t(info->current_h) : 0;
    }

    gfx.autolock = props->ReadBool("autolock");
    if (!gfx.autolock)
        SDL_ShowCursor(SDL_DISABLE);
    gfx.cursor_hidden_by_guest = false;
    gfx.sensitivity = props->ReadInt("sensitivity");
    // "output" is read for compatibility only: frames always take the OpenGL path.
    gfx.configured_output = OUTPUT_OPENGL;
    GFX_ToggleMouseCapture();

    TALU_CreateWindow(gfx.fullscreen ? 1 : 0);
    std::printf("[TALU] SDL_SetVideoMode in GUI_Startup\n");
    std::fflush(stdout);
    // A depth of 0 asks SDL for the display's own depth, which is read back from the surface
    // below.
    gfx.surface = SDL_SetVideoMode_Wrap(640, 400, 0, SDL_OPENGL);
    if (!gfx.surface) {
        CONSOLE_PrintLine("Could not initialize OpenGL, switching back to surface");
        gfx.configured_output = OUTPUT_SURFACE;
    } else {
        ProbeOpenGL();
    }
    if (!gfx.surface)
        UTIL_FatalError("Could not initialize video: %s", SDL_GetError());
    // The capture above came before the window existed, when SDL has nothing
    // to grab for: it is applied again now that the launcher's window is open.
    if (gfx.mouse_captured) {
        SDL_WM_GrabInput(SDL_GRAB_ON);
        SDL_ShowCursor(SDL_DISABLE);
    }

    // The fatal check above guarantees a surface by this point.
    gfx.desktop_depth = gfx.surface->format->BitsPerPixel;
    if (gfx.desktop_depth == 24)
        CONSOLE_PrintLine("SDL: You are running in 24 bpp mode, this will slow down things!");
    gfx.frame_open = false;
    gfx.output_active = false;
    SDL_WM_SetCaption("Quarvo", "SVN");

    // These go in during section start-up because FRONTEND_Main prepares the mapper's bindings
    // right after all sections have started. Four key combinations share one quit handler, and
    // each has its own label as the last argument.
    MAPPER_RegisterHotkey(GFX_QuitKey, HK_Q, MAPPER_MOD2, "shutdown", "ShutDownAltQ");
    MAPPER_RegisterHotkey(GFX_QuitKey, HK_F4, MAPPER_MOD2, "shutdown", "ShutDownAltF4");
    MAPPER_RegisterHotkey(GFX_QuitKey, HK_ESCAPE, MAPPER_MOD1, "shutdown", "ShutDownCtrlEscape");
    MAPPER_RegisterHotkey(GFX_QuitKey, HK_F9, MAPPER_MOD1, "shutdown", "ShutDown");
    MAPPER_RegisterHotkey(GFX_GrabKey, HK_F10, MAPPER_MOD1, "capmouse", "Cap Mouse");
    MAPPER_RegisterHotkey(GFX_FullscreenKey, HK_RETURN, MAPPER_MOD2, "fullscr", "Fullscreen");
    MAPPER_RegisterHotkey(
        GFX_RestartKey, HK_ESCAPE2, MAPPER_MOD1 | MAPPER_MOD2, "restart", "Restart");
    MAPPER_RegisterHotkey(GFX_PauseKey, HK_PAUSE, MAPPER_MOD2, "pause", "Pause Quar");
}
