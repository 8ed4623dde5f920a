// "keyboardlayout=auto" on Linux: the first layout of the X display's XKB
// rules names, else the locale, as a Windows language number (the numbers the
// layout table is keyed by).
#include "dos/host_keyboard_language.h"

#include <cstdlib>
#include <cstring>

#include "frontend/host_keyboard.h"

namespace {

// A row of the table that ends the search: a Windows language number and the DOS layout that
// serves it.
struct LanguageLayout {
    uint32_t language;
    const char* layout;
    bool prefer_437;
};

// Each number occurs once. US English (1033) and Hungarian (1038) have no row because
// KEYBLAYOUT_ChoiceOfLanguage answers them before it looks here.
constexpr LanguageLayout LANGUAGE_LAYOUTS[] = {
    {1029, "cz243", false},
    {1030, "dk", false},
    {1031, "gr", true},
    {1032, "gk", false},
    {1034, "sp", true},
    {1035, "su", true},
    {1036, "fr", true},
    {1039, "is161", false},
    {1040, "it", true},
    {1043, "nl", true},
    {1044, "no", false},
    {1045, "pl", false},
    {1046, "br", true},
    {1049, "ru", true},
    {1050, "hr", false},
    {1051, "sk", false},
    {1053, "sv", true},
    {1055, "tr", false},
    {1058, "ur", true},
    {1059, "bl", false},
    {1060, "si", false},
    {1061, "et", false},
    {2055, "sg", true},
    {2070, "po", false},
    {4108, "sf", true},
};

// Several names may share a number, as "de" and "at" both do with 1031.
struct NamedLanguage {
    const char* name;
    uint32_t language;
};

// XKB layout names (xkeyboard-config's symbols files).
constexpr NamedLanguage XKB_LANGUAGES[] = {
    {"us", 1033},
    {"cz", 1029},
    {"dk", 1030},
    {"de", 1031},
    {"at", 1031},
    {"gr", 1032},
    {"es", 1034},
    {"fi", 1035},
    {"fr", 1036},
    {"be", 1036},
    {"hu", 1038},
    {"is", 1039},
    {"it", 1040},
    {"nl", 1043},
    {"no", 1044},
    {"pl", 1045},
    {"br", 1046},
    {"ru", 1049},
    {"hr", 1050},
    {"sk", 1051},
    {"se", 1053},
    {"tr", 1055},
    {"ua", 1058},
    {"by", 1059},
    {"si", 1060},
    {"ee", 1061},
    {"ch", 2055},
    {"pt", 2070},
};

// ISO 639 language codes of locale names.
constexpr NamedLanguage LOCALE_LANGUAGES[] = {
    {"en", 1033},
    {"cs", 1029},
    {"da", 1030},
    {"de", 1031},
    {"el", 1032},
    {"es", 1034},
    {"fi", 1035},
    {"fr", 1036},
    {"hu", 1038},
    {"is", 1039},
    {"it", 1040},
    {"nl", 1043},
    {"nb", 1044},
    {"nn", 1044},
    {"no", 1044},
    {"pl", 1045},
    {"ru", 1049},
    {"hr", 1050},
    {"sk", 1051},
    {"sv", 1053},
    {"tr", 1055},
    {"uk", 1058},
    {"be", 1059},
    {"sl", 1060},
    {"et", 1061},
    {"pt", 2070},
};

// Exact, case-sensitive match. No row uses 0, so it can stand for an unknown name.
uint32_t Lookup(const NamedLanguage* table, size_t count, const std::string& name)
{
    for (size_t i = 0; i < count; ++i) {
        if (name == table[i].name)
            return table[i].language;
    }
    return 0;
}

} // namespace

// A number without a row, 0 included, returns the default choice, whose null layout keeps "auto".
// The variant matters for Hungarian alone.
HostKeyboardChoice KEYBLAYOUT_ChoiceOfLanguage(uint32_t language, uint32_t variant)
{
    HostKeyboardChoice choice;
    if (language == 1033) {
        choice.no_layout = true;
        return choice;
    }
    if (language == 1038) {
        choice.layout = variant == 1 ? "hu" : "hu208";
        return choice;
    }
    for (const LanguageLayout& row : LANGUAGE_LAYOUTS) {
        if (row.language == language) {
            choice.layout = row.layout;
            choice.prefer_437 = row.prefer_437;
        }
    }
    return choice;
}

uint32_t KEYBLAYOUT_LanguageOfXkb(
    const std::string& layout, const std::string& variant, uint32_t& language_variant)
{
    language_variant = 0;
    // Tested before the table, where "ch" means Swiss German (2055). Comparing the first two
    // letters also accepts longer variants such as "fr_nodeadkeys", and an empty variant simply
    // does not match.
    if (layout == "ch" && variant.compare(0, 2, "fr") == 0)
        return 4108;
    // The Hungarian 101-key QWERTY layout is the "hu" one of DOS; the QWERTZ
    // layouts are its 208.
    if (layout == "hu" && variant.find("qwerty") != std::string::npos)
        language_variant = 1;
    return Lookup(XKB_LANGUAGES, std::size(XKB_LANGUAGES), layout);
}

uint32_t KEYBLAYOUT_LanguageOfLocale(const std::string& locale, uint32_t& language_variant)
{
    // No locale sets a variant, so a Hungarian one ends up as "hu208".
    language_variant = 0;
    if (locale == "C" || locale == "POSIX" || locale.compare(0, 2, "C.") == 0)
        return 1033;
    // Cuts off territory, encoding and modifier: "de_CH.UTF-8" leaves "de". A name without any of
    // them is taken whole.
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    std::string territory;
    const size_t underscore = locale.find('_');
    // Without this test a plain "de" would use npos + 1, which wraps to 0, and its own first
    // letters would become the territory.
    if (underscore != std::string::npos)
        territory = locale.substr(underscore + 1, 2);
    // Swiss locales are settled here: "fr_CH" gives 4108 and "de_CH" 2055, while "it_CH" gives 0
    // instead of falling through to the Italian row.
    if (territory == "CH")
        return language == "fr" ? 4108 : language == "de" ? 2055 : 0;
    if (language == "pt" && territory == "BR")
        return 1046;
    return Lookup(LOCALE_LANGUAGES, std::size(LOCALE_LANGUAGES), language);
}

HostKeyboardChoice KEYBLAYOUT_HostChoice()
{
    uint32_t variant = 0;
    uint32_t language = 0;
    std::string layout;
    std::string layout_variant;
    if (FRONTEND_XkbLayout(layout, layout_variant))
        language = KEYBLAYOUT_LanguageOfXkb(layout, layout_variant, variant);
    // The locale is asked when the X display gives no names or names a layout the table lacks.
    if (language == 0) {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            // An empty variable counts as unset. The first non-empty one decides even if its
            // language is unknown, so LC_ALL=ja_JP gives 0 although LANG may say de_DE.
            if (value && *value) {
                language = KEYBLAYOUT_LanguageOfLocale(value, variant);
                break;
            }
        }
    }
    return KEYBLAYOUT_ChoiceOfLanguage(language, variant);
}
