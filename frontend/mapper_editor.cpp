// The mapper editor: its state, the actions of its buttons, its event loop,
// and how its picture reaches the launcher's window. The picture is 8 bits
// deep; the window takes 32-bit frames, so each redraw converts the picture
// through the six colours into the launcher's frame surface.
#include "frontend/mapper_editor.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include <SDL.h>

#include "config/fatal_error.h"
#include "config/termination.h"
#include "frontend/event_pump.h"
#include "frontend/gfx_state.h"
#include "frontend/host_joystick.h"
#include "frontend/launcher.h"
#include "frontend/mapper.h"
#include "frontend/mapper_binds.h"
#include "frontend/mapper_buttons.h"
#include "frontend/mapper_events.h"
#include "frontend/mapper_file.h"
#include "frontend/mapper_joystick.h"
#include "frontend/output.h"

namespace {
// All functions here work on one shared instance of this state, and it outlives each run of the
// editor. The caption, check and action pointers are null until MAPPER_AddEditorControls has run,
// so that call must come before any selection. The pointers own nothing. An event is selected
// first and then one of its binds. While Add waits, or when nothing is selected, bind is null and
// the check buttons neither paint a mark nor react.
struct EditorState {
    SDL_Surface* surface = nullptr;
    bool exit = false;
    bool redraw = false;
    uint32_t shown_at = 0; // SDL ticks of the last time the picture was shown
    CEvent* event = nullptr;
    CBind* bind = nullptr;
    // Index of the shown bind in event->Binds(). Del and Next work from this index and not from
    // the bind pointer, so the two must be changed together.
    size_t bind_position = 0;
    CEventButton* event_button = nullptr;
    bool waiting = false;
    CCaptionButton* message = nullptr;
    CCaptionButton* event_title = nullptr;
    CCaptionButton* bind_title = nullptr;
    // Indexed by MapperCheckKind, as actions is by MapperBindAction.
    CCheckButton* checks[4] = {};
    CBindButton* actions[5] = {};
};
EditorState editor;

constexpr uint32_t REFRESH_MS = 100;
// Indexed by check kind, so the three modifier kinds must be 0 to 2. Hold has no entry: it is a
// bit in the bind's flags, and both users test for it before indexing.
constexpr uint64_t CHECK_BITS[3] = {MAPPER_MOD1, MAPPER_MOD2, MAPPER_MOD3};

// The text goes through "%s" so that a percent sign in it is not read as a format. SetText also
// requests the redraw that shows the new colour.
void SetMessage(const char* text, uint8_t color)
{
    editor.message->SetText("%s", text);
    editor.message->color = color;
}

// Add is left out because it depends on a selected event, not on a selected bind;
// MAPPER_SelectEvent switches it.
void ShowBindControls(bool shown)
{
    editor.bind_title->enabled = shown;
    editor.actions[MAPPER_BIND_DEL]->enabled = shown;
    editor.actions[MAPPER_BIND_NEXT]->enabled = shown;
    for (CCheckButton* check : editor.checks)
        check->enabled = shown;
    editor.redraw = true;
}

// The position stays where it is, so the following bind moves into view. With three binds,
// deleting position 1 shows the former third one; deleting position 2 leaves two binds, 2 >= 2,
// and the view returns to position 0.
void DeleteBindAtPosition()
{
    CEvent* event = editor.event;
    if (!event || editor.bind_position >= event->Binds().size()) {
        MAPPER_SelectBind(nullptr);
        return;
    }
    CBind* bind = event->Binds()[editor.bind_position];
    // The event's list holds plain pointers, so the bind must come off it before the delete or the
    // list would keep a dangling one.
    event->RemoveBind(bind);
    delete bind; // leaves its host input's list
    const size_t left = event->Binds().size();
    if (editor.bind_position >= left)
        editor.bind_position = 0;
    // This also replaces editor.bind, which still points at the deleted bind and would be read by
    // the next paint of the check buttons.
    MAPPER_SelectBind(left ? event->Binds()[editor.bind_position] : nullptr);
}

void NextBind()
{
    // An empty list must stop here, since the step below takes a remainder by its size.
    if (!editor.event || editor.event->Binds().empty())
        return;
    // Wraps after the last bind: with three binds, position 2 goes to (2 + 1) % 3 = 0.
    editor.bind_position = (editor.bind_position + 1) % editor.event->Binds().size();
    MAPPER_SelectBind(editor.event->Binds()[editor.bind_position]);
}

void SaveBinds()
{
    // A file that cannot be written is logged by the writer; the screen stays.
    if (MAPPER_WriteBindFile())
        SetMessage("Mapper file saved.", MAPPER_COLOR_WHITE);
}

// The picture through the six colours into the 32-bit frame surface.
void ShowPicture()
{
    SDL_Surface* surface = editor.surface;
    // Pixels are written as whole uint32_t values, so a surface of another depth is left alone.
    if (!surface || surface->format->BytesPerPixel != 4)
        return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    // The colours are mapped once per redraw, in the surface's own pixel format, so the inner loop
    // only looks them up.
    uint32_t colors[MAPPER_COLOR_COUNT];
    for (int i = 0; i < MAPPER_COLOR_COUNT; ++i)
        colors[i] = SDL_MapRGB(surface->format, mapper_palette[i].red, mapper_palette[i].green,
            mapper_palette[i].blue);
    const std::vector<uint8_t>& picture = MAPPER_Picture();
    // A surface smaller than the picture shows its top left part; on a larger one the pixels
    // beyond the picture are not touched.
    const uint64_t width = std::min<uint64_t>(MAPPER_PICTURE_WIDTH, uint64_t(surface->w));
    const uint64_t height = std::min<uint64_t>(MAPPER_PICTURE_HEIGHT, uint64_t(surface->h));
    for (uint64_t y = 0; y < height; ++y) {
        // The pitch counts bytes and can be larger than the width times four, so the row is found
        // through a byte pointer.
        auto* row = reinterpret_cast<uint32_t*>(
            static_cast<uint8_t*>(surface->pixels) + y * uint64_t(surface->pitch));
        // The picture's rows are always MAPPER_PICTURE_WIDTH apart, even when the copied width is
        // smaller. The remainder keeps any picture value inside the colour table.
        for (uint64_t x = 0; x < width; ++x)
            row[x] = colors[picture[x + y * MAPPER_PICTURE_WIDTH] % MAPPER_COLOR_COUNT];
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (talu_state.window_open) {
        TALU_PresentFrameSurface();
        TALU_FinishFrame();
    }
}

void Click(const SDL_MouseButtonEvent& button)
{
    int px = button.x, py = button.y;
    // Buttons are laid out in picture coordinates, while SDL reports the mouse in window
    // coordinates.
    TALU_WindowToFrame(button.x, button.y, px, py);
    const std::vector<std::unique_ptr<CButton>>& buttons = MAPPER_Buttons();
    // The search does not stop at the first hit: every button that contains the point gets the
    // click, in list order.
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->Contains(px, py))
            buttons[i]->OnClick();
    }
}

// Groups are asked in list order and the first that makes a bind wins. If none does, waiting stays
// on and the next host event is tried. The caller has checked that an event is selected.
void BindFromHostInput(const SDL_Event& event)
{
    for (CBindGroup* group : MAPPER_BindGroups()) {
        if (CBind* bind = group->BindFromHostEvent(event)) {
            editor.event->AddBind(bind);
            // Ends the waiting and brings the controls back. It shows the event's first bind,
            // while the new one sits at the end of the list.
            MAPPER_SelectEvent(editor.event);
            return;
        }
    }
}
} // namespace

// Text longer than m_text is cut, and vsnprintf still ends it with a zero.
void CCaptionButton::SetText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_text, sizeof(m_text), format, args);
    va_end(args);
    editor.redraw = true;
}

void CCheckButton::Paint()
{
    CTextButton::Paint();
    const CBind* bind = editor.bind;
    // A height below 4 would make the side computed below wrap to a huge number, and a width below
    // the height would start the mark left of the button.
    if (!bind || height < 4 || width < height)
        return;
    const bool set = m_kind == MAPPER_CHECK_HOLD ? (bind->flags & BIND_HOLD) != 0
                                                 : (bind->modifiers & CHECK_BITS[m_kind]) != 0;
    if (!set)
        return;
    // The mark is a square at the right end with a margin of 2. For a 60 by 20 button at (20, 410)
    // the side is 16, filling columns 62 to 77 and rows 412 to 427.
    const uint64_t side = height - 4;
    for (uint64_t row = 0; row < side; ++row) {
        for (uint64_t dot = 0; dot < side; ++dot)
            MAPPER_PutPixel(x + width - height + 2 + dot, y + 2 + row, color);
    }
}

// The change counts at once, saved or not.
void CCheckButton::OnClick()
{
    CBind* bind = editor.bind;
    if (!bind)
        return;
    if (m_kind == MAPPER_CHECK_HOLD)
        bind->flags ^= BIND_HOLD;
    else
        bind->modifiers ^= CHECK_BITS[m_kind];
    editor.redraw = true;
}

void CEventButton::OnClick()
{
    // The old button gets its normal colour back before this one turns green, so a second click on
    // the same button still leaves it green.
    if (editor.event_button)
        editor.event_button->UpdateColor();
    color = MAPPER_COLOR_GREEN;
    MAPPER_SelectEvent(m_event);
    editor.event_button = this;
}

void CBindButton::OnClick()
{
    switch (m_action) {
    case MAPPER_BIND_ADD:
        // From here MAPPER_HandleEditorEvents offers host events to the bind groups, until a bind
        // is made or an event is selected.
        editor.waiting = true;
        editor.bind = nullptr;
        MAPPER_HideBindControls();
        SetMessage("Press a key/joystick button or move the joystick.", MAPPER_COLOR_RED);
        break;
    case MAPPER_BIND_DEL:
        DeleteBindAtPosition();
        break;
    case MAPPER_BIND_NEXT:
        NextBind();
        break;
    case MAPPER_BIND_SAVE:
        SaveBinds();
        break;
    case MAPPER_BIND_EXIT:
        editor.exit = true;
        break;
    }
}

void MAPPER_AddEditorControls()
{
    editor.message = new CCaptionButton(180, 350);
    editor.event_title = new CCaptionButton(0, 350);
    editor.bind_title = new CCaptionButton(0, 365);
    for (CCaptionButton* caption : {editor.message, editor.event_title, editor.bind_title})
        MAPPER_AddButton(caption);
    struct Check {
        uint64_t x, y;
        const char* text;
        MapperCheckKind kind;
    };
    constexpr Check CHECKS[]
        = {{20, 410, "mod1", MAPPER_CHECK_MOD1}, {20, 432, "mod2", MAPPER_CHECK_MOD2},
            {20, 454, "mod3", MAPPER_CHECK_MOD3}, {100, 410, "hold", MAPPER_CHECK_HOLD}};
    for (const Check& check : CHECKS) {
        // Stored by kind and not by table position, so the table's order only decides the drawing
        // order. The actions below work the same way.
        editor.checks[check.kind]
            = new CCheckButton(check.x, check.y, 60, 20, check.text, check.kind);
        MAPPER_AddButton(editor.checks[check.kind]);
    }
    struct Action {
        uint64_t x, y;
        const char* text;
        MapperBindAction action;
    };
    constexpr Action ACTIONS[] = {{250, 400, "Next", MAPPER_BIND_NEXT},
        {250, 380, "Add", MAPPER_BIND_ADD}, {300, 380, "Del", MAPPER_BIND_DEL},
        {400, 450, "Save", MAPPER_BIND_SAVE}, {450, 450, "Exit", MAPPER_BIND_EXIT}};
    for (const Action& action : ACTIONS) {
        editor.actions[action.action]
            = new CBindButton(action.x, action.y, 50, 20, action.text, action.action);
        MAPPER_AddButton(editor.actions[action.action]);
    }
    editor.bind_title->SetText("Bind Title");
}

// Any selection also cancels a waiting Add. With null, Add is disabled too, because a new bind
// needs an event to go to.
void MAPPER_SelectEvent(CEvent* event)
{
    editor.redraw = true;
    editor.waiting = false;
    editor.event = event;
    if (!event) {
        editor.event_title->SetText("EVENT:%s", "none");
        SetMessage("Select an event to change.", MAPPER_COLOR_WHITE);
        editor.bind = nullptr;
        editor.actions[MAPPER_BIND_ADD]->enabled = false;
        MAPPER_HideBindControls();
        return;
    }
    editor.event_title->SetText("EVENT:%s", event->Name());
    SetMessage("Select a different event or hit the Add/Del/Next buttons.", MAPPER_COLOR_WHITE);
    // Must match the front bind selected below.
    editor.bind_position = 0;
    if (event->Binds().empty()) {
        editor.bind = nullptr;
        MAPPER_HideBindControls();
    } else {
        MAPPER_SelectBind(event->Binds().front());
    }
    editor.actions[MAPPER_BIND_ADD]->enabled = true;
}

// Leaves bind_position alone: the caller sets it to this bind's index first, or Del would remove a
// different bind from the one shown.
void MAPPER_SelectBind(CBind* bind)
{
    editor.bind = bind;
    if (!bind) {
        MAPPER_HideBindControls();
        return;
    }
    editor.bind_title->SetText("BIND:%s", bind->DisplayText().c_str());
    ShowBindControls(true);
}

// Only the controls change; callers clear editor.bind themselves.
void MAPPER_HideBindControls()
{
    ShowBindControls(false);
}

void MAPPER_HandleEditorEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_MOUSEBUTTONUP:
            Click(event.button);
            break;
        case SDL_QUIT:
            editor.exit = true; // only the editor ends
            break;
        case SDL_VIDEORESIZE:
            TALU_OnVideoResize(event);
            editor.redraw = true;
            break;
        case SDL_VIDEOEXPOSE:
            editor.redraw = true;
            break;
        default:
            // Mouse releases, quit, resize and expose have their own cases above, so they can
            // never become a bind.
            if (editor.waiting && editor.event)
                BindFromHostInput(event);
            break;
        }
    }
}

void MAPPER_RedrawEditor()
{
    // The launcher fades its first frames in from black, and after a resize
    // the GL drawable takes the window's new size only some frames later: the
    // picture is shown on every pass during the fade and again every 100 ms.
    const uint32_t now = SDL_GetTicks();
    // The unsigned difference stays right when the tick counter wraps: shown at 4294967280 and now
    // at 80 gives 96 ms, still under the limit.
    if (!editor.redraw && !TALU_FadeInProgress() && now - editor.shown_at < REFRESH_MS)
        return;
    // Cleared before painting, so a request made during the paint survives to the next pass.
    editor.redraw = false;
    editor.shown_at = now;
    MAPPER_PaintButtons();
    ShowPicture();
}

// Cursor visibility and mouse capture are noted first and put back at the end. The call returns
// only after the exit flag is set.
void MAPPER_RunEditor()
{
    const int cursor_shown = SDL_ShowCursor(SDL_QUERY);
    SDL_ShowCursor(SDL_ENABLE);
    const bool was_captured = gfx_mouse_captured;
    if (was_captured)
        GFX_ToggleMouseCapture();
    if (gfx_state.frame_open)
        GFX_PresentFrame(nullptr);

    editor.surface
        = SDL_SetVideoMode_Wrap(int(MAPPER_PICTURE_WIDTH), int(MAPPER_PICTURE_HEIGHT), 8, 0);
    if (!editor.surface)
        UTIL_FatalError("Could not initialize video mode for mapper: %s", SDL_GetError());

    // The state survives from an earlier run, so the button left green then is reset before its
    // pointer is dropped.
    if (editor.event_button) {
        editor.event_button->UpdateColor();
        editor.event_button = nullptr;
    }
    // Still true from the previous Exit; without this the loop would not run at all.
    editor.exit = false;
    editor.redraw = true;
    MAPPER_SelectEvent(nullptr);

    // SDL drops every pending event when an event kind is switched; with no
    // host joystick there is nothing to switch.
    const bool joysticks = MAPPER_HostJoystickCount() > 0;
    if (joysticks)
        HOST_Joysticks().SetEventsEnabled(true);
    while (!editor.exit) {
        // A termination signal ends the run here as it does in the machine.
        HOST_QuitOnTermination();
        MAPPER_RedrawEditor();
        MAPPER_HandleEditorEvents();
        // Gives up the processor between passes, since neither polling nor a skipped redraw waits.
        SDL_Delay(1);
    }
    if (joysticks)
        HOST_Joysticks().SetEventsEnabled(false);
    // The call is a toggle, so it is made only if the capture is still off.
    if (was_captured && !gfx_mouse_captured)
        GFX_ToggleMouseCapture();
    SDL_ShowCursor(cursor_shown);
    // The surface is not owned here. The pointer is dropped before the output is reset, so that no
    // stale surface is kept.
    editor.surface = nullptr;
    GFX_ResetOutput();
}
