// The "render" section and the frame-skip hot keys. The section is read at
// start-up and again whenever one of its properties changes while the
// machine runs; only a change that alters the picture rebuilds the output.
#include <cstring>
#include <string>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/property.h"
#include "config/section.h"
#include "config/string_util.h"
#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "machine/init_functions.h"
#include "render/render_control.h"
#include "render/render_host.h"
#include "render/render_state.h"

namespace {
// Settles which scaler, frame skip and aspect setting the render pipeline uses, and applies them
// to the shared render_state. RENDER_Startup reads the section, lets the command line override the
// scaler, looks its name up in the table below and rebuilds the output if the picture is affected.
// The two hot-key handlers registered at its end change the same frame-skip count between runs,
// without a rebuild.
struct ScalerType {
    const char* name;
    ScalerKind kind;
    uint64_t size;
};
// Names are in lower case because the lookup compares them exactly, after the setting has been
// lowered.
constexpr ScalerType SCALER_TYPES[] = {
    {"none", SCALER_NORMAL, 1},
    {"normal2x", SCALER_NORMAL, 2},
    {"normal3x", SCALER_NORMAL, 3},
    {"advmame2x", SCALER_ADVMAME, 2},
    {"advmame3x", SCALER_ADVMAME, 3},
    {"advinterp2x", SCALER_ADVINTERP, 2},
    {"advinterp3x", SCALER_ADVINTERP, 3},
    {"hq2x", SCALER_HQ, 2},
    {"hq3x", SCALER_HQ, 3},
    {"2xsai", SCALER_2XSAI, 2},
    {"super2xsai", SCALER_SUPER2XSAI, 2},
    {"supereagle", SCALER_SUPEREAGLE, 2},
    {"tv2x", SCALER_TV, 2},
    {"tv3x", SCALER_TV, 3},
    {"rgb2x", SCALER_RGB, 2},
    {"rgb3x", SCALER_RGB, 3},
    {"scan2x", SCALER_SCAN, 2},
    {"scan3x", SCALER_SCAN, 3},
};

void ShowFrameSkip()
{
    CONSOLE_PrintLine("Frame Skip at %d", int(render_state.frame_skip));
    GFX_UpdateWindowCaption(-1, int(render_state.frame_skip), false);
}
} // namespace

void RENDER_FrameSkipUp(bool pressed)
{
    if (!pressed)
        return;
    // The upper bound matches the clamp in RENDER_Startup, so both paths keep the count within
    // 0-10.
    if (render_state.frame_skip < 10)
        ++render_state.frame_skip;
    ShowFrameSkip();
}

void RENDER_FrameSkipDown(bool pressed)
{
    if (!pressed)
        return;
    // The count is unsigned: a decrement at 0 would wrap to a huge value.
    if (render_state.frame_skip > 0)
        --render_state.frame_skip;
    ShowFrameSkip();
}

void RENDER_Startup(Section* section)
{
    auto* props = static_cast<Section_prop*>(section);
    RenderState& r = render_state;
    // The old values are saved before the settings overwrite them; the rebuild decision at the end
    // compares against them.
    const uint64_t old_size = r.scaler_size;
    const bool old_aspect = r.aspect_correction;
    const bool old_forced = r.forced;
    const ScalerKind old_kind = r.scaler_kind;

    // First above last marks an empty range of stored palette indices.
    r.first = 256;
    r.last = 0;
    r.aspect_correction = props->ReadBool("aspect");
    const int32_t skip = props->ReadInt("frameskip");
    // Clamped while still signed, so -3 gives 0 and 25 gives 10; converting first would turn -3
    // into a huge number.
    r.frame_skip = uint64_t(skip < 0 ? 0 : skip > 10 ? 10 : skip);
    r.skip_count = 0;

    // The switches stay on the command line, so every later run of this
    // function applies them again.
    ArgumentList* arguments = config_registry ? config_registry->Arguments() : nullptr;
    std::string value;
    // -scaler wins when both switches are present. "-forcescaler hq2x" becomes the line
    // "scaler=hq2x forced", whose second word is read back below as the force value.
    if (arguments && arguments->GetStringAfter("-scaler", value))
        props->HandleLine("scaler=" + value);
    else if (arguments && arguments->GetStringAfter("-forcescaler", value))
        props->HandleLine("scaler=" + value + " forced");

    std::string type, force;
    if (Prop_multival* scaler = props->ReadMultiValue("scaler")) {
        type = scaler->SubSection()->ReadString("type");
        force = scaler->SubSection()->ReadString("force");
    }
    UTIL_LowerString(type);
    UTIL_LowerString(force);
    r.forced = force == "forced";
    // A name found in no row leaves the previous kind and size in place.
    for (const ScalerType& t : SCALER_TYPES) {
        if (type == t.name) {
            r.scaler_kind = t.kind;
            r.scaler_size = t.size;
        }
    }

    // Later runs rebuild only once a source is defined (bpp not 0). A forced scaler, before or
    // now, rebuilds even if nothing else differs; a new frame skip alone does not.
    if (!r.started) {
        // No frame starts before the first source is defined.
        r.updating = true;
    } else if (r.src.bpp
        && (r.aspect_correction != old_aspect || r.scaler_kind != old_kind
            || r.scaler_size != old_size || r.forced || old_forced)) {
        render_host.present_frame(nullptr);
        RENDER_Rebuild();
    }
    r.started = true;
    MAPPER_RegisterHotkey(RENDER_FrameSkipDown, HK_F7, MAPPER_MOD1, "decfskip", "Dec Fskip");
    MAPPER_RegisterHotkey(RENDER_FrameSkipUp, HK_F8, MAPPER_MOD1, "incfskip", "Inc Fskip");
    GFX_UpdateWindowCaption(-1, int(r.frame_skip), false);
}
