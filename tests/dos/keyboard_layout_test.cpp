// Keyboard layouts on the DOS machine: keys typed while a program reads
// int 16h come out as the layout's key words (the built-in German layout);
// hand-made layout files and libraries on a host folder drive load or are
// refused as their bytes allow.
#include "dos/keyboard_layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/local_drive.h"
#include "dos/loaded_layout.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;
using dos_machine::KeyStep;

namespace {

class Keys {
public:
    Keys& Tap(KeyboardKey key) { return Step(key, true).Step(key, false); }
    Keys& With(KeyboardKey modifier, KeyboardKey key)
    {
        return Step(modifier, true).Tap(key).Step(modifier, false);
    }
    Keys& Step(KeyboardKey key, bool pressed)
    {
        m_steps.push_back({m_ms, key, pressed});
        m_ms += 20;
        return *this;
    }
    const std::vector<KeyStep>& Steps() const { return m_steps; }

private:
    std::vector<KeyStep> m_steps;
    double m_ms = 10;
};

// The key words the keys program read with int 16h AH=00h (its lines begin
// with them), without the flags and the closing line.
std::vector<std::string> KeyWords(DosMachine& machine, const Keys& keys, size_t count)
{
    machine.TypeKeys(keys.Steps());
    const auto run = machine.Run("keys", {0x00, 0, uint16_t(count)});
    std::vector<std::string> words;
    for (const std::string& line : run.Lines()) {
        if (line.size() >= 4 && line.compare(0, 5, "print") != 0)
            words.push_back(line.substr(0, 4));
    }
    return words;
}

const Keys& GermanKeys()
{
    static const Keys keys = Keys()
                                 .Tap(KBD_y)
                                 .Tap(KBD_z)
                                 .Tap(KBD_minus)
                                 .With(KBD_rightalt, KBD_q)
                                 .Tap(KBD_equals)
                                 .Tap(KBD_e)
                                 .Tap(KBD_equals)
                                 .Tap(KBD_x)
                                 .Tap(KBD_equals)
                                 .Tap(KBD_space)
                                 .Tap(KBD_y);
    return keys;
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    if (bytes.size() < at + 2)
        bytes.resize(at + 2);
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// A KLF file: the ID list ("xx" numbered 0), then a layout data block with
// the sub-mappings (code page, key table offset, diacritics offset), `planes`
// plane conditions (AltGr: right Alt) and `tail` bytes after the headers.
std::vector<uint8_t> Klf(const std::vector<std::vector<uint16_t>>& submappings, uint8_t planes,
    const std::vector<uint8_t>& tail)
{
    const std::string head("KLF\0\0\x04\0\0xx", 10);
    std::vector<uint8_t> bytes(
        head.size() + 0x14 + 8 * (submappings.size() + planes) + tail.size());
    std::copy(head.begin(), head.end(), bytes.begin());
    const size_t block = head.size();
    bytes[block] = uint8_t(submappings.size());
    bytes[block + 1] = planes;
    for (size_t k = 0; k < submappings.size(); ++k) {
        for (size_t i = 0; i < 3; ++i)
            PutWord(bytes, block + 0x14 + 8 * k + 2 * i, submappings[k][i]);
        PutWord(bytes, block + 0x14 + 8 * k + 6, 0);
    }
    for (size_t p = 0; p < planes; ++p) {
        const size_t at = block + 0x14 + 8 * submappings.size() + 8 * p;
        PutWord(bytes, at, 0x0800);
        PutWord(bytes, at + 2, 0x4000);
        PutWord(bytes, at + 4, 0);
        PutWord(bytes, at + 6, 0);
    }
    std::copy(tail.begin(), tail.end(), bytes.end() - tail.size());
    return bytes;
}

// Offset of the tail in a Klf() block.
uint16_t TailOffset(size_t submappings, size_t planes)
{
    return uint16_t(0x14 + 8 * submappings + 8 * planes);
}

} // namespace

TEST(KeyboardLayout, BuiltInGermanLayoutThroughInt16h)
{
    struct Case {
        const char* why;
        std::vector<std::string> settings;
        int32_t keyb_codepage; // KEYB gr <code page> before the keys; 0: none
        std::vector<std::string> words;
    };
    // y, z, minus, AltGr+q, dead acute + e, dead acute + x, dead acute + blank
    // (the accent alone, as the layout's table says), y.
    const Case cases[] = {
        {"keyboardlayout=gr: the layout's own code page, 850, whose acute accent is EFh",
            {"dos.keyboardlayout=gr"}, 0,
            {"157A", "2C79", "0CE1", "1040", "1282", "2DEF", "2D78", "39EF", "157A"}},
        {"KEYB gr 437: 437 has no acute accent; the dead key's own character is '",
            {"dos.keyboardlayout=none"}, 437,
            {"157A", "2C79", "0CE1", "1040", "1282", "2D27", "2D78", "3927", "157A"}},
        {"keyboardlayout=none: the US keyboard (right Alt+Q is Alt+Q)", {"dos.keyboardlayout=none"},
            0,
            {"1579", "2C7A", "0C2D", "1000", "0D3D", "1265", "0D3D", "2D78", "0D3D", "3920",
                "1579"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine(c.settings);
        if (c.keyb_codepage != 0) {
            ASSERT_EQ(KEYBLAYOUT_Load("gr", c.keyb_codepage, "auto"), LAYOUT_OK);
        }
        EXPECT_EQ(KeyWords(machine, GermanKeys(), c.words.size()), c.words);
    }
}

// The key left of 1 (scan code 29h) gives what the country's keyboard has
// engraved there, in the layout's own code page: CP850 ² FDh, § F5h, ½ ABh;
// CP852 § F5h; CP866 ё F1h, Ё F0h.
TEST(KeyboardLayout, TheKeyLeftOfOneAsEachCountrysKeyboardHasIt)
{
    struct Case {
        const char* layout;
        std::vector<std::string> words; // the key, then (where given) Shift and the key
    };
    const Case cases[] = {
        {"fr", {"29FD"}},
        {"sv", {"29F5", "29AB"}},
        {"dk", {"29AB", "29F5"}},
        {"hu208", {"2930", "29F5"}},
        {"ru", {"29F1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        DosMachine machine({std::string("dos.keyboardlayout=") + c.layout});
        Keys keys;
        keys.Tap(KBD_grave);
        if (c.words.size() > 1)
            keys.With(KBD_leftshift, KBD_grave);
        EXPECT_EQ(KeyWords(machine, keys, c.words.size()), c.words);
    }
}

TEST(KeyboardLayout, UsSwitchesTheLayoutOffAndItsLanguageBackOnWithoutAFile)
{
    TempFolder folder;
    DosMachine machine({"dos.keyboardlayout=gr"});
    int32_t tried = -1;
    EXPECT_EQ(KEYBLAYOUT_Switch("us", tried), LAYOUT_OK);
    EXPECT_EQ(KEYBLAYOUT_GetLoadedName(), nullptr);
    EXPECT_EQ(KeyWords(machine, Keys().Tap(KBD_y).Tap(KBD_minus), 2),
        (std::vector<std::string> {"1579", "0C2D"}));

    // A broken gr.kl on the current drive would be found first by any load.
    folder.Write("gr.kl", "KLF");
    dos_drive_slots[2] = new localDrive((folder.Path() + "/").c_str(), 512, 32, 32765, 16000, 0xF8);
    ASSERT_TRUE(DOS_SelectDefaultDrive(2));
    EXPECT_EQ(KEYBLAYOUT_Switch("GR", tried), LAYOUT_OK);
    ASSERT_NE(KEYBLAYOUT_GetLoadedName(), nullptr);
    EXPECT_STREQ(KEYBLAYOUT_GetLoadedName(), "gr");
    EXPECT_EQ(KeyWords(machine, Keys().Tap(KBD_y).Tap(KBD_minus), 2),
        (std::vector<std::string> {"157A", "0CE1"}));
}

TEST(KeyboardLayout, HandMadeFilesLoadOrAreRefused)
{
    // A key table: scan 10h (q) gives 'Q'-'q' swapped and AltGr '@'; scan 0Dh
    // is the dead key of group 0; then the diacritics: acute 27h with e->82h.
    std::vector<uint8_t> keys = {0x10, 0x42, 0x00, 'Q', 'q', '@', 0x0D, 0x00, 0x01, 200, 0};
    const std::vector<uint8_t> diacritics = {0x27, 1, 'e', 0x82, 0};
    std::vector<uint8_t> body = keys;
    body.insert(body.end(), diacritics.begin(), diacritics.end());
    const uint16_t tail = TailOffset(1, 1);
    const uint16_t dia = uint16_t(tail + keys.size());

    std::vector<uint8_t> many_groups;
    for (int g = 0; g < 300; ++g)
        many_groups.insert(many_groups.end(), {0x27, 3, 'a', 1, 'b', 2, 'c', 3});
    many_groups.push_back(0);

    struct Case {
        const char* why;
        std::vector<uint8_t> file;
        int32_t codepage;
        KeybResult result;
        bool foreign;
    };
    const std::vector<uint8_t> good = Klf({{437, tail, dia}}, 1, body);
    std::vector<uint8_t> truncated = good;
    truncated.resize(good.size() - 6);
    std::vector<uint8_t> header_cut = good;
    header_cut.resize(10 + 0x14 + 4);
    const Case cases[] = {
        {"a layout for 437", good, 437, LAYOUT_OK, true},
        {"sub-mappings only for 850 and any code page, asked for 437",
            Klf({{850, TailOffset(2, 1), 0}, {0, TailOffset(2, 1), 0}}, 1, keys), 437,
            LAYOUT_NOT_IN_FILE, false},
        {"no sub-mapping", Klf({}, 0, {}), 437, LAYOUT_NOT_IN_FILE, false},
        {"no KLF mark", {'K', 'C', 'F', 0, 0, 0}, 437, LAYOUT_BAD_FILE, false},
        {"three bytes", {'K', 'L', 'F'}, 437, LAYOUT_BAD_FILE, false},
        {"ID list longer than the file", {'K', 'L', 'F', 0, 0, 200, 1, 0, 'x'}, 437,
            LAYOUT_NOT_IN_FILE, false},
        {"key table cut in its last entries", truncated, 437, LAYOUT_OK, true},
        {"sub-mapping header cut", header_cut, 437, LAYOUT_NOT_IN_FILE, false},
        {"key table and diacritics past the end", Klf({{437, 0xFFF0, 0xFF00}}, 1, {}), 437,
            LAYOUT_OK, true},
        {"300 diacritics groups: cut at 2048 bytes",
            Klf({{437, 0, TailOffset(1, 1)}}, 1, many_groups), 437, LAYOUT_OK, true},
        {"a plane count of 20", Klf({{437, TailOffset(1, 20), 0}}, 20, keys), 437, LAYOUT_OK, true},
    };
    TempFolder folder;
    DosMachine machine({"dos.keyboardlayout=none"});
    dos_drive_slots[2] = new localDrive((folder.Path() + "/").c_str(), 512, 32, 32765, 16000, 0xF8);
    ASSERT_TRUE(DOS_SelectDefaultDrive(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Put(folder.File("xx.kl"), c.file);
        dos_drive_slots[2]->FlushCache();
        LoadedLayout layout(false);
        EXPECT_EQ(layout.LoadFromFile("xx", -1, c.codepage), c.result);
        EXPECT_EQ(layout.ForeignActive(), c.foreign);
        if (c.result == LAYOUT_NOT_IN_FILE) {
            EXPECT_TRUE(layout.LanguageCodes().empty()) << "the layout is left empty";
        }
    }
}

TEST(KeyboardLayout, LibraryEntriesByFirstNameThenByAnyNameAndNumber)
{
    // keyboard.sys with one entry: IDs "ab" (0) and "cd" (77), a layout for 437.
    std::vector<uint8_t> ids = {0, 0, 'a', 'b', ',', 77, 0, 'c', 'd'};
    std::vector<uint8_t> block(0x14 + 8, 0);
    block[0] = 1;
    PutWord(block, 0x14, 437);
    PutWord(block, 0x16, 0x1C);
    block.insert(block.end(), {0x10, 0x01, 0x00, 'Q', 'q', 0});
    std::vector<uint8_t> entry = {uint8_t(ids.size())};
    entry.insert(entry.end(), ids.begin(), ids.end());
    entry.insert(entry.end(), block.begin(), block.end());
    std::vector<uint8_t> library = {'K', 'C', 'F', 0, 0, 0, 3, 'l', 'i', 'b'};
    PutWord(library, library.size(), uint16_t(entry.size() - 1));
    library.insert(library.end(), entry.begin(), entry.end());

    TempFolder folder;
    Put(folder.File("keyboard.sys"), library);
    DosMachine machine({"dos.keyboardlayout=none"});
    dos_drive_slots[2] = new localDrive((folder.Path() + "/").c_str(), 512, 32, 32765, 16000, 0xF8);
    ASSERT_TRUE(DOS_SelectDefaultDrive(2));
    const struct {
        const char* name;
        KeybResult result;
    } cases[] = {{"ab", LAYOUT_OK}, {"AB", LAYOUT_OK}, {"cd", LAYOUT_OK}, {"cd77", LAYOUT_OK},
        {"ab0", LAYOUT_NO_FILE}, {"ef", LAYOUT_NO_FILE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedLayout layout(false);
        EXPECT_EQ(layout.LoadFromFile(c.name, -1, 437), c.result);
        if (c.result == LAYOUT_OK) {
            EXPECT_EQ(layout.LanguageCodes(), (std::vector<std::string> {"ab", "cd"}));
        }
    }
}
