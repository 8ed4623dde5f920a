// dos/host_keyboard_language.h -- what "keyboardlayout=auto" loads: the
// host's keyboard layout (the X display's XKB names, else the locale of
// LC_ALL, LC_CTYPE or LANG) turned into a Windows language number and from
// that into a DOS layout name.
#pragma once

#include <cstdint>
#include <string>

struct HostKeyboardChoice {
    const char* layout = nullptr; // null: keep "auto" (nothing known fits)
    bool prefer_437 = false;      // try code page 437 before the layout's own
    bool no_layout = false;       // US English: no layout at all
};

// The DOS layout of a Windows language number and variant (1038, Hungarian,
// is "hu" with variant 1, else "hu208").
HostKeyboardChoice KEYBLAYOUT_ChoiceOfLanguage(uint32_t language, uint32_t variant);
// The language number and variant of an XKB layout and variant ("de", "ch"
// with "fr", ...) or of a locale name ("de_CH.UTF-8", "C"); 0 when unknown.
uint32_t KEYBLAYOUT_LanguageOfXkb(
    const std::string& layout, const std::string& variant, uint32_t& language_variant);
uint32_t KEYBLAYOUT_LanguageOfLocale(const std::string& locale, uint32_t& language_variant);
// The choice for this host.
HostKeyboardChoice KEYBLAYOUT_HostChoice();
