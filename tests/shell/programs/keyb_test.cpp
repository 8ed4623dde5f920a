// KEYB in the real program, headless, with a host folder as C:: loading a
// layout with its code page (the fonts int 10h AX=1130h then points at are
// the code page's glyphs from the ROM fonts' own sources), the messages of
// every refusal, and code-page files that are refused without harm.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/keyboard_layout_files.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

using dos_machine::DosMachine;

class KeybRun {
public:
    // FONTDUMP.COM is written before any run, because Run mounts this folder as C: and the font
    // test starts the program from there.
    KeybRun() { m_home.Write("FONTDUMP.COM", DosMachine::ReadProgramText("fontdump")); }
    // Mounts the home folder as C: and makes it current before the caller's commands, so files
    // they redirect to land where Output reads them back. A second call replaces m_result.
    void Run(const std::vector<std::string>& commands)
    {
        std::vector<std::string> lines = {"mount c " + m_home.Path(), "c:"};
        lines.insert(lines.end(), commands.begin(), commands.end());
        m_result = RunQuarvoHeadless(m_home.Path(), lines);
    }
    std::string Output(const std::string& name) const { return ReadWholeFile(m_home.File(name)); }
    TempFolder& Home() { return m_home; }
    // -noconsole sends the log to stdout.txt in the home folder.
    std::string Log() const { return m_result.out + ReadWholeFile(m_home.File("stdout.txt")); }

private:
    TempFolder m_home;
    ChildResult m_result;
};

// The 8x16 and 8x14 glyphs of a code page, made by the ROM fonts' generator
// from the Terminus sources through their Unicode tables and iconv.
std::string CodePageGlyphs(int codepage, const std::string& folder)
{
    const std::string out = folder + "/glyphs.bin";
    // Builds a one-line Python script. Its outermost loop runs over the table index (2, then 1),
    // so all 16-byte glyphs come first and all 14-byte glyphs follow, in code point order: the
    // layout the FONTDUMP output is compared with.
    const std::string script = std::string("import sys; sys.path.insert(0, '") + QUARVO_SOURCE_DIR
        + "/tools/keyboard_layouts'); import make_keyboard_data as m; "
          "g = m.font_tables(m.make_rom_fonts.FONT_DIR); "
          "p = m.code_points("
        + std::to_string(codepage)
        + "); "
          "open('"
        + out + "', 'wb').write(bytes(b for i in (2, 1) for q in p for b in g(q)[i]))";
    ChildOptions options;
    options.argv = {"/usr/bin/env", "python3", "-c", script};
    const ChildResult result = RunChild(options);
    // An ASSERT cannot be used in a function that returns a value, so a failed script is recorded
    // here and the function still goes on to read the output file.
    EXPECT_EQ(result.status, 0) << result.out;
    return ReadWholeFile(out);
}

bool StartsWith(const std::string& text, const std::string& start)
{
    // compare clips the range to the text's length, so a text shorter than start gives false and
    // does not throw.
    return text.compare(0, start.size(), start) == 0;
}

// Only the first line of the help is spelled out; the refusal test takes the rest from the
// HELP.TXT of its own run.
const char* const HELP_START
    = "\033[32;1mKEYB\033[0m [keyboard layout ID[ codepage number[ codepage "
      "file]]]\r\n";

} // namespace

TEST(Keyb, LoadsALayoutWithTheFontsOfItsCodePage)
{
    KeybRun run;
    // All commands share one session, so their order counts: the bare keyb calls report the state
    // before any load, after fr, and after us.
    run.Run({"keyb > c:\\BEFORE.TXT", "keyb fr 850 > c:\\K.TXT", "c:\\fontdump > c:\\F.BIN",
        "keyb > c:\\AFTER.TXT", "keyb us > c:\\US.TXT", "keyb > c:\\OFF.TXT"});
    EXPECT_EQ(run.Output("BEFORE.TXT"), "Codepage 437 has been loaded\r\n");
    EXPECT_EQ(run.Output("K.TXT"), "Keyboard layout fr loaded for codepage 850\r\n");
    const std::string fonts = run.Output("F.BIN");
    // 256 glyphs of 16 + 14 bytes make 7680. This has to be an ASSERT, as the substr calls below
    // throw when the text is too short.
    ASSERT_EQ(fonts.size(), 256u * 30);
    const std::string glyphs = CodePageGlyphs(850, run.Home().Path());
    // Comparing with == keeps 7680 binary bytes out of the failure message.
    EXPECT_TRUE(fonts == glyphs) << "the 8x16 and 8x14 tables hold code page 850";
    // Two blank tables would pass the comparison above. These two characters, at offsets 2080 and
    // 2480 of the 8x16 table, must have different shapes.
    EXPECT_NE(fonts.substr(0x82 * 16, 16), fonts.substr(0x9B * 16, 16)) << "é and ø differ";
    EXPECT_EQ(run.Output("AFTER.TXT"), "Codepage 850 has been loaded for layout fr\r\n");
    // With no code page given, us keeps 850 and does not return to 437.
    EXPECT_EQ(run.Output("US.TXT"), "Keyboard layout us loaded for codepage 850\r\n");
    EXPECT_EQ(run.Output("OFF.TXT"), "Codepage 850 has been loaded\r\n");
}

TEST(Keyb, RefusalsPrintTheirMessages)
{
    // A second folder that is not mounted. Its ega.cpi holds the same bytes as ONLY.CPI, which
    // loads, so only the place of the file can explain the refusal.
    TempFolder outside;
    const KeyboardBuiltinFile& cpi = keyblayout_builtin_codepages[0];
    outside.Write("ega.cpi", std::string(reinterpret_cast<const char*>(cpi.data), cpi.size));
    KeybRun run;
    std::string old_cpx(600, '\0');
    old_cpx.replace(0, 2, "MZ");
    // The signature at offset 40, with MZ at the start, gets this otherwise zero file recognised
    // as UPX-compressed; the log message checked below depends on it.
    old_cpx.replace(40, 5, std::string("UPX!\x09", 5));
    run.Home().Write("OLD.CPX", old_cpx);
    run.Home().Write("BAD.KL", "not a layout");
    run.Home().Write("ONLY.CPI", std::string(reinterpret_cast<const char*>(cpi.data), cpi.size));
    run.Run({"keyb xx > c:\\XX.TXT", "keyb fr 850 " + outside.File("ega.cpi") + " > c:\\HOST.TXT",
        "keyb fr 850 OLD.CPX > c:\\OLD.TXT", "keyb bad 437 > c:\\BAD.TXT",
        "keyb gr 866 > c:\\NOTIN.TXT", "keyb ? x > c:\\HELP.TXT",
        "keyb fr 850 ONLY.CPI > c:\\ONLY.TXT", "keyb > c:\\LAST.TXT"});
    // A missing layout and an unusable code-page file print a message, an empty line and the full
    // help. A broken layout or a code page the layout lacks prints the message alone.
    const std::string not_found = "Keyboard file xx not found\r\n\r\n";
    EXPECT_EQ(run.Output("XX.TXT"), not_found + run.Output("HELP.TXT")) << "then the help";
    const std::string invalid = "None or invalid codepage file for layout fr\r\n\r\n";
    EXPECT_EQ(run.Output("HOST.TXT"), invalid + run.Output("HELP.TXT"))
        << "a host path outside the mounted folder is not opened";
    EXPECT_EQ(run.Output("OLD.TXT"), invalid + run.Output("HELP.TXT"));
    // On screen OLD.CPX gets the same message as the host path; only the log gives the reason.
    EXPECT_NE(run.Log().find("UPX-compressed cpi file, but upx-version too old"), std::string::npos)
        << run.Log();
    EXPECT_EQ(run.Output("BAD.TXT"), "Keyboard file bad invalid\r\n");
    EXPECT_EQ(run.Output("NOTIN.TXT"), "No layout in gr for codepage 866\r\n");
    EXPECT_TRUE(StartsWith(run.Output("HELP.TXT"), HELP_START)) << run.Output("HELP.TXT");
    EXPECT_EQ(run.Output("ONLY.TXT"), "Keyboard layout fr loaded for codepage 850\r\n")
        << "the same data through a file the user names";
    EXPECT_EQ(run.Output("LAST.TXT"), "Codepage 850 has been loaded for layout fr\r\n")
        << "the machine ran on";
}
