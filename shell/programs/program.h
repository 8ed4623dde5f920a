// shell/programs/program.h -- the built-in programs: host classes that the
// guest sees as small .COM files on drive Z:.
//
// Each file is a 20-byte stub: it shrinks its memory block to 1 KB, executes
// the "internal program" callback and ends with int 21h AX=4C00h. Its last
// byte is the program's index; the callback creates the program through its
// factory, runs it and deletes it. A program reads its command line, prints to
// DOS standard output (so the shell's redirection applies) and reads and
// writes its DOS environment.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "config/arguments.h"
#include "dos/psp.h"

class Section;

class Program {
public:
    // Reads the current PSP: the environment, the program's own path behind
    // it and the command tail (at most 126 characters).
    Program();
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    virtual void Run() = 0;

    // Formatted output (at most 2046 characters) to handle 1; every LF
    // reaches the guest as CR LF.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintRaw(const char* text);
    // Replaces the command line with the full text the shell kept when the
    // tail (126 characters) was too short for it.
    void UseLongCommandLine();

    // The whole entry "NAME=value" of that name (case-insensitive).
    bool GetEnvironmentValue(const char* name, std::string& entry) const;
    bool GetEnvironmentEntry(uint32_t index, std::string& entry) const;
    uint32_t CountEnvironmentEntries() const;
    // Sets (or with an empty value removes) the entry; the string count and
    // the program path behind the strings stay. False, with the block
    // unchanged, when the environment's memory block cannot hold the result.
    bool SetEnvironmentValue(const char* name, const char* value);

protected:
    void VPrint(const char* format, va_list arguments);

    std::string m_line;           // scratch: one argument at a time
    ArgumentList* m_command_line; // owned
    GuestPsp m_psp;
};

using ProgramFactory = void (*)(Program** out);

// Registers NAME on drive Z: as the stub of a program made by `factory`.
void PROGRAMS_MakeFile(const char* name, ProgramFactory factory);
// The "internal program" callback's handler.
uintptr_t PROGRAMS_DispatchCallback();
// The last character Print or PrintRaw wrote.
extern uint8_t programs_last_output_char;

// "name=value" into the buffer (at least strlen(name) + strlen(value) + 2 bytes).
void UTIL_FormatAssignment(char* out, const char* name, const char* value);

// Init function of the main section: the callback slot and CONFIG.COM.
void PROGRAMS_Startup(Section* section);
// Registers CONFIG.COM and defines its messages.
void PROGRAMS_RegisterConfig();

// The message key MOUNT prints for an MSCDEX_AttachDrive result.
const char* PROGRAMS_MscdexResultKey(int result);

// The built-in programs' factories.
void PROGRAMS_NewMount(Program** out);
void PROGRAMS_NewImgmount(Program** out);
void PROGRAMS_NewBoot(Program** out);
void PROGRAMS_NewMem(Program** out);
void PROGRAMS_NewLoadfix(Program** out);
void PROGRAMS_NewRescan(Program** out);
void PROGRAMS_NewIntro(Program** out);
void PROGRAMS_NewLoadrom(Program** out);
void PROGRAMS_NewKeyb(Program** out);
// INTRO's pages, defined with the other programs' messages.
void INTRO_DefineMessages();
