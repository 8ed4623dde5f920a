// frontend/mapper_editor.h -- the mapper editor screen: every event a button,
// the selected event's binds shown one at a time, added from the next host
// input, removed, stepped through, given modifiers or hold, and saved to the
// mapper file. It runs its own event loop while the machine stands still.
#pragma once

class CBind;
class CEvent;

// The captions, check buttons and bind buttons below the keyboard, in their
// drawing order (after the event buttons of the layout).
void MAPPER_AddEditorControls();

// The event whose binds the editor shows (none: nullptr).
void MAPPER_SelectEvent(CEvent* event);
void MAPPER_SelectBind(CBind* bind);
void MAPPER_HideBindControls();
// Takes every pending host event: clicks, the quit request, and while Add
// waits, the host input that becomes the new bind.
void MAPPER_HandleEditorEvents();
// The picture drawn again when something changed; shown in the window.
void MAPPER_RedrawEditor();
