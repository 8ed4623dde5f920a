// The machine's configuration: every section in the order the machine is built,
// each property with its default, range or allowed values, change policy and
// help text, in the order the configuration file lists them. MACHINE_Startup
// then picks the machine type from the main section.
#include "machine/machine_startup.h"

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/messages.h"
#include "config/section.h"
#include "frontend/host_hooks.h"
#include "machine/init_functions.h"
#include "machine/main_loop.h"
#include "video/video_bios_state.h"

// Together with svga_chip this holds a plain VGA until MACHINE_Startup runs. MACHINE_Startup then
// writes both again from the "machine" word, so code that reads them earlier sees this default and
// not the configured machine.
MachineKind machine_kind = MACHINE_VGA;
SvgaCardType svga_chip = CARD_VGA_ONLY;

namespace {
// Names the bare true passed as the last argument of AddPropertySection and RegisterInit, which
// separates the startups registered this way, such as CPU_Startup, from those that leave the
// argument out, such as MIXER_Startup.
constexpr bool CHANGEABLE = true;

// The sample rates a sound device may run at, in the order shown to the user.
constexpr std::initializer_list<const char*> MIXER_RATES
    = {"44100", "48000", "32000", "22050", "16000", "11025", "8000", "49716"};

// The default goes in through DefineInt before the limits are set, and this helper does not
// compare them. A new entry has to keep its default inside its own range, as memsize does with 16
// in 1 to 63.
Prop_int* IntRange(Section_prop* section, const char* name, ChangePolicy policy, int32_t value,
    int32_t minimum, int32_t maximum, const char* help)
{
    Prop_int* property = section->DefineInt(name, policy, value);
    property->SetMinMax(minimum, maximum);
    property->SetHelpText(help);
    return property;
}

// The default is a number but the allowed values are text, so the default's decimal spelling
// belongs in the list: 44100 pairs with "44100" in MIXER_RATES.
Prop_int* IntChoice(Section_prop* section, const char* name, ChangePolicy policy, int32_t value,
    std::initializer_list<const char*> allowed, const char* help)
{
    Prop_int* property = section->DefineInt(name, policy, value);
    property->SetAllowedValues(allowed);
    property->SetHelpText(help);
    return property;
}

// The allowed values are hexadecimal digits without a prefix, while the default is a C++ number.
// The default 0x220 therefore pairs with "220"; writing the default as 220 would give DCh, which
// is not in the list.
Prop_hex* HexChoice(Section_prop* section, const char* name, ChangePolicy policy, uint32_t value,
    std::initializer_list<const char*> allowed, const char* help)
{
    Prop_hex* property = section->DefineHex(name, policy, value);
    property->SetAllowedValues(allowed);
    property->SetHelpText(help);
    return property;
}

// The list is passed on even when it is empty. Properties without a fixed set of words, such as
// midiconfig, ultradir and keyboardlayout, use {} for it.
Prop_string* Text(Section_prop* section, const char* name, ChangePolicy policy, const char* value,
    std::initializer_list<const char*> allowed, const char* help)
{
    Prop_string* property = section->DefineString(name, policy, value);
    property->SetAllowedValues(allowed);
    property->SetHelpText(help);
    return property;
}

Prop_bool* Flag(
    Section_prop* section, const char* name, ChangePolicy policy, bool value, const char* help)
{
    Prop_bool* property = section->DefineBool(name, policy, value);
    property->SetHelpText(help);
    return property;
}

Prop_path* Path(Section_prop* section, const char* name, ChangePolicy policy, const char* value,
    const char* help)
{
    Prop_path* property = section->DefinePath(name, policy, value);
    property->SetHelpText(help);
    return property;
}

// A "type" word followed by free parameters, as "cycles" and "serial1" take them.
Prop_multival_remain* TypeAndParameters(Section_prop* section, const char* name,
    ChangePolicy policy, const char* type, std::initializer_list<const char*> types,
    const char* help)
{
    Prop_multival_remain* property = section->DefineMultiValueRemainder(name, policy, " ");
    property->SetHelpText(help);
    // The parts are defined in the property's own sub-section and not in the section itself, so
    // cycles and serial1 to serial4 can all have a part called "type" under the same section
    // without their names meeting.
    Prop_string* type_part = property->SubSection()->DefineString("type", policy, type);
    type_part->SetAllowedValues(types);
    // Runs once the "type" part and its allowed words exist but before "parameters" does, so the
    // type word is the one part there to receive the default. Moving the call changes which parts
    // it can reach; the scaler property makes it before either part is defined.
    property->ParseValue(type);
    // Comes after "type" because the free text follows the type word on the line: in "modem
    // listenport:5000", modem is the type and listenport:5000 is what remains for this part.
    property->SubSection()->DefineString("parameters", policy, "");
    return property;
}

void DeclareMainSection(ConfigRegistry& registry)
{
    // MACHINE_Startup goes in with the section itself, ahead of the functions added below, so
    // machine_kind, svga_chip and the VESA flags are settled before the startups of the devices
    // that follow.
    Section_prop* s = registry.AddPropertySection("quarvo", MACHINE_Startup);
    // Has to stay ahead of any startup that attaches port handlers. IO_Startup builds the IO
    // module, whose constructor calls IO_Initialize and puts all the port table entries back to
    // their defaults, so handlers attached earlier would be lost.
    s->RegisterInit(IO_Startup);
    s->RegisterInit(PAGING_Startup);
    s->RegisterInit(MEMORY_Startup);
    s->RegisterInit(CAPTURE_Startup);
    s->RegisterInit(CALLBACK_Startup);
    s->RegisterInit(PIC_Startup);
    s->RegisterInit(PROGRAMS_Startup);
    s->RegisterInit(TIMER_Startup);
    s->RegisterInit(CMOS_Startup);

    Path(s, "language", CHANGE_ALWAYS, "", "Select another language file.");
    // Each word in this list needs a row in MACHINE_CHOICES. A word added here alone would be an
    // allowed value, yet the search in MACHINE_Startup would not find it and would end in the
    // fatal error.
    Text(s, "machine", CHANGE_ONLY_AT_START, "svga_s3",
        {"hercules", "cga", "tandy", "pcjr", "ega", "vgaonly", "svga_s3", "svga_et3000",
            "svga_et4000", "svga_paradise", "vesa_nolfb", "vesa_oldvbe"},
        "The type of machine Quarvo tries to emulate.");
    Path(s, "captures", CHANGE_ALWAYS, "capture",
        "Directory where things like wave, midi, screenshot get captured.");
    IntRange(s, "memsize", CHANGE_WHEN_IDLE, 16, 1, 63,
        "Amount of memory Quarvo has in megabytes.\n"
        "  This value is best left at its default to avoid problems with some games,\n"
        "  though few games might require a higher value.\n"
        "  There is generally no speed advantage when raising this value.");
}

void DeclareRenderSection(ConfigRegistry& registry)
{
    Section_prop* s = registry.AddPropertySection("render", RENDER_Startup, CHANGEABLE);
    IntRange(s, "frameskip", CHANGE_ALWAYS, 0, 0, 10,
        "How many frames Quarvo skips before drawing one.");
    Flag(s, "aspect", CHANGE_ALWAYS, false,
        "Do aspect correction, if your output method doesn't support scaling this can slow "
        "things down!.");

    // Takes two separate words split at a space, not a type with free text after it: "hq2x forced"
    // has hq2x for the "type" part and forced for the "force" part.
    Prop_multival* scaler = s->DefineMultiValue("scaler", CHANGE_ALWAYS, " ");
    scaler->SetHelpText("Scaler used to enlarge/enhance low resolution modes. If 'forced' is "
                        "appended,\nthen the scaler will be used even if the result might not be "
                        "desired.");
    // Set before the parts exist: only the property's own text takes it.
    scaler->ParseValue("normal2x");
    // Repeats normal2x because the value parsed above does not reach this part. A new default
    // scaler has to be changed in both places, or the property's text and its type part would
    // disagree.
    Prop_string* type = scaler->SubSection()->DefineString("type", CHANGE_ALWAYS, "normal2x");
    type->SetAllowedValues({"none", "normal2x", "normal3x", "advmame2x", "advmame3x", "advinterp2x",
        "advinterp3x", "hq2x", "hq3x", "2xsai", "super2xsai", "supereagle", "tv2x", "tv3x", "rgb2x",
        "rgb3x", "scan2x", "scan3x"});
    Prop_string* force = scaler->SubSection()->DefineString("force", CHANGE_ALWAYS, "");
    force->SetAllowedValues({"", "forced"});
}

void DeclareCpuSection(ConfigRegistry& registry)
{
    Section_prop* s = registry.AddPropertySection("cpu", CPU_Startup, CHANGEABLE);
    // These four startups have no section of their own and no properties here. Being registered on
    // "cpu" fixes their place in the build order, after CPU_Startup and before the mixer. Moving
    // the section moves them too.
    s->RegisterInit(FPU_Startup);
    s->RegisterInit(DMA_Startup);
    s->RegisterInit(VGA_Startup);
    s->RegisterInit(KBC_Startup);

    Text(s, "core", CHANGE_WHEN_IDLE, "auto", {"auto", "dynamic", "normal", "simple"},
        "CPU Core used in emulation. auto will switch to dynamic if available and\n"
        "appropriate.");
    Text(s, "cputype", CHANGE_ALWAYS, "auto",
        {"auto", "386", "386_slow", "486_slow", "pentium_slow", "386_prefetch", "486_prefetch"},
        "CPU Type used in emulation. auto is the fastest choice.");
    // The helper splits this into a type word and its parameters: "fixed 4000" gives the type
    // fixed and the parameter 4000. A new mode needs its word in this list as well as in the help
    // text.
    TypeAndParameters(s, "cycles", CHANGE_ALWAYS, "auto", {"auto", "fixed", "max", "%u"},
        "Amount of instructions Quarvo tries to emulate each millisecond.\n"
        "Setting this value too high results in sound dropouts and lags.\n"
        "Cycles can be set in 3 ways:\n"
        "  'auto'          tries to guess what a game needs.\n"
        "                  It usually works, but can fail for certain games.\n"
        "  'fixed #number' will set a fixed amount of cycles. This is what you usually\n"
        "                  need if 'auto' fails (Example: fixed 4000).\n"
        "  'max'           will allocate as much cycles as your computer is able to\n"
        "                  handle.");
    IntRange(s, "cycleup", CHANGE_ALWAYS, 10, 1, 1000000,
        "Amount of cycles to decrease/increase with keycombos.(CTRL-F11/CTRL-F12)");
    // The default of 20 lies below 100, so by the help text it stands for 20 percent and not for
    // 20 cycles.
    IntRange(s, "cycledown", CHANGE_ALWAYS, 20, 1, 1000000,
        "Setting it lower than 100 will be a percentage.");
}

void DeclareSoundSections(ConfigRegistry& registry)
{
    Section_prop* s = registry.AddPropertySection("mixer", MIXER_Startup);
    Flag(s, "nosound", CHANGE_ONLY_AT_START, false,
        "Enable silent mode, sound is still emulated though.");
    IntChoice(s, "rate", CHANGE_ONLY_AT_START, 44100, MIXER_RATES,
        "Mixer sample rate, setting any device's rate higher than this will probably lower "
        "their sound quality.");
    IntChoice(s, "blocksize", CHANGE_ONLY_AT_START, 1024,
        {"1024", "2048", "4096", "8192", "512", "256"},
        "Mixer block size, larger blocks might help sound stuttering but sound will also be "
        "more lagged.");
    IntRange(s, "prebuffer", CHANGE_ONLY_AT_START, 20, 0, 100,
        "How many milliseconds of data to keep on top of the blocksize.");

    // The same variable now points to the next section, and the definitions below go to whichever
    // section it holds. A property therefore has to stay between its own AddPropertySection call
    // and the next one, or it ends up under another heading.
    s = registry.AddPropertySection("midi", MIDI_Startup, CHANGEABLE);
    // The MPU-401 shares the "midi" section, where its own "mpu401" property also lives, and is
    // registered after MIDI_Startup so that the MIDI side comes first in the build order.
    s->RegisterInit(MPU401_Startup, CHANGEABLE);
    Text(s, "mpu401", CHANGE_WHEN_IDLE, "intelligent", {"intelligent", "uart", "none"},
        "Type of MPU-401 to emulate.");
    Text(s, "mididevice", CHANGE_WHEN_IDLE, "default",
        {"default", "win32", "alsa", "oss", "coreaudio", "coremidi", "none"},
        "Device that will receive the MIDI data from MPU-401.");
    Text(s, "midiconfig", CHANGE_WHEN_IDLE, "", {},
        "Special configuration options for the device driver. This is usually the id of the "
        "device you want to use.\n"
        "  or in the case of coreaudio, you can specify a soundfont here.\n"
        "  When using a Roland MT-32 rev. 0 as midi output device, some games may require a "
        "delay in order to prevent 'buffer overflow' issues.\n"
        "  In that case, add 'delaysysex', for example: midiconfig=2 delaysysex\n"
        "  See the README/Manual for more details.");

    s = registry.AddPropertySection("sblaster", SBLASTER_Startup, CHANGEABLE);
    Text(s, "sbtype", CHANGE_WHEN_IDLE, "sb16",
        {"sb1", "sb2", "sbpro1", "sbpro2", "sb16", "gb", "none"},
        "Type of Soundblaster to emulate. gb is Gameblaster.");
    HexChoice(s, "sbbase", CHANGE_WHEN_IDLE, 0x220,
        {"220", "240", "260", "280", "2a0", "2c0", "2e0", "300"},
        "The IO address of the soundblaster.");
    IntChoice(s, "irq", CHANGE_WHEN_IDLE, 7, {"7", "5", "3", "9", "10", "11", "12"},
        "The IRQ number of the soundblaster.");
    IntChoice(s, "dma", CHANGE_WHEN_IDLE, 1, {"1", "5", "0", "3", "6", "7"},
        "The DMA number of the soundblaster.");
    // The default is the second entry here, so the position in a list does not mark the default;
    // the number passed before the list does.
    IntChoice(s, "hdma", CHANGE_WHEN_IDLE, 5, {"1", "5", "0", "3", "6", "7"},
        "The High DMA number of the soundblaster.");
    Flag(s, "sbmixer", CHANGE_WHEN_IDLE, true,
        "Allow the soundblaster mixer to modify the Quarvo mixer.");
    Text(s, "oplmode", CHANGE_WHEN_IDLE, "auto",
        {"auto", "cms", "opl2", "dualopl2", "opl3", "opl3gold", "none"},
        "Type of OPL emulation. On 'auto' the mode is determined by sblaster type. All OPL "
        "modes are Adlib-compatible, except for 'cms'.");
    Text(s, "oplemu", CHANGE_WHEN_IDLE, "default", {"default", "compat", "fast"},
        "Provider for the OPL emulation. compat might provide better quality (see oplrate as "
        "well).");
    // Spells out the same eight rates as MIXER_RATES in another order, with 49716 second instead
    // of last. A rate added to the shared list does not appear here until it is added by hand.
    IntChoice(s, "oplrate", CHANGE_WHEN_IDLE, 44100,
        {"44100", "49716", "48000", "32000", "22050", "16000", "11025", "8000"},
        "Sample rate of OPL music emulation. Use 49716 for highest quality (set the mixer "
        "rate accordingly).");

    s = registry.AddPropertySection("gus", GUS_Startup, CHANGEABLE);
    Flag(s, "gus", CHANGE_WHEN_IDLE, false, "Enable the Gravis Ultrasound emulation.");
    IntChoice(
        s, "gusrate", CHANGE_WHEN_IDLE, 44100, MIXER_RATES, "Sample rate of Ultrasound emulation.");
    // The defaults of this section, base 240h, IRQ 5 and DMA 3, differ from the sblaster defaults
    // of 220h, IRQ 7 and DMA 1 and 5, so enabling the Ultrasound alone gives no overlap. These
    // declarations do not compare the two sections, so keep this in mind when changing either set.
    HexChoice(s, "gusbase", CHANGE_WHEN_IDLE, 0x240,
        {"240", "220", "260", "280", "2a0", "2c0", "2e0", "300"},
        "The IO base address of the Gravis Ultrasound.");
    IntChoice(s, "gusirq", CHANGE_WHEN_IDLE, 5, {"5", "3", "7", "9", "10", "11", "12"},
        "The IRQ number of the Gravis Ultrasound.");
    IntChoice(s, "gusdma", CHANGE_WHEN_IDLE, 3, {"3", "0", "1", "5", "6", "7"},
        "The DMA channel of the Gravis Ultrasound.");
    // The default is a DOS drive path, and the property is plain text, unlike "captures", which is
    // defined through Path.
    Text(s, "ultradir", CHANGE_WHEN_IDLE, "C:\\ULTRASND", {},
        "Path to Ultrasound directory. In this directory\n"
        "there should be a MIDI directory that contains\n"
        "the patch files for GUS playback. Patch sets used\n"
        "with Timidity should work fine.");

    s = registry.AddPropertySection("speaker", PCSPEAKER_Startup, CHANGEABLE);
    // The Tandy and Disney devices have no sections of their own. Their startups and properties
    // sit under "speaker", and all three startups here are registered as changeable.
    s->RegisterInit(TANDYSOUND_Startup, CHANGEABLE);
    s->RegisterInit(DISNEY_Startup, CHANGEABLE);
    Flag(s, "pcspeaker", CHANGE_WHEN_IDLE, true, "Enable PC-Speaker emulation.");
    IntChoice(s, "pcrate", CHANGE_WHEN_IDLE, 44100, MIXER_RATES,
        "Sample rate of the PC-Speaker sound generation.");
    Text(s, "tandy", CHANGE_WHEN_IDLE, "auto", {"auto", "on", "off"},
        "Enable Tandy Sound System emulation. For 'auto', emulation is present only if machine "
        "is set to 'tandy'.");
    IntChoice(s, "tandyrate", CHANGE_WHEN_IDLE, 44100, MIXER_RATES,
        "Sample rate of the Tandy 3-Voice generation.");
    Flag(s, "disney", CHANGE_WHEN_IDLE, true,
        "Enable Disney Sound Source emulation. (Covox Voice Master and Speech Thing "
        "compatible).");
}

void DeclareJoystickSection(ConfigRegistry& registry)
{
    // This section carries more than the joystick: the BIOS, INT 10h and mouse startups hang on it
    // for their place in the build order, after the sound sections and before the serial ports.
    // Moving or dropping the section would move or drop them as well. Of its four startups,
    // GAMEPORT_Startup alone is registered as changeable.
    Section_prop* s = registry.AddPropertySection("joystick", BIOS_Startup);
    s->RegisterInit(INT10_Startup);
    s->RegisterInit(MOUSE_Startup);
    s->RegisterInit(GAMEPORT_Startup, CHANGEABLE);

    Text(s, "joysticktype", CHANGE_WHEN_IDLE, "auto",
        {"auto", "2axis", "4axis", "4axis_2", "fcs", "ch", "none"},
        "Type of joystick to emulate: auto (default), none,\n"
        "2axis (supports two joysticks),\n"
        "4axis (supports one joystick, first joystick used),\n"
        "4axis_2 (supports one joystick, second joystick used),\n"
        "fcs (Thrustmaster), ch (CH Flightstick).\n"
        "none disables joystick emulation.\n"
        "auto chooses emulation depending on real joystick(s).\n"
        "(Remember to reset quarvo's mapperfile if you saved it earlier)");
    Flag(s, "timed", CHANGE_WHEN_IDLE, true,
        "enable timed intervals for axis. Experiment with this option, if your joystick drifts "
        "(away).");
    Flag(s, "autofire", CHANGE_WHEN_IDLE, false,
        "continuously fires as long as you keep the button pressed.");
    Flag(s, "swap34", CHANGE_WHEN_IDLE, false,
        "swap the 3rd and the 4th axis. can be useful for certain joysticks.");
    Flag(s, "buttonwrap", CHANGE_WHEN_IDLE, false,
        "enable button wrapping at the number of emulated buttons.");
}

void DeclareSerialSection(ConfigRegistry& registry)
{
    Section_prop* s = registry.AddPropertySection("serial", SERIAL_Startup, CHANGEABLE);
    // One list serves all four ports, so a new device type is added once. The array behind it
    // lives as long as this local variable, which covers the four calls below.
    const std::initializer_list<const char*> types
        = {"dummy", "disabled", "modem", "nullmodem", "directserial"};
    TypeAndParameters(s, "serial1", CHANGE_WHEN_IDLE, "dummy", types,
        "set type of device connected to com port.\n"
        "Can be disabled, dummy, modem, nullmodem, directserial.\n"
        "Additional parameters must be in the same line in the form of\n"
        "parameter:value. Parameter for all types is irq (optional).\n"
        "for directserial: realport (required), rxdelay (optional).\n"
        "                 (realport:COM1 realport:ttyS0).\n"
        "for modem: listenport (optional).\n"
        "for nullmodem: server, rxdelay, txdelay, telnet, usedtr,\n"
        "               transparent, port, inhsocket (all optional).\n"
        "Example: serial1=modem listenport:5000");
    TypeAndParameters(s, "serial2", CHANGE_WHEN_IDLE, "dummy", types, "see serial1");
    TypeAndParameters(s, "serial3", CHANGE_WHEN_IDLE, "disabled", types, "see serial1");
    TypeAndParameters(s, "serial4", CHANGE_WHEN_IDLE, "disabled", types, "see serial1");
}

void DeclareDosSection(ConfigRegistry& registry)
{
    Section_prop* s = registry.AddPropertySection("dos", DOS_Startup);
    // XMS, EMS and the keyboard layout are registered as changeable, while DOS_Startup and the
    // three startups after them are not.
    s->RegisterInit(XMS_Startup, CHANGEABLE);
    s->RegisterInit(EMS_Startup, CHANGEABLE);
    s->RegisterInit(KEYBLAYOUT_Startup, CHANGEABLE);
    s->RegisterInit(MSCDEX_Startup);
    s->RegisterInit(DISKSWAP_Startup);
    s->RegisterInit(CDIMAGE_Startup);

    Flag(s, "xms", CHANGE_WHEN_IDLE, true, "Enable XMS support.");
    // A text property although its default reads "true", because two further words, emsboard and
    // emm386, select other kinds of EMS that a Flag could not express.
    Text(s, "ems", CHANGE_WHEN_IDLE, "true", {"true", "emsboard", "emm386", "false"},
        "Enable EMS support. The default (=true) provides the best\n"
        "compatibility but certain applications may run better with\n"
        "other choices, or require EMS support to be disabled (=false)\n"
        "to work at all.");
    Flag(s, "umb", CHANGE_WHEN_IDLE, true, "Enable UMB support.");
    Text(s, "keyboardlayout", CHANGE_WHEN_IDLE, "auto", {},
        "Language code of the keyboard layout (or none).");
}

// What each "machine" word selects; the comparison is exact.
struct MachineChoice {
    const char* name;
    MachineKind kind;
    // Rows whose kind is not MACHINE_VGA hold CARD_VGA_ONLY here, so svga_chip does not keep a
    // chip from an earlier choice.
    SvgaCardType chip;
    bool vesa_nolfb;
    bool vesa_oldvbe;
};

// The order of the rows does not matter, since no name occurs twice and the search stops at the
// first match. The two vesa_ words are the svga_s3 row with one flag set, not cards of their own.
constexpr MachineChoice MACHINE_CHOICES[] = {
    {"cga", MACHINE_CGA, CARD_VGA_ONLY, false, false},
    {"tandy", MACHINE_TANDY, CARD_VGA_ONLY, false, false},
    {"pcjr", MACHINE_PCJR, CARD_VGA_ONLY, false, false},
    {"hercules", MACHINE_HERCULES, CARD_VGA_ONLY, false, false},
    {"ega", MACHINE_EGA, CARD_VGA_ONLY, false, false},
    {"svga_s3", MACHINE_VGA, CARD_S3, false, false},
    {"vesa_nolfb", MACHINE_VGA, CARD_S3, true, false},
    {"vesa_oldvbe", MACHINE_VGA, CARD_S3, false, true},
    {"svga_et4000", MACHINE_VGA, CARD_ET4000, false, false},
    {"svga_et3000", MACHINE_VGA, CARD_ET3000, false, false},
    {"svga_paradise", MACHINE_VGA, CARD_PARADISE, false, false},
    {"vgaonly", MACHINE_VGA, CARD_VGA_ONLY, false, false},
};
} // namespace

// Needs config_registry to point to a registry already, since it is dereferenced at once. The
// order of the calls below is the order in which the sections are built, so a section whose
// startup relies on another has to come after it.
void MACHINE_RegisterSections()
{
    ConfigRegistry& registry = *config_registry;
    DeclareMainSection(registry);
    DeclareRenderSection(registry);
    DeclareCpuSection(registry);
    DeclareSoundSections(registry);
    DeclareJoystickSection(registry);
    DeclareSerialSection(registry);
    DeclareDosSection(registry);
    // A section of plain lines and not of properties, because its content is commands to run. It
    // comes last, so its startup is registered after those of DOS and the drives' image support.
    registry.AddLineSection("autoexec", AUTOEXEC_Startup);

    MESSAGES_Define("AUTOEXEC_CONFIGFILE_HELP",
        "Lines in this section will be run at startup.\n"
        "You can put your MOUNT lines here.\n");
    // The %s stays in the stored text, so code that prints this message has to supply one string,
    // the version, as its argument.
    MESSAGES_Define("CONFIGFILE_INTRO",
        "# This is the configuration file for Quarvo %s. (Please use the latest "
        "version of Quarvo)\n"
        "# Lines starting with a # are comment lines and are ignored by Quarvo.\n"
        "# They are used to (briefly) document the effect of each option.\n");
    MESSAGES_Define("CONFIG_SUGGESTED_VALUES", "Possible values");

    // Not tied to a section: the shell receives the registry itself and runs until the machine has
    // ended, so it belongs after the section startups.
    registry.SetStartFunction(SHELL_Startup);
}

void MACHINE_Startup(Section* section)
{
    // Startups share one signature that takes a plain Section. The cast holds because this
    // function is registered through AddPropertySection; it must not be registered on a line
    // section such as "autoexec".
    auto* props = static_cast<Section_prop*>(section);
    MACHINE_ResetLoop();
    MESSAGES_Startup(props);
    MAPPER_RegisterHotkey(MACHINE_SetFastForward, HK_F12, MAPPER_MOD2, "speedlock", "Speedlock");

    // The command line overrides every file and variable, through the same
    // check of allowed values; the section keeps the result.
    std::string override_value;
    // Without a registry there is no command line to look at, so the override is skipped and the
    // value already in the section is used.
    ArgumentList* arguments = config_registry ? config_registry->Arguments() : nullptr;
    // The override is fed in as if it were a line of the file: "-machine tandy" becomes
    // "machine=tandy". This has to happen before ReadString below, which would otherwise return
    // the earlier value.
    if (arguments && arguments->GetStringAfter("-machine", override_value, true))
        section->HandleLine("machine=" + override_value);

    const std::string machine = props->ReadString("machine");
    // Start from a plain VGA without VESA flags, so nothing from before this call survives the
    // search. A match then overwrites all four values.
    svga_chip = CARD_VGA_ONLY;
    machine_kind = MACHINE_VGA;
    int10_state.vesa_nolfb = false;
    int10_state.vesa_oldvbe = false;
    for (const MachineChoice& choice : MACHINE_CHOICES) {
        if (machine != choice.name)
            continue;
        // For "vesa_oldvbe" this gives MACHINE_VGA, CARD_S3, vesa_nolfb false and vesa_oldvbe
        // true. The flags go into int10_state, apart from the two machine globals.
        machine_kind = choice.kind;
        svga_chip = choice.chip;
        int10_state.vesa_nolfb = choice.vesa_nolfb;
        int10_state.vesa_oldvbe = choice.vesa_oldvbe;
        return;
    }
    // Reached when no row matched, since a match returns from inside the loop. This is where a
    // word that is allowed by the property but absent from MACHINE_CHOICES ends up.
    UTIL_FatalError("QUARVO:Unknown machine type %s", machine.c_str());
}
