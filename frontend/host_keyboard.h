// frontend/host_keyboard.h -- the X display's keyboard layout, for the DOS
// keyboard layout's "auto" setting.
#pragma once

#include <string>

// The first layout and variant of the _XKB_RULES_NAMES property of the X
// display's root window; false when there is no display or no property.
bool FRONTEND_XkbLayout(std::string& layout, std::string& variant);
