// Stand-ins for the front end's event pump, caption and hot-key registry until
// the SDL front end is built: no host events, no window, hot keys recorded only.
#include "frontend/host_hooks.h"

void GFX_PumpEvents() {}

void GFX_UpdateWindowCaption(int /*cycles*/, int /*frameskip*/, bool /*paused*/) {}

void MAPPER_RegisterHotkey(MapperHandlerFn /*handler*/, MapperHotkey /*key*/, int /*modifiers*/,
                           const char* /*event_name*/, const char* /*button_text*/)
{
}
