// Reading and applying one keyboard layout. The layout data block starts with
// the sub-mapping count S and the plane count P; at 14h follow S sub-mapping
// headers (code page, key table offset, diacritics offset) and P plane
// conditions. Every offset is taken relative to the block and checked against
// the bytes that were read.
#include "dos/loaded_layout.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "bios/keyboard_bios.h"
#include "dos/codepage_fonts.h"
#include "dos/keyboard_layout_files.h"

namespace {

// A bounds-checked view of the file's bytes. It keeps a reference, so the vector must outlive it.
// Byte and Word read 0 past the end; Data is unchecked and needs a Has test first.
class Bytes {
public:
    explicit Bytes(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    bool Has(size_t at, size_t count) const
    {
        // Subtracting instead of adding at + count keeps a huge count from wrapping round: size
        // 12, at 10, count 5 compares 5 with 2 and fails.
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    uint8_t Byte(size_t at) const { return Has(at, 1) ? m_bytes[at] : 0; }
    uint16_t Word(size_t at) const { return uint16_t(Byte(at) | (Byte(at + 1) << 8)); }
    size_t Size() const { return m_bytes.size(); }
    const uint8_t* Data() const { return m_bytes.data(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

// Scan codes of Ctrl, the Shifts, Alt and the lock keys: they leave a pending
// dead key pending.
bool IsModifierKey(uint8_t scan)
{
    switch (scan) {
    case 0x1D:
    case 0x2A:
    case 0x36:
    case 0x38:
    case 0x3A:
    case 0x45:
    case 0x46:
        return true;
    default:
        return false;
    }
}

constexpr uint16_t COMMAND_DEAD_FIRST = 200;
constexpr uint16_t COMMAND_DEAD_LAST = 234;
constexpr uint8_t SCAN_SPACE = 0x39;

} // namespace

LoadedLayout::LoadedLayout(bool host_fallback)
    : m_host_fallback(host_fallback)
{
    Reset();
}

// Clears the tables, dead key and user keys, but leaves m_file_name and m_foreign_active alone, so
// a reload can still find its file.
void LoadedLayout::Reset()
{
    std::memset(m_keys, 0, sizeof(m_keys));
    // A plane that is never filled in forbids every flag and user key, so it can match only while
    // none is set.
    for (PlaneCondition& plane : m_planes)
        plane = {0, 0xFFFF, 0, 0xFFFF};
    std::memset(m_diacritics, 0, sizeof(m_diacritics));
    m_plane_count = 0;
    m_lock_modifiers = 0x0F;
    m_diacritics_groups = 0;
    m_dead_key = 0;
    m_user_keys = 0;
    m_language_codes.clear();
}

KeybResult LoadedLayout::LoadFromFile(const char* name, int32_t specific, int32_t codepage)
{
    Reset();
    // A reload for a numbered sub-mapping keeps the name stored by the full load.
    if (specific < 0)
        m_file_name = name;
    if (strcasecmp(name, "none") == 0)
        return LAYOUT_OK;
    return ParseLayoutData(name, specific, codepage);
}

KeybResult LoadedLayout::ParseLayoutData(const char* name, int32_t specific, int32_t codepage)
{
    std::vector<uint8_t> bytes;
    const KeybResult found = KEYBLAYOUT_ReadLayout(name, m_host_fallback, bytes);
    if (found != LAYOUT_OK)
        return found;
    const Bytes data(bytes);
    const size_t id_length = std::min<size_t>(data.Byte(0), data.Size() > 0 ? data.Size() - 1 : 0);
    for (const KeyboardLayoutId& id : KEYBLAYOUT_ParseIdList(data.Data() + 1, id_length))
        m_language_codes.push_back(id.name);

    // The first byte is the length of the language list, and the data block follows the list:
    // length 5 puts the list at 1 to 5 and the block at 6.
    const size_t block = 1 + size_t(data.Byte(0));
    const size_t submappings = data.Byte(block);
    m_plane_count = std::min<uint8_t>(data.Byte(block + 1), 8);
    for (size_t p = 0; p < m_plane_count; ++p) {
        const size_t at = block + 0x14 + 8 * submappings + 8 * p;
        if (!data.Has(at, 8))
            break;
        m_planes[p] = {data.Word(at), data.Word(at + 2), data.Word(at + 4), data.Word(at + 6)};
        // A lock key that some plane requires is added here, so that HandleScanCode skips the two
        // basic planes while that lock is on and tests the plane conditions instead.
        m_lock_modifiers |= uint8_t(m_planes[p].required_flags & 0x70);
    }

    std::vector<size_t> walk;
    if (specific < 0) {
        for (size_t k = 0; k < submappings; ++k)
            walk.push_back(k);
    } else if (submappings > 0) {
        walk = {0, size_t(specific)};
    }
    for (const size_t k : walk) {
        const size_t header = block + 0x14 + 8 * k;
        if (k >= submappings || !data.Has(header, 6))
            break;
        const uint16_t page = data.Word(header);
        const uint16_t key_table = data.Word(header + 2);
        const uint16_t diacritics = data.Word(header + 4);
        // Page 0 fits any code page. With headers 0, 850 and 437 and code page 437, the first is
        // read, the second skipped, and the third laid over the first.
        if (page != 0 && int32_t(page) != codepage && specific < 0)
            continue;

        // Dead-key groups are replaced as a whole by each sub-mapping read, whereas key entries
        // below are merged.
        m_diacritics_groups = 0;
        std::memset(m_diacritics, 0, sizeof(m_diacritics));
        if (diacritics != 0) {
            const size_t start = block + diacritics;
            size_t at = start;
            while (data.Has(at, 2) && data.Byte(at) != 0) {
                const size_t group = 2 + 2 * size_t(data.Byte(at + 1));
                // Only whole groups that fit m_diacritics are counted, so DiacriticsGroupStart can
                // step through them without leaving the copied bytes.
                if (!data.Has(at, group) || at + group - start > DIACRITICS_LIMIT)
                    break;
                at += group;
                ++m_diacritics_groups;
            }
            if (at > start)
                std::memcpy(m_diacritics, data.Data() + start, at - start);
        }

        if (key_table != 0) {
            size_t at = block + key_table;
            while (data.Has(at, 3) && data.Byte(at) != 0) {
                const uint8_t scan = data.Byte(at) & 0x7F;
                const uint8_t flags = data.Byte(at + 1);
                const uint8_t commands = data.Byte(at + 2);
                const size_t highest = flags & 7;
                const size_t width = (flags & 0x80) ? 2 : 1;
                // An entry is scan, flags, command bits, then the characters. Flags 82h mean
                // highest index 2 and two-byte characters: 3 + 3 * 2 = 9 bytes.
                const size_t entry = 3 + (highest + 1) * width;
                if (!data.Has(at, entry))
                    break;
                // m_keys ends at 58h; entries for higher codes are stepped over, not stored.
                if (scan <= 0x58) {
                    // Columns 0 and 1 are the plain and shifted characters, 2 to 9 the additional
                    // planes, 10 the command bits, and 11 the flags with the highest index.
                    uint16_t* key = m_keys[scan];
                    const size_t last = std::min<size_t>(highest, size_t(m_plane_count) + 2);
                    for (size_t i = 0; i <= last; ++i) {
                        const size_t character = at + 3 + i * width;
                        const uint16_t value
                            = width == 2 ? data.Word(character) : data.Byte(character);
                        // An empty character keeps what an earlier sub-mapping put there, along
                        // with its command bit.
                        if ((value & 0xFF) == 0)
                            continue;
                        key[i] = value;
                        key[10] = uint16_t((key[10] & ~(1u << i)) | (commands & (1u << i)));
                    }
                    key[11] = uint16_t(
                        ((flags | key[11]) & 0xF0) | std::max<uint16_t>(key[11] & 7, highest));
                }
                at += entry;
            }
        }
        // A sub-mapping asked for by number is taken whatever its code page.
        const bool asked_for = specific >= 0 && k == size_t(specific) && key_table != 0;
        if (asked_for || int32_t(page) == codepage) {
            m_foreign_active = true;
            return LAYOUT_OK;
        }
    }
    // Keys from a page 0 sub-mapping alone do not count as a match, so they are dropped too.
    Reset();
    return LAYOUT_NOT_IN_FILE;
}

KeybResult LoadedLayout::LoadCodePageFonts(const char* file, int32_t codepage) const
{
    return CODEPAGE_LoadFonts(file, codepage, m_host_fallback);
}

int32_t LoadedLayout::CodePageOfName(const char* name) const
{
    if (strcasecmp(name, "none") == 0)
        return 437;
    std::vector<uint8_t> bytes;
    if (KEYBLAYOUT_ReadLayout(name, m_host_fallback, bytes) != LAYOUT_OK)
        return 437;
    const Bytes data(bytes);
    const size_t block = 1 + size_t(data.Byte(0));
    const size_t submappings = data.Byte(block);
    for (size_t k = 0; k < submappings; ++k) {
        const size_t header = block + 0x14 + 8 * k;
        if (!data.Has(header, 2))
            break;
        // Page 0 names no particular code page, so the search goes on to the first header that
        // does.
        if (data.Word(header) != 0)
            return data.Word(header);
    }
    return 437;
}

void LoadedLayout::Store(uint16_t word)
{
    BIOSKBD_EnqueueKey(word);
}

bool LoadedLayout::HasAltGrPlane() const
{
    // Plane conditions test the combined flags word of HandleScanCode, where
    // bit 11 is Right Alt (bit 3 of 40:96h).
    for (size_t p = 0; p < m_plane_count; ++p) {
        if (m_planes[p].required_flags & 0x0800)
            return true;
    }
    return false;
}

// Tries the basic planes, then the additional ones, then a pending dead key. A false result leaves
// the key to the BIOS. `scan` indexes m_keys directly and must not exceed 58h.
bool LoadedLayout::HandleScanCode(uint8_t scan, uint8_t flags1, uint8_t flags2, uint8_t flags3)
{
    const uint16_t* key = m_keys[scan];
    const bool pair = (key[11] & 0x80) != 0;
    const bool extended = (flags3 & 0x02) != 0;
    if ((flags1 & m_lock_modifiers & 0x7C) == 0 && !extended) {
        const bool shift = (flags1 & 0x03) != 0;
        const bool caps = (key[11] & 0x40) != 0 && (flags1 & 0x40) != 0;
        // Shift and an effective Caps Lock cancel out: either one alone picks the shifted column,
        // both together the plain one.
        const size_t plane = shift == caps ? 0 : 1;
        if (key[plane] != 0 && EmitMappedKey(scan, key[plane], (key[10] >> plane) & 1, pair))
            return true;
    }
    // Bits 0 to 6 come from flags1, 8 and 9 from flags2, 10 and 11 from flags3. Flags of 08h, 00h
    // and 08h give 0808h. Bit 14 stands for either Shift, since a condition requires all its bits
    // at once.
    uint16_t current = uint16_t((flags1 & 0x7F) | (((flags2 & 3) | (flags3 & 0x0C)) << 8));
    if (flags1 & 0x03)
        current |= 0x4000;
    if (extended)
        current |= 0x1000;
    for (size_t p = 0; p < m_plane_count; ++p) {
        const PlaneCondition& plane = m_planes[p];
        if ((current & plane.required_flags) != plane.required_flags
            || (m_user_keys & plane.required_user) != plane.required_user
            || (current & plane.forbidden_flags) != 0 || (m_user_keys & plane.forbidden_user) != 0)
            continue;
        const uint16_t word = key[2 + p];
        // The first matching plane decides; an empty entry there ends the search instead of trying
        // later planes.
        if (word == 0)
            break;
        if (EmitMappedKey(scan, word, (key[10] >> (2 + p)) & 1, pair))
            return true;
    }
    if (m_dead_key == 0)
        return false;
    if (IsModifierKey(scan))
        return false;
    const size_t group = m_dead_key - COMMAND_DEAD_FIRST;
    m_dead_key = 0;
    if (group >= m_diacritics_groups)
        return true;
    const size_t at = DiacriticsGroupStart(group);
    // Layouts leave the space bar to the BIOS, but their groups name its
    // blank: where one does, the dead key and the blank give the accent alone.
    if (scan == SCAN_SPACE && (flags1 & 0x0C) == 0) {
        const int combined = CombinedCharacter(at, ' ');
        if (combined >= 0) {
            Store(uint16_t((scan << 8) | combined));
            return true;
        }
    }
    // No combination: the accent is queued by itself, and returning false lets the BIOS add the
    // key's own character after it.
    Store(uint16_t((scan << 8) | m_diacritics[at]));
    return false;
}

size_t LoadedLayout::DiacriticsGroupStart(size_t group) const
{
    size_t at = 0;
    // Groups vary in length, so the start is found by stepping over those before it: pair counts 3
    // and 5 put group 2 at 8 + 12 = 20.
    for (size_t g = 0; g < group; ++g)
        at += 2 + 2 * size_t(m_diacritics[at + 1]);
    return at;
}

int LoadedLayout::CombinedCharacter(size_t group_start, uint8_t base) const
{
    const size_t count = m_diacritics[group_start + 1];
    for (size_t i = 0; i < count; ++i) {
        if (m_diacritics[group_start + 2 + 2 * i] == base)
            return m_diacritics[group_start + 3 + 2 * i];
    }
    return -1;
}

bool LoadedLayout::EmitMappedKey(uint8_t scan, uint16_t word, bool command, bool pair)
{
    if (command) {
        const uint8_t c = uint8_t(word & 0xFF);
        if (c >= COMMAND_DEAD_FIRST && c <= COMMAND_DEAD_LAST) {
            // Code 202 arms group 2. A code without a group clears the pending dead key, yet the
            // key still counts as taken.
            m_dead_key = uint16_t(c - COMMAND_DEAD_FIRST) < m_diacritics_groups ? c : 0;
            return true;
        }
        if (c >= 120 && c <= 139) {
            // Codes 120 to 139 select sub-mappings 1 to 20. This reloads m_keys, so the caller
            // must not go on with the old row; returning true ends its work.
            SelectSubMapping(c - 119);
            return true;
        }
        if (c >= 180 && c <= 187) {
            // Codes 180 to 187 clear user keys 0 to 7 and 188 to 195 set them: 191 sets bit 3, 183
            // clears it. The plane conditions test these bits.
            m_user_keys = uint16_t(m_user_keys & ~(1u << (c - 180)));
            return true;
        }
        if (c >= 188 && c <= 195) {
            m_user_keys = uint16_t(m_user_keys | (1u << (c - 188)));
            return true;
        }
        // Code 160 swallows the key without output; any other command is refused, and the caller
        // looks further.
        return c == 160;
    }
    if (m_dead_key != 0) {
        const size_t group = m_dead_key - COMMAND_DEAD_FIRST;
        m_dead_key = 0;
        if (group < m_diacritics_groups) {
            const size_t at = DiacriticsGroupStart(group);
            const int combined = CombinedCharacter(at, uint8_t(word & 0xFF));
            if (combined >= 0) {
                Store(uint16_t((scan << 8) | combined));
                return true;
            }
            // Without a combination the accent is queued here and the key's own character below,
            // giving two characters.
            Store(uint16_t((scan << 8) | m_diacritics[at]));
        }
    }
    // A pair entry carries its own high byte; otherwise the pressed scan code is used: scan 1Eh
    // with 61h gives 1E61h.
    Store(pair ? word : uint16_t((scan << 8) | (word & 0xFF)));
    return true;
}

// Reloads from the same file. If that fails, the tables stay empty after Reset, and keys fall
// through to the BIOS.
void LoadedLayout::SelectSubMapping(int32_t submapping)
{
    if (m_file_name == "none")
        return;
    const std::string name = m_file_name;
    LoadFromFile(name.c_str(), submapping, int32_t(CODEPAGE_Loaded()));
}

KeybResult LoadedLayout::SelectLayout(
    const char* name, int32_t& tried_codepage, LoadedLayout*& replacement)
{
    replacement = nullptr;
    if (strncasecmp(name, "US", 2) == 0) {
        // Switching to US only turns the layout off. The tables stay loaded, so returning to one
        // of its languages needs no file.
        if (m_foreign_active) {
            m_foreign_active = false;
            m_dead_key = 0;
        }
        return LAYOUT_OK;
    }
    const size_t length = std::strlen(name);
    for (const std::string& code : m_language_codes) {
        // A name matches a code it begins: "GR" finds "GR453", but not the reverse. An empty name
        // would match every code, hence the length test.
        if (length > 0 && length <= code.size() && strncasecmp(code.c_str(), name, length) == 0) {
            if (!m_foreign_active) {
                m_foreign_active = true;
                m_dead_key = 0;
            }
            return LAYOUT_OK;
        }
    }
    // The new layout is built separately, so a failure leaves this object's tables as they were.
    // On success the caller owns `replacement`; tried_codepage is set on this path alone, even
    // when loading fails.
    auto* layout = new LoadedLayout(m_host_fallback);
    tried_codepage = CodePageOfName(name);
    KeybResult result = layout->LoadFromFile(name, -1, tried_codepage);
    if (result == LAYOUT_OK)
        result = layout->LoadCodePageFonts("auto", tried_codepage);
    if (result != LAYOUT_OK) {
        delete layout;
        return result;
    }
    replacement = layout;
    return LAYOUT_OK;
}
