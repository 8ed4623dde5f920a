// Command line of the bare-machine runner.
#include <cerrno>
#include <cstdlib>

#include "tools/bare_machine/bare_machine.h"

namespace {

// Turns an option's value into a number; the option name is used only in the error texts. Values
// are read in base 10, so "010" gives 10.
uint64_t ParseCount(const std::string& option, const std::string& text)
{
    // strtoull by itself would skip leading blanks, accept a sign ("-1" wraps to a huge value) and
    // stop quietly at the first other character, so only plain digits get past here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw BareMachineUsageError {option + " needs a whole number, not '" + text + "'"};
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number. The return value can't tell: on overflow it is the largest value,
    // which is also a legal input.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        throw BareMachineUsageError {option + " " + text + " is too large"};
    return value;
}

} // namespace

// Returns a string literal, so the caller must not free it. The text is not tied to the parser: a
// change to the options below has to be repeated here by hand.
const char* BARE_UsageText()
{
    return "usage: bare-machine (--floppy IMAGE | --rom IMAGE) [options]\n"
           "  --floppy IMAGE   boot sector 0 of a raw floppy image at 0000:7C00 (DL=0)\n"
           "  --rom IMAGE      map a 64 KiB ROM at F0000h and start at F000:FFF0\n"
           "  --conf FILE      read a configuration file (repeatable)\n"
           "  --set S.P=V      set property P of section S to V (repeatable)\n"
           "  --cycles N       short for --set cpu.cycles=N\n"
           "  --core NAME      the CPU core: normal, simple, dynamic (the\n"
           "                   recompiler) or auto (short for --set\n"
           "                   cpu.core=NAME), full (the table-driven core\n"
           "                   that otherwise only replays faulting instructions),\n"
           "                   or prefetch (the prefetch-queue core: short for\n"
           "                   --set cpu.cputype=386_prefetch --set cpu.core=normal;\n"
           "                   a --set cpu.cputype given too takes precedence)\n"
           "  --max-ms N       end the run after N emulated ms with status 124\n"
           "  --dynrec-stats   log the recompiler's counters at the end of the run\n"
           "  --realtime       pace emulated time against the host clock\n"
           "  --screenshot FILE  when the run ends, write the last completed frame\n"
           "                   as a PNG (a palette image for 8-bit pictures)\n"
           "  --hotkey NAME    press and release the hot key NAME (as the mapper names\n"
           "                   it without \"hand_\", e.g. recwave) before the guest\n"
           "                   starts (repeatable)\n"
           "  --midi-record FILE  MIDI output to FILE, one message a line in hex\n"
           "The sound runs in no-sound mode unless --set mixer.nosound=false (or a\n"
           "configuration) asks for the host's audio device. As after BOOT, the DOS\n"
           "kernel's XMS, EMS and upper memory are off (dos.xms, dos.ems, dos.umb),\n"
           "so the guest finds all extended memory free; --set may turn them on.\n"
           "Bytes written to port E9h go to standard output; a byte written to port\n"
           "F4h ends the run with that exit status. The log goes to standard error.\n";
}

// Reads the arguments once from left to right and throws BareMachineUsageError at the first bad
// one. Repeatable options are appended in the order given; for the other options with a value, the
// last one wins, except that a second image is an error.
BareMachineOptions BARE_ParseOptions(const std::vector<std::string>& arguments)
{
    BareMachineOptions options;
    bool have_image = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Steps i onto the option's value, so the loop's own ++i then passes it: with "--cycles
        // 3000" at 0 and 1, the next option read is at 2. The value is taken as it stands, even if
        // it starts with "--".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw BareMachineUsageError {arg + " needs a value"};
            return arguments[++i];
        };
        if (arg == "--floppy" || arg == "--rom") {
            if (have_image)
                throw BareMachineUsageError {"only one image may be given"};
            options.kind = arg == "--rom" ? BootKind::Rom : BootKind::Floppy;
            options.image_path = value();
            have_image = true;
        } else if (arg == "--conf") {
            options.conf_files.push_back(value());
        } else if (arg == "--set") {
            const std::string& setting = value();
            const size_t dot = setting.find('.');
            const size_t equals = setting.find('=');
            // Section and property must both be non-empty, but the value may be empty.
            // "cpu.cycles=3000" has dot 3 and equals 10 and passes; "cpu.=1" has equals 4, below
            // 5, and fails.
            if (dot == std::string::npos || dot == 0 || equals == std::string::npos
                || equals < dot + 2)
                throw BareMachineUsageError {
                    "--set needs section.property=value, not '" + setting + "'"};
            options.settings.push_back(setting);
        } else if (arg == "--cycles") {
            // Kept as text and not checked here, unlike --max-ms.
            options.cycles = value();
        } else if (arg == "--core") {
            options.core = value();
        } else if (arg == "--max-ms") {
            options.max_ms = ParseCount(arg, value());
        } else if (arg == "--dynrec-stats") {
            options.dynrec_stats = true;
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--screenshot") {
            options.screenshot_path = value();
        } else if (arg == "--hotkey") {
            options.hotkeys.push_back(value());
        } else if (arg == "--midi-record") {
            options.midi_record_path = value();
        } else {
            throw BareMachineUsageError {"unknown argument '" + arg + "'"};
        }
    }
    if (!have_image)
        throw BareMachineUsageError {"an image is needed: --floppy IMAGE or --rom IMAGE"};
    return options;
}
