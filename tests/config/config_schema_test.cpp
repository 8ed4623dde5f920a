// The machine's whole configuration schema: the file it writes, reading that
// file back, the environment overrides and the rules every declaration keeps.
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/section.h"
#include "config/string_util.h"
#include "machine/machine_startup.h"
#include "support/temp_folder.h"

namespace {
// QUARVO_SOURCE_DIR has to expand to a string literal, because it is joined to the rest of the
// path at compile time.
const char* const GOLDEN = QUARVO_SOURCE_DIR "/tests/config/golden/quarvo-default.conf";

// One registry holding the machine's sections, as main declares them.
struct Machine {
    // MACHINE_RegisterSections takes no argument, so the global must point at this registry before
    // the call.
    Machine()
    {
        config_registry = &registry;
        MACHINE_RegisterSections();
    }
    // The pointer is cleared, not put back to an earlier one. Once an inner Machine ends, an outer
    // one can be reached only through its own registry member.
    ~Machine() { config_registry = nullptr; }
    // Gives null for a section of another kind, such as autoexec, which holds free lines. The
    // tests use the result unchecked, so they pass names of property sections only.
    Section_prop* Props(const char* name)
    {
        return dynamic_cast<Section_prop*>(registry.FindSection(name));
    }

    // Must stay above registry: members are built in the order they are declared, and registry is
    // handed the address of args. The empty tail keeps command-line switches out of the tests.
    ArgumentList args = ArgumentList::FromCommandTail("quarvo", "");
    ConfigRegistry registry {&args};
};

// Returns what fn returns and drops whatever it prints. GoogleTest allows one stdout capture at a
// time, so fn must not start another.
std::string Silently(const std::function<std::string()>& fn)
{
    testing::internal::CaptureStdout();
    std::string result = fn();
    testing::internal::GetCapturedStdout();
    return result;
}

// Every property's value as text, section by section.
std::vector<std::string> AllValues(ConfigRegistry& registry)
{
    std::vector<std::string> values;
    // SectionAt gives null past the last section, which ends the loop; PropertyAt does the same
    // below.
    for (size_t i = 0; Section* section = registry.SectionAt(i); ++i) {
        auto* props = dynamic_cast<Section_prop*>(section);
        if (!props) {
            // A section without properties is taken to be a Section_line with no further check, so
            // a third kind of section would need a branch of its own here.
            values.push_back(section->Name() + ":" + static_cast<Section_line*>(section)->Text());
            continue;
        }
        for (size_t k = 0; Property* property = props->PropertyAt(k); ++k)
            values.push_back(section->Name() + "." + property->Name() + "="
                + props->ValueText(property->Name()));
    }
    return values;
}
} // namespace

TEST(ConfigSchema, DefaultFileMatchesGolden)
{
    // No file or environment is read into this machine, so what it writes are the declared
    // defaults.
    Machine machine;
    TempFolder folder;
    const std::string path = folder.File("quarvo-SVN.conf");
    ASSERT_TRUE(machine.registry.WriteConfigFile(path));
    EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(GOLDEN))
        << "regenerate with care: the file is what users see";
}

// Non-default settings are read, written out and read again into new machines, once with LF and
// once with CRLF line ends. All values must then equal those of the machine that wrote the file.
TEST(ConfigSchema, WrittenFileReadsBackTheSameLfOrCrlf)
{
    Machine changed;
    TempFolder folder;
    // The choice covers different ways of storing a value: a word, a number, a hexadecimal number,
    // compound settings with a second part, and the free lines of autoexec.
    const char* settings[] = {"[quarvo]", "machine=ega", "memsize=32", "[cpu]", "cycles=fixed 4000",
        "[render]", "scaler=hq3x forced", "[sblaster]", "sbbase=2a0", "[serial]",
        "serial3=modem listenport:5000", "[autoexec]", "mount c /games", "c:"};
    std::string contents;
    for (const char* line : settings)
        contents += std::string(line) + "\n";
    Silently([&] {
        changed.registry.ReadConfigFile(folder.Write("in.conf", contents));
        return std::string();
    });
    const std::string written = folder.File("out.conf");
    ASSERT_TRUE(changed.registry.WriteConfigFile(written));

    std::string crlf;
    // Each line feed gets a carriage return in front, so "machine=ega\n" becomes "machine=ega\r\n"
    // and nothing else changes.
    for (char c : ReadWholeFile(written)) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const std::string crlf_path = folder.Write("crlf.conf", crlf);

    for (const std::string& path : {written, crlf_path}) {
        SCOPED_TRACE(path);
        // A new machine for each path, so that values read from the LF file cannot hide a setting
        // lost from the CRLF one.
        Machine fresh;
        const std::string log = Silently([&] {
            fresh.registry.ReadConfigFile(path);
            return std::string();
        });
        EXPECT_EQ(AllValues(fresh.registry), AllValues(changed.registry));
        // AllValues shows a compound setting only as a whole, so one part is checked by itself.
        // "fixed 4000" leaves "4000" as the parameters; a carriage return kept by mistake would
        // show up here as "4000\r".
        EXPECT_EQ(fresh.Props("cpu")->ReadMultiValueRemainder("cycles")->SubSection()->ReadString(
                      "parameters"),
            "4000");
    }
}

TEST(ConfigSchema, EveryDeclarationKeepsTheRules)
{
    Machine machine;
    const std::vector<std::string> order = {"quarvo", "render", "cpu", "mixer", "midi", "sblaster",
        "gus", "speaker", "joystick", "serial", "dos", "autoexec"};
    // Stops the test on a wrong count, because the loop below uses SectionAt(i) for every expected
    // name without a null check.
    ASSERT_EQ(machine.registry.SectionCount(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Section* section = machine.registry.SectionAt(i);
        EXPECT_EQ(section->Name(), order[i]);
        auto* props = dynamic_cast<Section_prop*>(section);
        if (!props)
            continue;
        // Started anew for each section: a name has to be unique within its section, but two
        // sections may share one.
        std::set<std::string> names;
        for (size_t k = 0; Property* property = props->PropertyAt(k); ++k) {
            SCOPED_TRACE(section->Name() + "." + property->Name());
            EXPECT_TRUE(names.insert(property->Name()).second) << "name repeats";
            // This is the text a message lookup gives for an unknown key, so finding it here means
            // the property was declared without help.
            EXPECT_STRNE(property->GetHelpText(), "Message not Found!\n");
            std::string lower = property->Name();
            UTIL_LowerString(lower);
            EXPECT_EQ(lower, property->Name());
            // The default passes its own checks, so reading it back keeps it.
            Property* check = property;
            // A compound property is judged by the first part of its sub-section, with that part's
            // own default and its own check.
            if (auto* multi = dynamic_cast<Prop_multival*>(property))
                check = multi->SubSection()->PropertyAt(0);
            EXPECT_TRUE(check->IsAcceptable(check->DefaultValue(), false));
            if (auto* number = dynamic_cast<Prop_int*>(property)) {
                // The range is looked at only when there is no list of allowed values. Both bounds
                // are inclusive, so a default may equal the minimum or the maximum.
                if (number->AllowedValues().empty()) {
                    EXPECT_LE(number->MinValue().AsInt(), number->DefaultValue().AsInt());
                    EXPECT_GE(number->MaxValue().AsInt(), number->DefaultValue().AsInt());
                }
            }
            // Given words are lowered before they are stored, as "EMM386" becoming "emm386" shows
            // further down. An allowed word declared with a capital could therefore not be
            // matched.
            for (const Value& allowed : property->AllowedValues()) {
                std::string text = allowed.ToString();
                UTIL_LowerString(text);
                EXPECT_EQ(text, allowed.ToString()) << "allowed words are compared in lower case";
            }
        }
    }
}

TEST(ConfigSchema, DefaultsWithoutAnyFile)
{
    Machine machine;
    Section_prop* main = machine.Props("quarvo");
    EXPECT_EQ(main->ReadString("language"), "");
    EXPECT_EQ(main->ReadString("machine"), "svga_s3");
    EXPECT_EQ(main->ReadString("captures"), "capture");
    EXPECT_EQ(main->ReadInt("memsize"), 16);
    Prop_multival_remain* cycles = machine.Props("cpu")->ReadMultiValueRemainder("cycles");
    // Stops here on null, since the checks below go through this pointer.
    ASSERT_NE(cycles, nullptr);
    // The whole setting and its parts are read separately: "auto" has no second word, so the type
    // is "auto" and the parameters are empty.
    EXPECT_EQ(machine.Props("cpu")->ReadString("cycles"), "auto");
    EXPECT_EQ(cycles->SubSection()->ReadString("type"), "auto");
    EXPECT_EQ(cycles->SubSection()->ReadString("parameters"), "");
    EXPECT_EQ(machine.Props("render")->ReadString("scaler"), "normal2x");
    EXPECT_EQ(machine.Props("render")->ReadMultiValue("scaler")->SubSection()->ReadString("type"),
        "normal2x");
    EXPECT_EQ(machine.Props("serial")->ReadString("serial3"), "disabled");
    // The file writes this number in hexadecimal without a prefix, as "220", so reading it as
    // decimal would give a different port.
    EXPECT_EQ(machine.Props("sblaster")->ReadHex("sbbase"), 0x220u);
    EXPECT_EQ(machine.Props("gus")->ReadString("ultradir"), "C:\\ULTRASND");
}

// Feeds single lines to a section and checks the stored text, the split into parts and whether
// anything was logged.
TEST(ConfigSchema, SettingsAreCheckedAsDeclared)
{
    Machine machine;
    struct Case {
        const char* section;
        const char* line;
        const char* property;
        const char* stored;
        const char* part; // "name=value" of a compound property's part, or null
        bool warns;
    };
    // All rows share one machine and run in order, so a row starts from what earlier ones stored.
    // A number outside its range goes to the nearest bound: memsize 64 becomes 63. A value not on
    // the list goes back to the default: sbbase is 2a0 when 210 is refused, yet it ends as 220,
    // not 2a0. Compound settings split at the first space, so "max 105% limit 50000" gives the
    // type "max" and the parameters "105% limit 50000".
    const Case cases[] = {
        {"quarvo", "memsize=64", "memsize", "63", nullptr, true},
        {"render", "frameskip=11", "frameskip", "10", nullptr, true},
        {"cpu", "cycles=fixed 4000", "cycles", "fixed 4000", "parameters=4000", false},
        {"cpu", "cycles=3000", "cycles", "3000", "type=3000", false},
        {"cpu", "cycles=max 105% limit 50000", "cycles", "max 105% limit 50000",
            "parameters=105% limit 50000", false},
        {"sblaster", "sbbase=2a0", "sbbase", "2a0", nullptr, false},
        {"sblaster", "sbbase=210", "sbbase", "220", nullptr, true},
        {"sblaster", "irq=4", "irq", "7", nullptr, true},
        {"gus", "gusirq=4", "gusirq", "5", nullptr, true},
        {"render", "scaler=hq3x forced", "scaler", "hq3x forced", "force=forced", false},
        {"serial", "serial3=modem listenport:5000", "serial3", "modem listenport:5000",
            "parameters=listenport:5000", false},
        {"mixer", "rate=12345", "rate", "44100", nullptr, true},
        {"dos", "ems=EMM386", "ems", "emm386", nullptr, false},
        {"quarvo", "machine=VGAONLY", "machine", "vgaonly", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Section_prop* section = machine.Props(c.section);
        testing::internal::CaptureStdout();
        section->HandleLine(c.line);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(section->ValueText(c.property), c.stored);
        // Any output at all counts as a warning, so an accepted line has to stay silent.
        EXPECT_EQ(!log.empty(), c.warns) << log;
        if (c.part) {
            const std::string part = c.part;
            // Splits at the first equals sign: "force=forced" asks for the part "force" and
            // expects "forced".
            const size_t equals = part.find('=');
            EXPECT_EQ(section->ReadMultiValue(c.property)
                          ->SubSection()
                          ->ReadString(part.substr(0, equals)),
                part.substr(equals + 1));
        }
    }
    for (const char* name : {"serial2", "serial3", "serial4"})
        EXPECT_STREQ(machine.Props("serial")->ReadMultiValue(name)->GetHelpText(), "see serial1");
}

TEST(ConfigSchema, EnvironmentReachesTheMachine)
{
    Machine machine;
    // The list ends with null, as the process environment does. After the prefix, the text up to
    // the next underscore names the section and the rest the property, in either case:
    // QUARVO_CPU_CYCLES sets cycles in cpu. The last three entries fit no section or property and
    // must leave the call unharmed.
    const char* env[] = {"QUARVO_CPU_CYCLES=max", "quarvo_dos_xms=false",
        "QUARVO_QUARVO_MACHINE=svga_et4000", "QUARVO_AUTOEXEC_X=mount c /", "QUARVO_NOSECTION_X=1",
        "QUARVO_CPU_NOSUCHPROPERTY=1", "QUARVO_=1", nullptr};
    machine.registry.ApplyEnvironment(env);
    EXPECT_EQ(machine.Props("cpu")->ReadString("cycles"), "max");
    EXPECT_EQ(
        machine.Props("cpu")->ReadMultiValueRemainder("cycles")->SubSection()->ReadString("type"),
        "max");
    EXPECT_FALSE(machine.Props("dos")->ReadBool("xms"));
    EXPECT_EQ(machine.Props("quarvo")->ReadString("machine"), "svga_et4000");
    // A section of free lines has no properties to look up, so the rest of the entry, name and
    // value together, becomes one line with its capitals kept.
    EXPECT_EQ(static_cast<Section_line*>(machine.registry.FindSection("autoexec"))->Text(),
        "X=mount c /\n");
}
