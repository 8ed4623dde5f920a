// tests/support/dos_machine.h -- the DOS machine fixture: the real machine,
// assembled headless from its section declarations with the DOS kernel
// started, on which a test runs small DOS programs through the real vectors.
//
// A program is a nasm flat binary from tests/guest/dos/<name>.asm (assembled
// at build time into <build>/guest/dos/<name>.com with common.inc and dos.inc).
// The fixture gives it a PSP made with the kernel's own accessors, loads it at
// PSP:0100h and calls it far with CALLBACK_CallFar; it ends with RETF. Every
// INT it executes goes through the guest vector, the stub and the kernel.
// Port E9h is its output; a byte written to port F4h ends it with that status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bios/keyboard_keys.h"
#include "config/arguments.h"
#include "config/config_registry.h"
#include "machine/host_clock.h"
#include "machine/io_ports.h"

namespace dos_machine {

struct ProgramRun {
    std::string output;                     // bytes written to port E9h
    int exit_status = -1;                   // the port F4h byte, or -1 when the program returned
    uint16_t psp = 0;                       // the program's PSP segment
    bool timed_out = false;                 // ran past the fixture's emulated-time limit
    std::vector<std::string> Lines() const; // output split at LF (a final LF ends the last)
};

// A key going down or up `ms` milliseconds of emulated time after the next
// program starts.
struct KeyStep {
    double ms;
    KeyboardKey key;
    bool pressed;
};

// One expected line of a program's output and what it shows.
struct ExpectedLine {
    std::string text;
    std::string why;
};
// Compares the run's lines with the table, row by row (a SCOPED_TRACE of the
// row's reason for each), and fails on missing or extra lines.
void ExpectLines(const ProgramRun& run, const std::vector<ExpectedLine>& expected);

// `count` bytes of guest memory from the linear address, as "hh hh ..."
// (upper-case hex), for comparing a record with a published layout.
std::string GuestBytes(uint32_t address, size_t count);

//     DosMachine machine;                 // or {"quarvo.machine=tandy", ...}
//     ExpectLines(machine.Run("version"), {{"3000 AX=0005 ...", "why"}, ...});
//
// Between construction and Run a test may prepare anything (install a
// multiplex handler, mount a drive, put files into the open-file table).
class DosMachine {
public:
    // Settings are "section.property=value" lines, applied as lines of a
    // configuration file before the machine is built. The core is the normal
    // core with fixed cycles unless the settings say otherwise.
    // The host's local time (for the BIOS clock and the DOS date) is the given
    // one, 1980-01-01 00:00 unless said otherwise.
    explicit DosMachine(
        const std::vector<std::string>& settings = {}, const HostLocalTime& local_time = {});
    // With host command-line arguments (as after "quarvo"), which the
    // AUTOEXEC builder reads while the machine is built.
    DosMachine(const std::vector<std::string>& settings, const std::vector<std::string>& arguments);
    ~DosMachine();
    DosMachine(const DosMachine&) = delete;
    DosMachine& operator=(const DosMachine&) = delete;

    // A PSP for a program of `paragraphs` (taken from DOS memory, owned by the
    // PSP itself, its MCB named), made the current PSP with its DTA at 80h.
    uint16_t MakePsp(uint16_t paragraphs = 0x1000, const char* name = "TESTPROG");

    // Runs tests/guest/dos/<program>.asm in a new PSP; `registers` sets the
    // general registers first (AX, BX, CX, DX, SI, DI, BP in that order;
    // missing ones are 0).
    ProgramRun Run(const std::string& program, const std::vector<uint16_t>& registers = {});
    // Runs the image in the given PSP (its block must hold it).
    ProgramRun RunIn(uint16_t psp, const std::vector<uint8_t>& image,
        const std::vector<uint16_t>& registers = {});

    // Runs the first shell as the start function does: AUTOEXEC.BAT and then
    // the prompt, until EXIT (a -exit argument) ends it.
    ProgramRun RunShell();

    // Keys for the next program: each step reaches the keyboard controller
    // through KBC_QueueKeyEvent at its time, from a timed event between CPU
    // slices, as the front end's keys do.
    void TypeKeys(const std::vector<KeyStep>& steps) { m_keys = steps; }

    // The assembled program, empty when it does not exist.
    static std::vector<uint8_t> ReadProgram(const std::string& program);
    // The same bytes as a string, to write into a host folder.
    static std::string ReadProgramText(const std::string& program);

    ConfigRegistry& Registry() { return *m_registry; }

private:
    void Build(const std::vector<std::string>& settings, const HostLocalTime& local_time);

    ArgumentList m_arguments;
    std::unique_ptr<ConfigRegistry> m_registry;
    ManualHostClock m_clock;
    std::vector<KeyStep> m_keys;
    IO_writeHandler m_debug_port;
    IO_writeHandler m_exit_port;
};

} // namespace dos_machine
