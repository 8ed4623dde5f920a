/*
 * Checks how the configured machine word becomes the global machine kind and graphics chip, and
 * which startup functions each config section carries in which order. A test builds a Machine from
 * a command tail; this publishes a registry through the global config_registry, registers the
 * sections and keeps the main one at hand. The first two tests call MACHINE_Startup directly on
 * that section and read the outcome from globals, the stored value, the log or the fatal error.
 * The last one runs no startup function and just compares the registered hooks with a table. Since
 * the outcome lives in globals, leftovers from one case can hide a failure in the next.
 */
#include "machine/machine_startup.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "machine/init_functions.h"
#include "video/video_bios_state.h"

namespace {
// Bundles the arguments, a registry that points at them and the main section. The global pointer
// refers to the member registry, so two of these must not be alive at once.
struct Machine {
    explicit Machine(const std::string& tail)
        : args(ArgumentList::FromCommandTail("quarvo", tail))
    {
        // Has to come before the registration, which takes no registry argument and reaches it
        // through this global.
        config_registry = &registry;
        MACHINE_RegisterSections();
        // The cast is unchecked: it relies on this section having been registered as a
        // Section_prop.
        main = static_cast<Section_prop*>(registry.FindSection("quarvo"));
    }
    // Without this the global would be left pointing at a destroyed registry.
    ~Machine() { config_registry = nullptr; }

    ArgumentList args;
    // Must stay below args: members are built in declaration order, and the registry takes the
    // address of args.
    ConfigRegistry registry {&args};
    Section_prop* main;
};
} // namespace

TEST(MachineStartup, MachineWordSelectsKindAndChip)
{
    struct Case {
        const char* configured; // "machine" in the file, or null
        const char* tail;       // host command line
        MachineKind kind;
        SvgaCardType chip;
        bool nolfb;
        bool oldvbe;
        const char* stored;
        bool warns;
    };
    // A bad word on the command line falls back to the built-in default, not to the file: "cga"
    // with "-machine amiga" ends as svga_s3 with a warning. CGA is stored in the table's own
    // spelling, cga. A bare "-machine" without a word leaves the file's value alone.
    const Case cases[] = {
        {nullptr, "", MACHINE_VGA, CARD_S3, false, false, "svga_s3", false},
        {"cga", "", MACHINE_CGA, CARD_VGA_ONLY, false, false, "cga", false},
        {"tandy", "", MACHINE_TANDY, CARD_VGA_ONLY, false, false, "tandy", false},
        {"pcjr", "", MACHINE_PCJR, CARD_VGA_ONLY, false, false, "pcjr", false},
        {"hercules", "", MACHINE_HERCULES, CARD_VGA_ONLY, false, false, "hercules", false},
        {"vesa_nolfb", "", MACHINE_VGA, CARD_S3, true, false, "vesa_nolfb", false},
        {"vesa_oldvbe", "", MACHINE_VGA, CARD_S3, false, true, "vesa_oldvbe", false},
        {"svga_et4000", "", MACHINE_VGA, CARD_ET4000, false, false, "svga_et4000", false},
        {"svga_et3000", "", MACHINE_VGA, CARD_ET3000, false, false, "svga_et3000", false},
        {"svga_paradise", "", MACHINE_VGA, CARD_PARADISE, false, false, "svga_paradise", false},
        {"vgaonly", "", MACHINE_VGA, CARD_VGA_ONLY, false, false, "vgaonly", false},
        // The command line wins over the file and is checked the same way.
        {"vgaonly", "-machine ega", MACHINE_EGA, CARD_VGA_ONLY, false, false, "ega", false},
        {nullptr, "-noconsole -machine CGA", MACHINE_CGA, CARD_VGA_ONLY, false, false, "cga",
            false},
        {"cga", "-machine amiga", MACHINE_VGA, CARD_S3, false, false, "svga_s3", true},
        {"hercules", "-machine", MACHINE_HERCULES, CARD_VGA_ONLY, false, false, "hercules", false},
    };
    for (const Case& c : cases) {
        // A null pointer must not reach the std::string constructor, hence the placeholder.
        SCOPED_TRACE(std::string(c.configured ? c.configured : "(default)") + " " + c.tail);
        Machine machine(c.tail);
        if (c.configured)
            machine.main->HandleLine(std::string("machine=") + c.configured);
        // Leftovers of the previous row must not survive.
        int10_state.vesa_nolfb = !c.nolfb;
        int10_state.vesa_oldvbe = !c.oldvbe;
        // The warning is printed to stdout; the capture surrounds the startup call alone, so other
        // output cannot affect the check.
        testing::internal::CaptureStdout();
        MACHINE_Startup(machine.main);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(machine_kind, c.kind);
        EXPECT_EQ(svga_chip, c.chip);
        EXPECT_EQ(int10_state.vesa_nolfb, c.nolfb);
        EXPECT_EQ(int10_state.vesa_oldvbe, c.oldvbe);
        // The section itself must hold the final word, so later readers see the override and not
        // the file's value.
        EXPECT_EQ(machine.main->ReadString("machine"), c.stored);
        EXPECT_EQ(
            log.find("is not a valid value for variable: machine") != std::string::npos, c.warns)
            << log;
        // A switch that came with a word must have been removed from the arguments. The trailing
        // space in the search leaves out the row with the bare switch, for which nothing is
        // claimed.
        EXPECT_FALSE(machine.args.HasSwitch("-machine")
            && std::string(c.tail).find("-machine ") != std::string::npos);
    }
}

TEST(MachineStartup, ValueOutsideTheTableIsFatal)
{
    Machine machine("");
    // Forced past the allowed-value check, as nothing else can put it there.
    Property* property = machine.main->FindProperty("machine");
    property->Assign(Value("amiga"), true, false);
    EXPECT_THROW(MACHINE_Startup(machine.main), FatalError);
    // The message must also be left in the global text, not just travel with the exception.
    EXPECT_STREQ(fatal_error_text, "QUARVO:Unknown machine type amiga\n");
}

TEST(MachineStartup, SectionsRegisterTheirModulesInBuildOrder)
{
    Machine machine("");
    struct Case {
        const char* section;
        // Function and changeable flag, in the order of registration.
        std::vector<SectionHook> inits;
    };
    // Order counts twice: the rows follow the sections in the registry, and each list follows the
    // hooks within its section. Moving a module therefore means changing this table too.
    const Case cases[] = {
        {"quarvo",
            {{MACHINE_Startup, false}, {IO_Startup, false}, {PAGING_Startup, false},
                {MEMORY_Startup, false}, {CAPTURE_Startup, false}, {CALLBACK_Startup, false},
                {PIC_Startup, false}, {PROGRAMS_Startup, false}, {TIMER_Startup, false},
                {CMOS_Startup, false}}},
        {"render", {{RENDER_Startup, true}}},
        {"cpu",
            {{CPU_Startup, true}, {FPU_Startup, false}, {DMA_Startup, false}, {VGA_Startup, false},
                {KBC_Startup, false}}},
        {"mixer", {{MIXER_Startup, false}}},
        {"midi", {{MIDI_Startup, true}, {MPU401_Startup, true}}},
        {"sblaster", {{SBLASTER_Startup, true}}},
        {"gus", {{GUS_Startup, true}}},
        {"speaker",
            {{PCSPEAKER_Startup, true}, {TANDYSOUND_Startup, true}, {DISNEY_Startup, true}}},
        {"joystick",
            {{BIOS_Startup, false}, {INT10_Startup, false}, {MOUSE_Startup, false},
                {GAMEPORT_Startup, true}}},
        {"serial", {{SERIAL_Startup, true}}},
        {"dos",
            {{DOS_Startup, false}, {XMS_Startup, true}, {EMS_Startup, true},
                {KEYBLAYOUT_Startup, true}, {MSCDEX_Startup, false}, {DISKSWAP_Startup, false},
                {CDIMAGE_Startup, false}}},
        {"autoexec", {{AUTOEXEC_Startup, false}}},
    };
    size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        Section* section = machine.registry.SectionAt(index++);
        // Asserted, because the section is dereferenced right below.
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->Name(), c.section);
        const std::vector<SectionHook>& inits = section->InitFunctions();
        // Equal sizes are a precondition of the loop, which uses one index for both lists.
        ASSERT_EQ(inits.size(), c.inits.size());
        for (size_t i = 0; i < inits.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(inits[i].function, c.inits[i].function);
            EXPECT_EQ(inits[i].changeable, c.inits[i].changeable);
        }
    }
    // The entry after the last row must be null, so a section added without a row here fails the
    // test.
    EXPECT_EQ(machine.registry.SectionAt(index), nullptr);
    // Registering alone must leave nothing to shut down in the main section.
    EXPECT_EQ(machine.main->ShutdownCount(), 0u);
}
