// The first shell: the guest memory DOS would have set up for COMMAND.COM (its
// PSP at 0118h, its environment at 012Bh, its stack and vectors 23h, 24h and
// 2Eh), then the shell itself with "/INIT AUTOEXEC.BAT". The int 2Eh entry
// lets programs hand a command line to the first shell.
#include <cstring>

#include "config/config_registry.h"
#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "dos/drives/dos_file.h"
#include "dos/mcb.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/memory.h"
#include "shell/shell.h"

namespace {

// Builds by hand the memory picture a DOS program expects of its command interpreter, then runs
// the first shell on it until that shell ends. Startup goes from messages and callbacks to stack,
// vectors, memory blocks, PSP and handles, and only then creates the shell, which finds its
// arguments in the PSP's command tail. The int 2Eh handler later borrows the same PSP and stack to
// run a caller's line in a temporary shell, and puts the caller's state back afterwards.
constexpr uint16_t SHELL_MCB = 0x0117;
constexpr uint16_t SHELL_PSP = 0x0118;
// 12h paragraphs cover 0118h to 0129h, so the next block's MCB falls on 012Ah. The 32 bytes past
// the 256-byte PSP hold the critical-error jump at 0129:0000 and the int 2Eh stub at 0129:0008.
constexpr uint16_t SHELL_PSP_PARAGRAPHS = 0x12;
constexpr uint16_t ENVIRONMENT_MCB = 0x012A;
constexpr uint16_t ENVIRONMENT = 0x012B;
constexpr uint16_t ENVIRONMENT_PARAGRAPHS = 0x44;
constexpr uint16_t CRITICAL_JUMP = 0x0110; // in the PSP segment
constexpr PhysAddress INT2E_STUB = 0x1298; // 0129:0008
constexpr uint16_t INT2E_SEGMENT = 0x0129;
constexpr uint16_t INT2E_OFFSET = 0x0008;
constexpr uint16_t STACK_PARAGRAPHS = 128;
// 128 paragraphs are 800h bytes, so this is the last word of the stack.
constexpr uint16_t STACK_TOP = 0x07FE;
constexpr char INIT_TAIL[] = "/INIT AUTOEXEC.BAT";
constexpr uint32_t TAIL_FIELD = offsetof(PspLayout, command_tail);
constexpr size_t TAIL_TEXT = 126;

// "PATH=Z:\", "COMSPEC=Z:\COMMAND.COM", the end of the strings, the count 1
// and the shell's own path.
constexpr char FIRST_ENVIRONMENT[] = "PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0\0\x01\0Z:\\COMMAND.COM";

uintptr_t SHELL_StopCallback()
{
    return 1;
}

void SetVector(uint8_t vector, uint16_t segment, uint16_t offset)
{
    MEM_WriteDword(LinearAddress(vector) * 4, FarPtr16Make(segment, offset));
}

void RunTemporaryShell(char* line)
{
    DOS_Shell temporary;
    temporary.ExecuteLine(line);
    temporary.RunBatchOnly();
}

// int 2Eh, DS:SI a counted command line: the first shell's PSP runs it and the
// caller continues after its INT on its own stack.
uintptr_t SHELL_CommandInterruptHandler()
{
    // INT has pushed flags, CS and IP, so IP lies at SS:SP, CS two bytes up and the flags four.
    const LinearAddress frame = segment_bases[SEG_SS] + reg_sp;
    const uint16_t return_ip = MEM_ReadWord(frame);
    const uint16_t return_cs = MEM_ReadWord(frame + 2);
    const uint16_t caller_ss = segment_values[SEG_SS];
    const uint16_t caller_sp = reg_sp;
    const GuestSda sda;
    const uint16_t caller_psp = sda.CurrentPsp();
    sda.SetCurrentPsp(SHELL_PSP);
    const GuestPsp psp(SHELL_PSP);
    psp.StoreCommandTail(FarPtr16Make(segment_values[SEG_DS], reg_si));
    CPU_SetSegGeneral(SEG_SS, FarPtr16Segment(psp.Stack()));
    reg_sp = STACK_TOP;

    uint8_t tail[128];
    MEM_ReadToHost(psp.Base() + TAIL_FIELD, tail, sizeof(tail));
    // The count byte comes from the caller, so it is capped before the copy into line.
    const size_t length = tail[0] > TAIL_TEXT ? TAIL_TEXT : tail[0];
    char line[SHELL_LINE_SIZE] = {};
    std::memcpy(line, tail + 1, length);
    line[std::strcspn(line, "\r\n")] = '\0';
    if (line[0])
        RunTemporaryShell(line);

    sda.SetCurrentPsp(caller_psp);
    CPU_LoadRealModeCodeSegment(return_cs);
    reg_eip = return_ip;
    CPU_SetSegGeneral(SEG_SS, caller_ss);
    // Drops the six bytes INT pushed, as CS:IP is loaded directly instead of through an IRET:
    // 0100h becomes 0106h. The pushed flags are discarded.
    reg_sp = uint16_t(caller_sp + 6);
    reg_ax = 0;
    return 0;
}

// In an empty handle table the two opens give 0 and 1. Handle 0 is then closed and 1 is duplicated
// onto 0 and 2, so all three share one open CON; the last two opens get 3 and 4.
void OpenStandardHandles()
{
    uint16_t handle = 0;
    DOS_OpenHandle("CON", DOS_OPEN_READWRITE, handle);
    DOS_OpenHandle("CON", DOS_OPEN_READWRITE, handle);
    DOS_CloseHandle(0);
    DOS_ForceDupHandle(1, 0);
    DOS_ForceDupHandle(1, 2);
    DOS_OpenHandle("CON", DOS_OPEN_READWRITE, handle);
    DOS_OpenHandle("PRN", DOS_OPEN_READWRITE, handle);
}

} // namespace

void SHELL_Startup(ConfigRegistry* /*registry*/)
{
    SHELL_DefineMessages();

    const uintptr_t stop = CALLBACK_ReserveSlot();
    CALLBACK_Bind(stop, SHELL_StopCallback, STUB_IRET, "shell stop");
    CPU_LoadRealModeCodeSegment(CALLBACK_SEGMENT);
    reg_eip = CALLBACK_StubOffset(stop);

    PROGRAMS_MakeFile("COMMAND.COM", PROGRAMS_NewShell);

    CPU_SetSegGeneral(SEG_SS, DOS_AllocTableParagraphs(STACK_PARAGRAPHS));
    reg_sp = STACK_TOP;

    const LinearAddress jump = DOS_Linear(SHELL_PSP, CRITICAL_JUMP);
    MEM_WriteByte(jump, 0xEA);
    // The old int 24h vector becomes the operand of the far jump (EAh). It must be read before
    // SetVector replaces it, or the jump would lead to itself.
    MEM_WriteDword(jump + 1, MEM_ReadDword(0x24 * 4));
    SetVector(0x24, SHELL_PSP, CRITICAL_JUMP);
    SetVector(0x23, SHELL_PSP, 0x0000);

    const uintptr_t int2e = CALLBACK_ReserveSlot();
    CALLBACK_BindAt(
        int2e, SHELL_CommandInterruptHandler, STUB_STI_IRET, INT2E_STUB, "Shell Int 2e");
    SetVector(0x2E, INT2E_SEGMENT, INT2E_OFFSET);

    GuestMcb(SHELL_MCB).Write(MCB_MORE, SHELL_PSP, SHELL_PSP_PARAGRAPHS);
    GuestMcb(ENVIRONMENT_MCB).Write(MCB_MORE, SHELL_PSP, ENVIRONMENT_PARAGRAPHS);
    MEM_WriteFromHost(DOS_Linear(ENVIRONMENT, 0), FIRST_ENVIRONMENT, sizeof(FIRST_ENVIRONMENT));

    const GuestPsp psp(SHELL_PSP);
    psp.Initialise(0);
    const GuestSda sda;
    // Handles are opened in the current PSP's table, so this has to come before
    // OpenStandardHandles.
    sda.SetCurrentPsp(SHELL_PSP);
    OpenStandardHandles();
    psp.SetParent(SHELL_PSP);
    psp.SetEnvironment(ENVIRONMENT);
    uint8_t tail[128] = {};
    tail[0] = uint8_t(sizeof(INIT_TAIL) - 1);
    std::memcpy(tail + 1, INIT_TAIL, sizeof(INIT_TAIL) - 1);
    MEM_WriteFromHost(psp.Base() + TAIL_FIELD, tail, sizeof(tail));
    sda.SetCurrentDta(FarPtr16Make(SHELL_PSP, 0x80));
    sda.SetCurrentPsp(SHELL_PSP);

    Program* shell = nullptr;
    PROGRAMS_NewShell(&shell);
    // Set before Run, so that code called while the shell runs can find it, and cleared once the
    // object is gone.
    first_shell = static_cast<DOS_Shell*>(shell);
    first_shell->Run();
    delete first_shell;
    first_shell = nullptr;
}
