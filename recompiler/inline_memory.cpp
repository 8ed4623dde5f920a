// Inline fast paths of guest memory access (Intel SDM vol. 2 encodings).
#include "recompiler/inline_memory.h"

#include "machine/cpu/registers.h"
#include "machine/page_handler.h"
#include "machine/paging.h"
#include "recompiler/code_page.h"
#include "recompiler/entry_tests.h"
#include "recompiler/exit_list.h"

namespace {

// rax = the host bias of the address register's page from `table` (one of
// the two tables of paging_tables, reached from r11, see emitter.h); the
// returned rel32 fields lead to the slow way when the access crosses its page
// (none for a byte) and when the entry holds none. For the test the address
// is rotated by 12 bits: the offset in the page is then the top 12 bits, the
// page number the low 20, and an offset past 1000h - size makes the value
// greater than that offset followed by 20 one bits.
void EmitLookup(const uintptr_t* table, unsigned size, uint8_t*& crossing, uint8_t*& unlinked)
{
    crossing = nullptr;
    DYNREC_EmitBytes({0x8B, 0xCB}); // mov ecx, ebx
    if (size > 1) {
        DYNREC_EmitBytes({0xC1, 0xC9, 0x0C}); // ror ecx, 12
        DYNREC_EmitBytes({0x81, 0xF9});       // cmp ecx, (1000h - size) << 20 | 0FFFFFh
        DYNREC_EmitDword(((0x1000 - size) << 20) | 0xFFFFF);
        crossing = DYNREC_EmitJumpField({0x0F, 0x87});          // ja
        DYNREC_EmitBytes({0x81, 0xE1, 0xFF, 0xFF, 0x0F, 0x00}); // and ecx, 0FFFFFh
    } else {
        DYNREC_EmitBytes({0xC1, 0xE9, 0x0C}); // shr ecx, 12
    }
    const uint32_t offset = uint32_t(
        reinterpret_cast<uintptr_t>(table) - reinterpret_cast<uintptr_t>(paging_tables.read_host));
    if (offset == 0) {
        DYNREC_EmitBytes({0x49, 0x8B, 0x04, 0xCB}); // mov rax, [r11 + rcx * 8]
    } else {
        DYNREC_EmitBytes({0x49, 0x8B, 0x84, 0xCB}); // mov rax, [r11 + rcx * 8 + offset]
        DYNREC_EmitDword(offset);
    }
    DYNREC_EmitBytes({0x48, 0x85, 0xC0});          // test rax, rax
    unlinked = DYNREC_EmitJumpField({0x0F, 0x84}); // jz
}

// The ModRM byte of [base + rbx] with `reg`, and its SIB byte; the base is
// rax (the lookup's entry) or rdx (a write entry kept from a read).
constexpr uint8_t BASE_RAX = 0x18;
constexpr uint8_t BASE_RDX = 0x1A;
void EmitHostOperand(unsigned reg, uint8_t sib = BASE_RAX)
{
    DYNREC_EmitByte(uint8_t(((reg & 7) << 3) | 4));
    DYNREC_EmitByte(sib);
}

// r = the `size` bytes at [rax + rbx], zero-extended.
void EmitHostLoad(HostReg r, unsigned size)
{
    if (size == 1)
        DYNREC_EmitBytes({0x0F, 0xB6}); // movzx r, byte
    else if (size == 2)
        DYNREC_EmitBytes({0x0F, 0xB7}); // movzx r, word
    else
        DYNREC_EmitByte(0x8B); // mov r, dword
    EmitHostOperand(r);
}

// The low `size` bytes of esi to [base + rbx].
void EmitHostStore(unsigned size, uint8_t sib)
{
    if (size == 1)
        DYNREC_EmitBytes({0x40, 0x88}); // mov byte, sil
    else if (size == 2)
        DYNREC_EmitBytes({0x66, 0x89}); // mov word, si
    else
        DYNREC_EmitByte(0x89); // mov dword, esi
    EmitHostOperand(DYNREC_ARG2, sib);
}

// The stack size stack accesses are written for: 16 or 32 bits where the
// block may take the size it was translated with (tested on entry), 0 for
// either (the mask read at run time) after it has called a routine.
unsigned StackForm()
{
    if (!DYNREC_UseFact(FACT_STACK_SIZE))
        return 0;
    return cpu_state.stack_big ? 32 : 16;
}

// ebx = SS base + ((ESP + delta) AND stack mask).
void EmitStackAddress(int32_t delta, unsigned form)
{
    if (form == 0) {
        DYNREC_EmitLoadVariable(HOST_EBX, &reg_esp, true);
        if (delta != 0)
            DYNREC_EmitAddImmediate(HOST_EBX, uint32_t(delta));
        DYNREC_EmitVariableOperation(
            {0x23}, HOST_EBX, false, &cpu_state.stack_mask); // and ebx, [A]
    } else {
        DYNREC_EmitLoadRegisterPlus(HOST_EBX, &reg_esp, delta); // ESP is held
        if (form == 16)
            DYNREC_EmitZeroExtendWord(HOST_EBX);
    }
    DYNREC_EmitAddSegmentBase(HOST_EBX, SEG_SS);
}

// ESP = (ESP AND keep mask) OR ((ESP + delta) AND stack mask). With the size
// known that is one add to ESP's host register, 16-bit or 32-bit. Otherwise
// through ecx and edx: the stack mask is FFFFh or FFFFFFFFh (the B bit of
// SS), so that is ESP + delta in 16 bits (CX) or in 32 (EDX), the one taken
// by a CMOV: two operations between the load of ESP and its store, where each
// PUSH and POP waits on the one before.
void EmitStackPointerUpdate(int32_t delta, unsigned form)
{
    if (form != 0) {
        DYNREC_EmitAddImmediateToVariable(&reg_esp, uint32_t(delta), form == 32);
        return;
    }
    DYNREC_EmitLoadVariable(HOST_ECX, &reg_esp, true);
    DYNREC_EmitBytes({0x8D, 0x91}); // lea edx, [rcx + delta]
    DYNREC_EmitDword(uint32_t(delta));
    DYNREC_EmitBytes({0x66, 0x81, 0xC1}); // add cx, delta
    DYNREC_EmitWord(uint16_t(delta));
    // cmp dword [stack mask], -1: equal for a 32-bit stack
    DYNREC_EmitVariableOperation({0x83}, 7, false, &cpu_state.stack_mask, 1, 0xFF);
    DYNREC_EmitBytes({0x0F, 0x44, 0xCA}); // cmove ecx, edx
    DYNREC_EmitStoreVariable(HOST_ECX, &reg_esp, true);
}

} // namespace

void DYNREC_EmitInlinePush(bool dword)
{
    const int32_t size = dword ? 4 : 2;
    const unsigned form = StackForm();
    EmitStackAddress(-size, form);
    DYNREC_EmitInlineWrite(DYNREC_ARG1, unsigned(size));
    EmitStackPointerUpdate(-size, form);
}

void DYNREC_EmitInlinePop(bool dword)
{
    const int32_t size = dword ? 4 : 2;
    const unsigned form = StackForm();
    EmitStackAddress(0, form);
    DYNREC_EmitInlineRead(HOST_EDX, unsigned(size));
    DYNREC_EmitMove(HOST_EDI, HOST_EDX);
    EmitStackPointerUpdate(size, form);
    DYNREC_EmitMove(HOST_EAX, HOST_EDI);
}

void DYNREC_EmitInlineRead(HostReg r, unsigned size)
{
    uint8_t* crossing;
    uint8_t* unlinked;
    EmitLookup(paging_tables.read_host, size, crossing, unlinked);
    EmitHostLoad(r, size);
    DYNREC_AddSlowMemoryExit(EXIT_SLOW_READ, unlinked, crossing, size, r);
}

void DYNREC_EmitInlineReadForWrite(HostReg r, unsigned size)
{
    uint8_t* crossing;
    uint8_t* unlinked;
    EmitLookup(paging_tables.read_host, size, crossing, unlinked);
    // mov rdx, [r11 + rcx * 8 + offset of the write entries]
    DYNREC_EmitBytes({0x49, 0x8B, 0x94, 0xCB});
    DYNREC_EmitDword(uint32_t(reinterpret_cast<uintptr_t>(paging_tables.write_host)
        - reinterpret_cast<uintptr_t>(paging_tables.read_host)));
    EmitHostLoad(r, size);
    DYNREC_AddSlowMemoryExit(EXIT_SLOW_READ, unlinked, crossing, size, r);
    dynrec_exits.entries[dynrec_exits.count - 1].write_entry = true;
}

void DYNREC_EmitInlineWriteBack(HostReg r, unsigned size)
{
    if (r != DYNREC_ARG2)
        DYNREC_EmitMove(DYNREC_ARG2, r);
    DYNREC_EmitBytes({0x48, 0x85, 0xD2});                         // test rdx, rdx
    uint8_t* const unlinked = DYNREC_EmitJumpField({0x0F, 0x84}); // jz
    EmitHostStore(size, BASE_RDX);
    DYNREC_AddSlowMemoryExit(EXIT_SLOW_WRITE, unlinked, nullptr, size, DYNREC_ARG2);
}

void DYNREC_EmitInlineWrite(HostReg r, unsigned size)
{
    if (r != DYNREC_ARG2)
        DYNREC_EmitMove(DYNREC_ARG2, r);
    uint8_t* crossing;
    uint8_t* unlinked;
    EmitLookup(paging_tables.write_host, size, crossing, unlinked);
    EmitHostStore(size, BASE_RAX);
    DYNREC_AddSlowMemoryExit(EXIT_SLOW_WRITE, unlinked, crossing, size, DYNREC_ARG2);
}

DynrecCodePageStore DYNREC_EmitCodePageStore(unsigned size, const uint8_t* resume)
{
    const CodePageLayout& layout = DYNREC_CodePageLayout();
    DynrecCodePageStore fields {};
    const uint32_t handlers = uint32_t(reinterpret_cast<uintptr_t>(paging_tables.write_handler)
        - reinterpret_cast<uintptr_t>(paging_tables.read_host));
    DYNREC_EmitBytes({0x8B, 0xCB});             // mov ecx, ebx
    DYNREC_EmitBytes({0xC1, 0xE9, 0x0C});       // shr ecx, 12
    DYNREC_EmitBytes({0x49, 0x8B, 0x84, 0xCB}); // mov rax, [r11 + rcx * 8 + handlers]
    DYNREC_EmitDword(handlers);
    static_assert(PAGE_CODE_CACHED < 0x100, "the flag is in the low byte");
    DYNREC_EmitBytes({0xF6, 0x80}); // test byte [rax + flags], PAGE_CODE_CACHED
    DYNREC_EmitDword(uint32_t(layout.flags));
    DYNREC_EmitByte(uint8_t(PAGE_CODE_CACHED));
    fields.to_helper[0] = DYNREC_EmitJumpField({0x0F, 0x84}); // jz
    DYNREC_EmitBytes({0x48, 0x8B, 0x90});                     // mov rdx, [rax + host_write_memory]
    DYNREC_EmitDword(uint32_t(layout.host_write_memory));
    DYNREC_EmitBytes({0x48, 0x85, 0xD2});                     // test rdx, rdx
    fields.to_helper[1] = DYNREC_EmitJumpField({0x0F, 0x84}); // jz
    DYNREC_EmitBytes({0x48, 0x83, 0xB8});                     // cmp qword [rax + active_blocks], 0
    DYNREC_EmitDword(uint32_t(layout.active_blocks));
    DYNREC_EmitByte(0);
    fields.to_helper[2] = DYNREC_EmitJumpField({0x0F, 0x84}); // je
    DYNREC_EmitBytes({0x8B, 0xCB});                           // mov ecx, ebx
    DYNREC_EmitBytes({0x81, 0xE1, 0xFF, 0x0F, 0x00, 0x00});   // and ecx, 0FFFh
    DYNREC_EmitBytes({0x48, 0x01, 0xC8});                     // add rax, rcx
    // cmp byte, word or dword [rax + coverage], 0: a translated byte there
    if (size == 1)
        DYNREC_EmitBytes({0x80, 0xB8});
    else if (size == 2)
        DYNREC_EmitBytes({0x66, 0x83, 0xB8});
    else
        DYNREC_EmitBytes({0x83, 0xB8});
    DYNREC_EmitDword(uint32_t(layout.coverage));
    DYNREC_EmitByte(0);
    fields.to_helper[3] = DYNREC_EmitJumpField({0x0F, 0x85}); // jne
    // mov [rdx + rcx], sil / si / esi
    if (size == 1)
        DYNREC_EmitBytes({0x40, 0x88, 0x34, 0x0A});
    else if (size == 2)
        DYNREC_EmitBytes({0x66, 0x89, 0x34, 0x0A});
    else
        DYNREC_EmitBytes({0x89, 0x34, 0x0A});
    DYNREC_EmitByte(0xE9); // jmp rel32 back
    DYNREC_EmitDword(uint32_t(resume - (dynrec_cache.write_pos + 4)));
    return fields;
}
