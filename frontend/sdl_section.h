// frontend/sdl_section.h -- the "sdl" configuration section (host settings),
// its init function and the small host services it uses: process priority,
// the sticky-keys guard and the window icon.
#pragma once

class Section;

// Declares "sdl"; main calls it before any other section is declared, so it is
// initialised first and destroyed last.
void GUI_AddSdlSection();
// Init function of "sdl": fills the front end's state, opens the launcher's
// window, probes OpenGL and registers the front end's hot keys.
void GUI_Startup(Section* section);

// Levels 1 "lowest" to 5 "highest"; 0 ("pause") runs as "lowest". Applied
// where the host permits it; refusals are ignored.
void GFX_ApplyPriorityLevel(int level);
// Sticky keys are a setting of another host system; here nothing is touched.
void GFX_GuardStickyKeys(bool restore);
void GFX_InstallWindowIcon();
