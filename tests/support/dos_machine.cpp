/*
 * Builds an emulated DOS machine from settings and runs .COM programs or the shell in it,
 * collecting what the guest writes to port E9h. The handlers for ports, keys and ticks are plain
 * functions and reach the current run through `active_run`, which is set just for the length of a
 * run. A program ends by returning, by writing to the exit port or by running out of emulated
 * time; the last two throw, and the exception unwinds the CPU core back to the run function. One
 * DosMachine at a time may exist, since it installs itself in the global registry and clock.
 */
#include "support/dos_machine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "bios/keyboard_controller.h"
#include "config/section.h"
#include "dos/dos_memory.h"
#include "dos/guest_record.h"
#include "dos/mcb.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/pic_events.h"

namespace dos_machine {

namespace {

    constexpr uint32_t DEBUG_PORT = 0xE9; // qemu isa-debugcon, as the bare-machine runner
    constexpr uint32_t EXIT_PORT = 0xF4;  // qemu isa-debug-exit
    constexpr uint16_t PROGRAM_OFFSET = 0x0100;
    constexpr uint16_t PROGRAM_STACK = 0xFFFE;
    constexpr uint64_t TIME_LIMIT_MS = 60000; // of emulated time per program

    struct ProgramEnded {
        int status;
    };
    struct ProgramTimedOut { };

    // The run in progress; the port and tick handlers reach it here.
    struct ActiveRun {
        std::string output;
        uint64_t start_ticks = 0;
        std::vector<KeyStep> keys;
    };
    // Points at a local of the run function, so it must be null again before that function is
    // left; while null, the handlers do nothing.
    ActiveRun* active_run = nullptr;

    void DebugPortWrite(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
    {
        if (active_run)
            active_run->output.push_back(char(value & 0xFF));
    }

    void ExitPortWrite(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
    {
        // Leaves the emulation from inside the OUT instruction; code after it in the guest does
        // not run.
        if (active_run)
            throw ProgramEnded {int(value & 0xFF)};
    }

    void KeyStepEvent(uintptr_t index)
    {
        if (active_run && index < active_run->keys.size())
            KBC_QueueKeyEvent(active_run->keys[index].key, active_run->keys[index].pressed);
    }

    // Makes `run` the active one, its keys scheduled from now on.
    void StartRun(ActiveRun& run, std::vector<KeyStep>& keys)
    {
        run.start_ticks = pic_elapsed_ticks;
        run.keys = std::move(keys);
        // The keys belong to one run; emptying the caller's list keeps them from being typed again
        // in the next.
        keys.clear();
        // The event carries the key's index, not the key, so `run.keys` must not be reordered
        // during the run.
        for (size_t i = 0; i < run.keys.size(); ++i)
            PIC_ScheduleEvent(KeyStepEvent, float(run.keys[i].ms), i);
        active_run = &run;
    }

    void CheckTimeLimit()
    {
        // Emulated ticks count, not host time, so a slow host does not cause a timeout.
        if (active_run && pic_elapsed_ticks - active_run->start_ticks >= TIME_LIMIT_MS)
            throw ProgramTimedOut {};
    }

    void ApplySetting(ConfigRegistry& registry, const std::string& setting)
    {
        // Split at the first dot: "cpu.core=normal" gives section "cpu" and line "core=normal",
        // and dots in the value survive. No dot, an unknown section or a refused line throws.
        const size_t dot = setting.find('.');
        Section* section
            = dot == std::string::npos ? nullptr : registry.FindSection(setting.substr(0, dot));
        if (!section || !section->HandleLine(setting.substr(dot + 1)))
            throw std::invalid_argument("DOS machine: cannot apply '" + setting + "'");
    }

    void LoadRealSegment(SegmentIndex segment, uint16_t value)
    {
        segment_values[segment] = value;
        segment_bases[segment] = uint32_t(value) << 4;
    }

} // namespace

// A newline ends a line rather than starting one: "a\n\nb\n" gives "a", "" and "b". Text after the
// last newline counts as a line too.
std::vector<std::string> ProgramRun::Lines() const
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(output.substr(start));
            break;
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string GuestBytes(uint32_t address, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Room for a blank, two digits and the terminating zero; the first byte has no blank, so
        // the text reads "01 0A FF".
        char byte[4];
        std::snprintf(byte, sizeof(byte), i ? " %02X" : "%02X", MEM_ReadByte(address + i));
        text += byte;
    }
    return text;
}

void ExpectLines(const ProgramRun& run, const std::vector<ExpectedLine>& expected)
{
    // The status stays -1 when the program returned by itself.
    EXPECT_EQ(run.exit_status, -1) << "the program ended through port F4h";
    EXPECT_FALSE(run.timed_out) << "the program ran out of time";
    const std::vector<std::string> lines = run.Lines();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].why);
        // The assertion leaves the function, so output that breaks off is reported once and not
        // for each line after it.
        ASSERT_LT(i, lines.size()) << "the output ends before: " << expected[i].text;
        EXPECT_EQ(lines[i], expected[i].text);
    }
    for (size_t i = expected.size(); i < lines.size(); ++i)
        ADD_FAILURE() << "line not expected: " << lines[i];
}

DosMachine::DosMachine(const std::vector<std::string>& settings, const HostLocalTime& local_time)
    : m_arguments(ArgumentList::FromCommandTail("quarvo", ""))
    , m_registry(std::make_unique<ConfigRegistry>(&m_arguments))
{
    Build(settings, local_time);
}

DosMachine::DosMachine(
    const std::vector<std::string>& settings, const std::vector<std::string>& arguments)
    : m_arguments(ArgumentList::FromCommandTail("quarvo", ""))
    , m_registry(std::make_unique<ConfigRegistry>(&m_arguments))
{
    // Added before Build, so they are in the list when the sections initialise.
    for (const std::string& argument : arguments)
        m_arguments.AddArgument(argument);
    Build(settings, {});
}

// The order matters: the registry and clock are installed before the sections register, and the
// settings are applied before InitAll starts the sections with them.
void DosMachine::Build(const std::vector<std::string>& settings, const HostLocalTime& local_time)
{
    config_registry = m_registry.get();
    m_clock.SetLocalTime(local_time);
    HOST_SetClock(&m_clock);
    MACHINE_RegisterSections();
    // Defaults for repeatable runs; the caller's settings follow and can replace them.
    ApplySetting(*m_registry, "cpu.core=normal");
    ApplySetting(*m_registry, "cpu.cycles=fixed 100000");
    for (const std::string& setting : settings)
        ApplySetting(*m_registry, setting);
    m_registry->InitAll();
    m_debug_port.Attach(DEBUG_PORT, DebugPortWrite, IO_WIDTH_BYTE);
    m_exit_port.Attach(EXIT_PORT, ExitPortWrite, IO_WIDTH_BYTE);
    PIC_AddTickListener(CheckTimeLimit);
}

DosMachine::~DosMachine()
{
    // The listener and ports go first, while the machine still stands; registry and clock stay
    // installed until the sections are destroyed.
    PIC_RemoveTickListener(CheckTimeLimit);
    m_debug_port.Detach();
    m_exit_port.Detach();
    m_registry->Destroy();
    config_registry = nullptr;
    HOST_SetClock(nullptr);
}

// Gives a program its own memory block and makes it the current process, without running anything.
// Throws when DOS has no block of that size.
uint16_t DosMachine::MakePsp(uint16_t paragraphs, const char* name)
{
    uint16_t segment = 0;
    uint16_t size = paragraphs;
    if (!DOS_AllocateBlock(segment, size))
        throw std::runtime_error("DOS machine: no memory for a PSP");
    // The memory control block is the paragraph just before the block it describes. The block is
    // owned by its own PSP.
    const GuestMcb mcb(uint16_t(segment - 1));
    mcb.SetOwner(segment);
    // Starts zeroed, so a short name is padded with zeros; a longer one is cut at the field's
    // length.
    char mcb_name[MCB_NAME_LENGTH] = {};
    for (uint32_t i = 0; i < MCB_NAME_LENGTH && name[i]; ++i)
        mcb_name[i] = name[i];
    mcb.SetName(mcb_name);
    GuestPsp(segment).Initialise(paragraphs);
    const GuestSda sda;
    sda.SetCurrentPsp(segment);
    // DOS gives a new program its disk transfer area at offset 80h of the PSP.
    sda.SetCurrentDta(FarPtr16Make(segment, 0x80));
    return segment;
}

// A file that cannot be opened yields an empty vector; Run turns that into an exception.
std::vector<uint8_t> DosMachine::ReadProgram(const std::string& program)
{
    std::ifstream file(
        std::string(QUARVO_GUEST_DIR) + "/dos/" + program + ".com", std::ios::binary);
    return std::vector<uint8_t>(
        (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string DosMachine::ReadProgramText(const std::string& program)
{
    const std::vector<uint8_t> bytes = ReadProgram(program);
    return std::string(bytes.begin(), bytes.end());
}

ProgramRun DosMachine::Run(const std::string& program, const std::vector<uint16_t>& registers)
{
    const std::vector<uint8_t> image = ReadProgram(program);
    if (image.empty())
        throw std::invalid_argument("DOS machine: no program '" + program + "'");
    return RunIn(MakePsp(), image, registers);
}

// Loads the image into an existing PSP segment and calls it. The caller may prepare the PSP
// beforehand or use it for several runs; registers and stack are set afresh for each.
ProgramRun DosMachine::RunIn(
    uint16_t psp, const std::vector<uint8_t>& image, const std::vector<uint16_t>& registers)
{
    MEM_WriteFromHost(DOS_Linear(psp, PROGRAM_OFFSET), image.data(), image.size());
    for (SegmentIndex segment : {SEG_ES, SEG_SS, SEG_DS, SEG_FS, SEG_GS})
        LoadRealSegment(segment, psp);
    for (GuestRegister& reg : guest_registers.gpr)
        reg.dword = 0;
    static constexpr GuestRegisterIndex ORDER[]
        = {REG_EAX, REG_EBX, REG_ECX, REG_EDX, REG_ESI, REG_EDI, REG_EBP};
    // Values fill AX, BX, CX, DX, SI, DI, BP in that order: {1, 2} sets AX to 1 and BX to 2.
    // Missing ones stay 0, and those past the seventh are ignored.
    for (size_t i = 0; i < registers.size() && i < std::size(ORDER); ++i)
        guest_registers.gpr[ORDER[i]].word = registers[i];
    // A .COM program's stack: the top of its segment, a zero word pushed.
    reg_sp = PROGRAM_STACK;
    MEM_WriteWord(DOS_Linear(psp, PROGRAM_STACK), 0);
    // Interrupts enabled, plus the fixed bit 1. The lazy record is dropped next, so no flags from
    // an earlier run replace these.
    reg_flags = 0x0202;
    LAZYFLAGS_Discard();

    ActiveRun current;
    StartRun(current, m_keys);
    ProgramRun result;
    result.psp = psp;
    try {
        CALLBACK_CallFar(psp, PROGRAM_OFFSET);
    } catch (const ProgramEnded& ended) {
        result.exit_status = ended.status;
    } catch (const ProgramTimedOut&) {
        result.timed_out = true;
    } catch (...) {
        // Other exceptions go on to the test, but `current` dies with this frame, so the handlers
        // must be cut off from it first.
        PIC_CancelEvents(KeyStepEvent);
        active_run = nullptr;
        throw;
    }
    // A key due after the program's end would otherwise fire in a later run and pick that run's
    // key of the same index.
    PIC_CancelEvents(KeyStepEvent);
    active_run = nullptr;
    result.output = std::move(current.output);
    return result;
}

// Like RunIn, but the guest is entered through the shell's startup, so no PSP is made here and the
// result's `psp` keeps its default. Keys for the shell must be queued before the call.
ProgramRun DosMachine::RunShell()
{
    ActiveRun current;
    StartRun(current, m_keys);
    ProgramRun result;
    try {
        SHELL_Startup(m_registry.get());
    } catch (const ProgramEnded& ended) {
        result.exit_status = ended.status;
    } catch (const ProgramTimedOut&) {
        result.timed_out = true;
    } catch (...) {
        active_run = nullptr;
        throw;
    }
    active_run = nullptr;
    result.output = std::move(current.output);
    return result;
}

} // namespace dos_machine
