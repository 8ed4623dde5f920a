// frontend/host_hooks.h -- what the machine core may call "upward" in the front
// end: the event pump, the window caption and hot-key registration.
#pragma once

// Handles every pending host event; may raise the quit request.
void GFX_PumpEvents();

// Sets the window caption. cycles: the cycle count, or the percentage in max
// mode; -1 keeps the last value. frameskip: -1 keeps the last value.
void GFX_UpdateWindowCaption(int cycles, int frameskip, bool paused);

// Default key of a hot key.
enum MapperHotkey : int {
    HK_F1 = 0,
    HK_F2,
    HK_F3,
    HK_F4,
    HK_F5,
    HK_F6,
    HK_F7,
    HK_F8,
    HK_F9,
    HK_F10,
    HK_F11,
    HK_F12,
    HK_RETURN,
    HK_KP_MINUS,
    HK_SCROLL_LOCK,
    HK_PRINT_SCREEN,
    HK_PAUSE,
    HK_ESCAPE2,
    HK_ESCAPE,
    HK_Q,
    HK_S,
};

// Modifier mask of a hot key.
enum MapperModifier : int {
    MAPPER_MOD_NONE = 0,
    MAPPER_MOD1 = 1, // Ctrl
    MAPPER_MOD2 = 2, // Alt
    MAPPER_MOD3 = 4,
};

// Hot-key handler: true when the key combination is pressed, false on release.
using MapperHandlerFn = void (*)(bool pressed);

// Creates the mapper event "hand_" + event_name bound to the key with the
// modifiers, unless an event with the same button text exists already.
void MAPPER_RegisterHotkey(MapperHandlerFn handler, MapperHotkey key, int modifiers,
    const char* event_name, const char* button_text);
