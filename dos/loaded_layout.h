// dos/loaded_layout.h -- one loaded keyboard layout: the key table of the
// 89 scan codes 00h-58h, the conditions of the additional planes, the dead-key
// (diacritics) table and the layout's language codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/keyboard_layout.h"

class LoadedLayout {
public:
    static constexpr size_t KEYS = 0x59;
    static constexpr size_t DIACRITICS_LIMIT = 2048;

    explicit LoadedLayout(bool host_fallback);

    void Reset();
    // Reads the layout `name` (with sub-mapping `specific`, -1 for none) for
    // the code page.
    KeybResult LoadFromFile(const char* name, int32_t specific, int32_t codepage);
    // Loads the code page's fonts ("auto": the file by code page).
    KeybResult LoadCodePageFonts(const char* file, int32_t codepage) const;
    // Handles a key of the foreign layout; true when it was taken.
    bool HandleScanCode(uint8_t scan, uint8_t flags1, uint8_t flags2, uint8_t flags3);
    // Switches to a language of this layout or to US, or makes a new layout
    // object (handed back in `replacement`).
    KeybResult SelectLayout(const char* name, int32_t& tried_codepage, LoadedLayout*& replacement);
    // The first sub-mapping's code page of a layout; 437 when none.
    int32_t CodePageOfName(const char* name) const;

    bool ForeignActive() const { return m_foreign_active; }
    // A plane of the layout is reached through Right Alt (AltGr).
    bool HasAltGrPlane() const;
    const std::string& FileName() const { return m_file_name; }
    const std::vector<std::string>& LanguageCodes() const { return m_language_codes; }

private:
    KeybResult ParseLayoutData(const char* name, int32_t specific, int32_t codepage);
    bool EmitMappedKey(uint8_t scan, uint16_t word, bool command, bool pair);
    // Offset in m_diacritics of a dead key's group: the dead key's own character,
    // its pair count, then the pairs.
    size_t DiacriticsGroupStart(size_t group) const;
    // The character the group at `group_start` makes of `base`; -1 when none.
    int CombinedCharacter(size_t group_start, uint8_t base) const;
    void SelectSubMapping(int32_t submapping);
    void Store(uint16_t word);

    struct PlaneCondition {
        uint16_t required_flags;
        uint16_t forbidden_flags;
        uint16_t required_user;
        uint16_t forbidden_user;
    };

    uint16_t m_keys[KEYS][12];
    PlaneCondition m_planes[8];
    uint8_t m_plane_count = 0;
    uint8_t m_lock_modifiers = 0x0F;
    uint8_t m_diacritics[DIACRITICS_LIMIT];
    uint16_t m_diacritics_groups = 0;
    uint16_t m_dead_key = 0;
    uint16_t m_user_keys = 0;
    std::string m_file_name = "none";
    bool m_foreign_active = false;
    bool m_host_fallback;
    std::vector<std::string> m_language_codes;
};
