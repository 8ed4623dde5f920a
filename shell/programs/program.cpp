// The built-in program framework: the stub files on drive Z:, the callback
// that runs a program, the command line and the output of every program.
#include "shell/programs/program.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/fatal_error.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/virtual_drive.h"
#include "dos/sda.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/init_functions.h"
#include "machine/memory.h"
#include "shell/shell.h"

uint8_t programs_last_output_char = 0;

namespace {

constexpr size_t PROGRAM_LIMIT = 256; // the index is one byte
constexpr uint32_t STUB_SIZE = 20;
constexpr uint32_t STUB_CALLBACK_NUMBER = 12;
constexpr uint32_t STUB_INDEX = 19;
constexpr uint32_t PATH_LIMIT = 256;
constexpr uint32_t TAIL_LIMIT = 126;
constexpr size_t PRINT_BUFFER = 2048;
constexpr size_t LONG_LINE_THRESHOLD = 100;

// MOV SP,0400h; MOV BX,0040h; MOV AH,4Ah; INT 21h; the callback; MOV AX,4C00h;
// INT 21h; the index.
constexpr uint8_t STUB_CODE[STUB_SIZE] = {0xBC, 0x00, 0x04, 0xBB, 0x40, 0x00, 0xB4, 0x4A, 0xCD,
    0x21, 0xFE, 0x38, 0x00, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 0x00};

struct ProgramRegistry {
    std::vector<ProgramFactory> factories;
    std::vector<std::string> names; // one per factory
    // The stubs live as long as the process: drive Z: serves them in place.
    std::vector<std::unique_ptr<uint8_t[]>> files;
    uint16_t callback = 0;
    bool unknown_logged = false;
};
ProgramRegistry& Registry()
{
    static ProgramRegistry registry;
    return registry;
}

} // namespace

void PROGRAMS_MakeFile(const char* name, ProgramFactory factory)
{
    ProgramRegistry& registry = Registry();
    // A module started again (a changed setting, a test) registers its
    // program again: the name keeps its index, and its file on Z: is made
    // afresh (a DOS shut-down in between may have taken it away).
    size_t index = 0;
    while (index < registry.names.size() && registry.names[index] != name)
        ++index;
    if (index == registry.names.size() && index >= PROGRAM_LIMIT)
        UTIL_FatalError("PROGRAMS_MakeFile program size too large (%d)", int(index));
    auto file = std::make_unique<uint8_t[]>(STUB_SIZE);
    std::memcpy(file.get(), STUB_CODE, STUB_SIZE);
    file[STUB_CALLBACK_NUMBER] = uint8_t(registry.callback & 0xFF);
    file[STUB_CALLBACK_NUMBER + 1] = uint8_t(registry.callback >> 8);
    file[STUB_INDEX] = uint8_t(index);
    if (index == registry.names.size()) {
        registry.factories.push_back(factory);
        registry.names.emplace_back(name);
    } else {
        registry.factories[index] = factory;
        VDRIVE_UnregisterFile(name);
    }
    VDRIVE_RegisterFile(name, file.get(), STUB_SIZE);
    registry.files.push_back(std::move(file));
}

uintptr_t PROGRAMS_DispatchCallback()
{
    ProgramRegistry& registry = Registry();
    const uint16_t psp = GuestSda().CurrentPsp();
    const uint8_t index = MEM_ReadByte(DOS_Linear(psp, 0x100 + STUB_INDEX));
    if (index >= registry.factories.size()) {
        // The guest changed the stub: nothing runs, and the stub's own
        // AX=4C00h ends it.
        if (!registry.unknown_logged) {
            registry.unknown_logged = true;
            CONSOLE_PrintLine("PROGRAMS: no built-in program has the index %u", unsigned(index));
        }
        return 0;
    }
    Program* program = nullptr;
    registry.factories[index](&program);
    // Owned here, so a fatal error unwinding out of the program frees it too.
    const std::unique_ptr<Program> owned(program);
    if (owned)
        owned->Run();
    return 0;
}

void PROGRAMS_Startup(Section* /*section*/)
{
    ProgramRegistry& registry = Registry();
    registry.factories.clear();
    registry.names.clear();
    registry.unknown_logged = false;
    registry.callback = uint16_t(CALLBACK_ReserveSlot());
    CALLBACK_Bind(registry.callback, PROGRAMS_DispatchCallback, STUB_FAR_RET, "internal program");
    PROGRAMS_RegisterConfig();
}

Program::Program()
    : m_command_line(nullptr)
    , m_psp(GuestSda().CurrentPsp())
{
    const uint16_t environment = m_psp.Environment();
    char path[PATH_LIMIT + 1] = {};
    if (environment != 0) {
        const LinearAddress start = DOS_Linear(environment, 0);
        LinearAddress at = start;
        while (MEM_ReadByte(at) != 0 && at - start < 0x10000)
            at += LinearAddress(MEM_StringLength(at) + 1);
        MEM_ReadStringToHost(at + 3, path, sizeof(path));
    }
    uint8_t tail[128];
    MEM_ReadToHost(m_psp.Base() + offsetof(PspLayout, command_tail), tail, sizeof(tail));
    const uint32_t length = tail[0] > TAIL_LIMIT ? TAIL_LIMIT : tail[0];
    const std::string text(reinterpret_cast<const char*>(tail + 1), length);
    m_command_line = new ArgumentList(ArgumentList::FromCommandTail(path, text));
}

Program::~Program()
{
    delete m_command_line;
}

void Program::VPrint(const char* format, va_list arguments)
{
    char text[PRINT_BUFFER];
    std::vsnprintf(text, PRINT_BUFFER - 1, format, arguments);
    PrintRaw(text);
}

void Program::Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    VPrint(format, arguments);
    va_end(arguments);
}

void Program::PrintRaw(const char* text)
{
    for (const char* at = text; *at; ++at) {
        uint8_t character = uint8_t(*at);
        uint16_t count = 1;
        if (character == '\n' && programs_last_output_char != '\r') {
            uint8_t cr = '\r';
            DOS_WriteHandle(1, &cr, count);
            count = 1;
        }
        DOS_WriteHandle(1, &character, count);
        programs_last_output_char = character;
    }
}

void Program::UseLongCommandLine()
{
    if (m_command_line->JoinedLength() > LONG_LINE_THRESHOLD) {
        ArgumentList* full = new ArgumentList(ArgumentList::FromCommandTail(
            m_command_line->ProgramName().c_str(), shell_full_command_line));
        delete m_command_line;
        m_command_line = full;
    }
    shell_full_command_line.clear();
}

void UTIL_FormatAssignment(char* out, const char* name, const char* value)
{
    std::sprintf(out, "%s=%s", name, value);
}
