// The host code emitter, byte for byte: every operation's code as objdump
// reads it, with its guest variable near the code (RIP-relative), in the low
// 2 GB (the absolute form), just below 4 GB and far away (both through a
// temporary register); then the emitted code run, for what disassembly cannot
// show: which variable it reaches, the stack alignment at calls and the
// results of downgraded helper calls.
#include "recompiler/emitter.h"

#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/paging.h"
#include "recompiler/checked_memory.h"
#include "recompiler/decoder.h"
#include "recompiler/exit_list.h"
#include "recompiler/flag_calls.h"
#include "recompiler/helpers_alu.h"
#include "recompiler/helpers_flags.h"
#include "recompiler/helpers_shift.h"
#include "recompiler/translate_operands.h"
#include "support/dynrec_fixture.h"
#include "support/host_disassembly.h"

namespace {

using Lines = std::vector<std::string>;

// Code emitted into the cache's next block space.
struct Emitted {
    // Address of the block's first host instruction inside the code cache. Tests both disassemble
    // from here and jump here, so it has to be the address the code runs at.
    uint8_t* start = nullptr;
    size_t size = 0;
};

// Runs `emit` with the cache open for writing and measures what it wrote by how far write_pos
// moved from the start of a freshly reserved block. If the callback throws, the closing call below
// is skipped and the caller has to close the cache itself, as the fatal-error test does.
Emitted Emit(const std::function<void()>& emit)
{
    dynrec_fixture::Reset();
    Emitted out;
    out.start = DYNREC_ReserveBlockSpace()->code;
    // Wipes the decode state, so a test that needs an instruction count or instruction addresses
    // has to set them inside its callback; anything set before Emit is lost here.
    dynrec_decode = DynrecDecodeState {};
    dynrec_exits.count = 0;
    // The list of pending flag calls outlives a block. An entry left from an earlier test would be
    // counted with the new ones, and a downgrade would then rewrite code that belongs to another
    // case.
    DYNREC_ForgetPendingFlagCalls();
    DYNREC_ForgetStoredRegister();
    DYNREC_BeginCodeWrite(dynrec_cache.area);
    emit();
    DYNREC_EndCodeWrite(dynrec_cache.area);
    // Deferred exits count towards the size when the callback emits them, because write_pos is
    // read after the callback returns.
    out.size = size_t(dynrec_cache.write_pos - out.start);
    return out;
}

// The code's own address is passed as the base, so RIP-relative operands and jump targets are
// printed as absolute addresses and can be compared with Hex of a variable or with another
// instruction's address.
std::vector<HostInstruction> Disassemble(const Emitted& code)
{
    return HOST_Disassemble(code.start, code.size, reinterpret_cast<uintptr_t>(code.start));
}

Lines EmitAndRead(const std::function<void()>& emit)
{
    return HOST_Texts(Disassemble(Emit(emit)));
}

uint64_t AddressOf(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

std::string Hex(const void* p)
{
    return HOST_Hex(AddressOf(p));
}

// ---------------------------------------------------------------------------
// Where a variable lies, and the form its access takes.
// ---------------------------------------------------------------------------
enum class Form { RipRelative, Absolute, Temporary };

// A name for failure messages and a variable at that place. The name is a label only: the form to
// expect is worked out from the real addresses by FormFor.
struct Placement {
    const char* name;
    uint32_t* variable;
};

// Static storage of the test program itself. Tests that spell out a `[rip ...]` operand for it, or
// expect a single instruction, rely on the code cache being within 2 GB of it.
uint32_t near_variable = 0;

// A page at `hint`, or any page when none can be had there.
uint32_t* MapPage(uintptr_t hint, int extra_flags)
{
    // Without a fixed-address flag the kernel may place the page elsewhere, so callers that care
    // check where it landed. MAP_FIXED_NOREPLACE makes the call fail if something is already
    // mapped there, where MAP_FIXED would silently replace it.
    void* p = mmap(reinterpret_cast<void*>(hint), 4096, PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
    // MAP_FAILED is all ones, not null, so it is turned into null here to let callers test the
    // pointer directly.
    return p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
}

// Builds the list on the first call and keeps it for the whole process, so the tests using it
// share the same variables. The pages in the list stay mapped; a test that runs code on them must
// set the value it starts from.
const std::vector<Placement>& Placements()
{
    static const std::vector<Placement> placements = [] {
        std::vector<Placement> list {{"near", &near_variable}};
        // A place that cannot be mapped is left out of the list without failing. The check of all
        // three forms at the end of the form test is what notices when this leaves a form untried.
        if (uint32_t* low = MapPage(0, MAP_32BIT))
            list.push_back({"low 2 GB", low});
        if (uint32_t* high = MapPage(0xC0000000u, MAP_FIXED_NOREPLACE))
            list.push_back({"below 4 GB", high});
        // Far: more than 2 GB from the code and above 4 GB. Hints are only
        // hints (the sanitizers' runtime keeps regions of its own).
        const uintptr_t code = AddressOf(dynrec_cache.area.exec);
        // Tries 64 GB above the cache, then 512 GB above it, then lets the kernel choose. The mask
        // rounds each hint down to a page boundary.
        for (const uintptr_t hint : {(code + (uintptr_t(64) << 30)) & ~uintptr_t(0xFFF),
                 (code + (uintptr_t(512) << 30)) & ~uintptr_t(0xFFF), uintptr_t(0)}) {
            uint32_t* const far = MapPage(hint, 0);
            if (!far)
                continue;
            const uintptr_t at = AddressOf(far);
            // The addresses are unsigned, so the smaller is taken from the larger; a plain
            // difference would wrap to a huge distance when the page lies below the code.
            const uintptr_t distance = at > code ? at - code : code - at;
            // Asking for 4 GB where 2 GB is the limit leaves room for blocks that start some way
            // into the cache area. Being at or above 4 GB also means the address cannot fit in 32
            // bits.
            if (at >= (uintptr_t(1) << 32) && distance > (uintptr_t(4) << 30)) {
                list.push_back({"far", far});
                break;
            }
            // The page was mapped too close to be of use, so it is given back before the next hint
            // is tried.
            munmap(far, 4096);
        }
        return list;
    }();
    return placements;
}

// The form the access to `variable` must take from code at `at`: within 2 GB
// of it RIP-relative, in the low 2 GB (a sign-extended 32-bit displacement)
// absolute, else through a temporary.
Form FormFor(const void* variable, const void* at)
{
    // The unsigned difference wraps when the variable lies below the code, and the conversion to a
    // signed type turns it into the negative distance that is meant.
    const int64_t distance = int64_t(AddressOf(variable) - AddressOf(at));
    // The processor counts the displacement from the end of the instruction, not from `at`, so 64
    // bytes are kept free at both ends of the range. This test comes first: a variable in the low
    // 2 GB that is also near the code is expected in the RIP-relative form.
    if (distance > -(int64_t(1) << 31) + 64 && distance < (int64_t(1) << 31) - 64)
        return Form::RipRelative;
    // The limit is 2 GB and not 4 GB because of the sign extension: 0xC0000000 as a 32-bit
    // displacement would address 0xFFFFFFFFC0000000. A variable just below 4 GB therefore needs
    // the temporary register.
    return AddressOf(variable) < 0x80000000u ? Form::Absolute : Form::Temporary;
}

// The expected lines of `pattern` (with {M} for the memory operand) for
// `variable`: the temporary is rcx when the operation's register is eax.
Lines Expected(const std::string& pattern, const void* variable, Form form, bool uses_eax)
{
    // The pattern must contain {M}: if it is missing, find returns npos and replace throws. The 3
    // is the length of the marker.
    const auto with = [&](const std::string& operand) {
        std::string text = pattern;
        text.replace(text.find("{M}"), 3, operand);
        return text;
    };
    switch (form) {
    case Form::RipRelative:
        return {with("[rip " + Hex(variable) + "]")};
    case Form::Absolute:
        return {with("ds:" + Hex(variable))};
    case Form::Temporary:
        break;
    }
    // The closing pop restores the temporary, so it must not be the operation's own register. With
    // rax as temporary, `mov eax,DWORD PTR [rax]` would load the value and the pop would throw it
    // away again.
    const std::string temp = uses_eax ? "rcx" : "rax";
    // The access becomes four instructions. For `mov ecx,DWORD PTR {M}` they are push rax, movabs
    // rax with the full 64-bit address, mov ecx,DWORD PTR [rax] and pop rax.
    return {"push " + temp, "movabs " + temp + "," + Hex(variable), with("[" + temp + "]"),
        "pop " + temp};
}

// Compares text only and runs nothing. That matters for the QWORD row, whose store is wider than
// the 32-bit variable it names.
TEST(Emitter, GuestVariableOperationsInEveryAddressForm)
{
    struct Case {
        const char* pattern;
        // Must agree with the register in the pattern, since it picks the temporary that Expected
        // writes into the lines.
        bool uses_eax;
        std::function<void(uint32_t*)> emit;
    };
    const Case cases[] = {
        {"mov ecx,DWORD PTR {M}", false,
            [](uint32_t* v) { DYNREC_EmitLoadVariable(HOST_ECX, v, true); }},
        {"mov eax,DWORD PTR {M}", true,
            [](uint32_t* v) { DYNREC_EmitLoadVariable(HOST_EAX, v, true); }},
        {"movzx edx,WORD PTR {M}", false,
            [](uint32_t* v) { DYNREC_EmitLoadVariable(HOST_EDX, v, false); }},
        {"movzx ebx,BYTE PTR {M}", false,
            [](uint32_t* v) { DYNREC_EmitLoadByteVariable(HOST_EBX, v); }},
        {"mov DWORD PTR {M},esi", false,
            [](uint32_t* v) { DYNREC_EmitStoreVariable(HOST_ESI, v, true); }},
        {"mov WORD PTR {M},ax", true,
            [](uint32_t* v) { DYNREC_EmitStoreVariable(HOST_EAX, v, false); }},
        {"mov QWORD PTR {M},rax", true,
            [](uint32_t* v) { DYNREC_EmitStoreVariable(HOST_EAX, v, true, 0x48); }},
        {"mov BYTE PTR {M},cl", false,
            [](uint32_t* v) { DYNREC_EmitStoreByteVariable(HOST_ECX, v); }},
        {"mov BYTE PTR {M},dil", false,
            [](uint32_t* v) { DYNREC_EmitStoreByteVariable(HOST_EDI, v); }},
        {"add ebx,DWORD PTR {M}", false, [](uint32_t* v) { DYNREC_EmitAddVariable(HOST_EBX, v); }},
        {"add eax,DWORD PTR {M}", true, [](uint32_t* v) { DYNREC_EmitAddVariable(HOST_EAX, v); }},
        {"add DWORD PTR {M},0x7f", false,
            [](uint32_t* v) { DYNREC_EmitAddImmediateToVariable(v, 127, true); }},
        {"add DWORD PTR {M},0x80", false,
            [](uint32_t* v) { DYNREC_EmitAddImmediateToVariable(v, 128, true); }},
        {"add WORD PTR {M},0x1", false,
            [](uint32_t* v) { DYNREC_EmitAddImmediateToVariable(v, 1, false); }},
    };
    // Indexed by Form. It records what the addresses really led to, so a mapping that landed in an
    // unexpected place cannot leave a form untested unnoticed.
    bool seen[3] = {};
    std::string placed;
    for (const Placement& place : Placements()) {
        placed += std::string(place.name) + " at " + Hex(place.variable) + "; ";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(place.name) + ": " + c.pattern);
            const Emitted code = Emit([&] { c.emit(place.variable); });
            // Computed after emission, because the form depends on where this block starts and not
            // just on the variable.
            const Form form = FormFor(place.variable, code.start);
            seen[int(form)] = true;
            EXPECT_EQ(HOST_Texts(Disassemble(code)),
                Expected(c.pattern, place.variable, form, c.uses_eax));
        }
    }
    EXPECT_TRUE(
        seen[int(Form::RipRelative)] && seen[int(Form::Absolute)] && seen[int(Form::Temporary)])
        << "every address form was exercised: " << placed;
}

// 83 /0 takes a sign-extended byte, so 127 is its last value; the 16-bit form
// has a 16-bit immediate even for 1. Lengths in the RIP-relative form: opcode,
// ModRM, displacement, immediate (and the 66 prefix).
TEST(Emitter, AddImmediateChoosesItsImmediateWidth)
{
    struct Case {
        uint32_t value;
        bool dword;
        uint32_t length;
    };
    // 127 as a dword: opcode 1, ModRM 1, displacement 4, immediate 1, together 7 bytes. 128 needs
    // a 4-byte immediate, which gives 10. The word form has the 66 prefix and a 2-byte immediate:
    // 1 + 1 + 1 + 4 + 2 = 9.
    const Case cases[] = {{127, true, 7}, {128, true, 10}, {1, false, 9}, {0xFFFF, false, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto code = Disassemble(
            Emit([&] { DYNREC_EmitAddImmediateToVariable(&near_variable, c.value, c.dword); }));
        // A single instruction also shows that the RIP-relative form was taken, since the
        // temporary form has four.
        ASSERT_EQ(code.size(), 1u);
        EXPECT_EQ(code[0].length, c.length);
    }
}

TEST(Emitter, CycleChargeSubtractsTheInstructionCount)
{
    struct Case {
        uint32_t count;
        const char* immediate;
        uint32_t length;
    };
    // A count of 0 is still charged as 1 cycle. 127 is the last count that fits the sign-extended
    // byte: 128 encoded that way would mean -128, and the subtraction would add cycles to the
    // slice, so the longer form with a 4-byte immediate is expected.
    const Case cases[] = {{0, "0x1", 7}, {3, "0x3", 7}, {127, "0x7f", 7}, {128, "0x80", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const auto code = Disassemble(Emit([&] {
            // Set inside the callback because Emit clears the decode state before calling it.
            dynrec_decode.instr_count = c.count;
            DYNREC_EmitCycleCharge();
        }));
        ASSERT_EQ(code.size(), 1u);
        EXPECT_EQ(code[0].text,
            "sub DWORD PTR [rip " + Hex(&cpu_slice_cycles) + "]," + std::string(c.immediate));
        EXPECT_EQ(code[0].length, c.length);
    }
}

TEST(Emitter, AddressSums)
{
    // Every guest register lives in a host register; a variable elsewhere is
    // read from memory.
    static uint32_t first_in_memory = 0;
    // The two variables are static so that lambdas without captures can name them and so that they
    // lie near enough to the code for the RIP-relative operands expected below.
    static uint32_t second_in_memory = 0;
    const std::string first = "[rip " + Hex(&first_in_memory) + "]";
    const std::string second = "[rip " + Hex(&second_in_memory) + "]";
    struct Case {
        std::function<void()> emit;
        Lines expected;
    };
    // The arguments are destination, base, index, shift and displacement; the shift is a power of
    // two, so 2 gives `*4`. A variable in memory is loaded first, the base into the destination
    // and the index into esi, which is overwritten. Without a base, a scaled index is copied to
    // the destination and scaled there; with shift and displacement 0 as well, a plain move is
    // enough.
    const Case cases[] = {
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &first_in_memory, &second_in_memory, 2, 0x10); },
            {"mov ebx,DWORD PTR " + first, "mov esi,DWORD PTR " + second,
                "lea ebx,[rbx+rsi*4+0x10]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, nullptr, &second_in_memory, 0, 0); },
            {"mov ebx,DWORD PTR " + second}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &reg_ebp, &reg_edi, 2, 0x10); },
            {"lea ebx,[r9+r8*4+0x10]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &reg_ebp, &reg_edi, 1, 0); },
            {"lea ebx,[r9+r8*2+0x0]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &reg_ebp, &reg_edi, 0, -128); },
            {"lea ebx,[r9+r8*1-0x80]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &reg_ebp, &reg_edi, 3, 0x1000); },
            {"lea ebx,[r9+r8*8+0x1000]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EDI, nullptr, &reg_esp, 3, 8); },
            {"mov edi,r10d", "lea edi,[rdi*8+0x8]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &reg_edi, &reg_esp, 0, 0); },
            {"lea ebx,[r8+r10*1+0x0]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, nullptr, &reg_esp, 0, 0); }, {"mov ebx,r10d"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &reg_ebx, &reg_esi, 2, 0x10); },
            {"lea ebx,[r15+rbp*4+0x10]"}},
        {[] { DYNREC_EmitAddressSum(HOST_EBX, &reg_esi, &reg_ecx, 0, 0); },
            {"lea ebx,[rbp+r13*1+0x0]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.front() + " " + c.expected.back());
        EXPECT_EQ(EmitAndRead(c.emit), c.expected);
    }
}

// Every call is followed by the load of the memory lookup's table base.
std::string TableBase()
{
    // r11 belongs to the registers a called function may overwrite under the System V calling
    // convention, so the base has to be loaded again after a call returns.
    return "movabs r11," + Hex(paging_tables.read_host);
}

Lines AlignedCall(const void* function)
{
    // r8, r9 and r10 hold guest EDI, EBP and ESP, and a callee may overwrite them. The pushes also
    // align the stack: rsp is 8 modulo 16 at block entry, and 24 bytes less makes it 0 modulo 16,
    // as the calling convention wants at a call. The other guest registers sit in registers the
    // callee preserves.
    return {"push r8", "push r9", "push r10", "movabs rax," + Hex(function), "call rax", "pop r10",
        "pop r9", "pop r8", TableBase()};
}

Lines RealigningCall(const void* function)
{
    // Works from either alignment. With rsp at 1000h after the pushes, the steps give FF8h, FF0h,
    // FF8h, and the push of the old value ends at FF0h. With rsp at FF8h they give FF0h, FF0h,
    // FF8h and again FF0h. In both cases `pop rsp` fetches the old value back.
    return {"push r8", "push r9", "push r10", "mov rax,rsp", "sub rsp,0x8",
        "and rsp,0xfffffffffffffff0", "add rsp,0x8", "push rax", "movabs rax," + Hex(function),
        "call rax", "pop rsp", "pop r10", "pop r9", "pop r8", TableBase()};
}

// Concatenates the parts in order, so an expected listing can be built from call sequences and
// single lines.
Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

template <typename F> const void* Fn(F* f)
{
    // Turns a function's address into the plain pointer that Hex prints.
    return reinterpret_cast<const void*>(f);
}

// The reload of the guest registers held in host registers.
Lines ReloadLines()
{
    // These lines also show which host register holds which guest register. Guest ESI lives in ebp
    // while guest EBP lives in r9, so `mov ebp` in this list is the load of ESI.
    return {"mov r12d,DWORD PTR [rip " + Hex(&reg_eax) + "]",
        "mov r13d,DWORD PTR [rip " + Hex(&reg_ecx) + "]",
        "mov r14d,DWORD PTR [rip " + Hex(&reg_edx) + "]",
        "mov r15d,DWORD PTR [rip " + Hex(&reg_ebx) + "]",
        "mov r10d,DWORD PTR [rip " + Hex(&reg_esp) + "]",
        "mov r9d,DWORD PTR [rip " + Hex(&reg_ebp) + "]",
        "mov ebp,DWORD PTR [rip " + Hex(&reg_esi) + "]",
        "mov r8d,DWORD PTR [rip " + Hex(&reg_edi) + "]"};
}

TEST(Emitter, CallsAreAlignedAndOfOneLength)
{
    const auto aligned = Disassemble(Emit([] { DYNREC_EmitPureCall(DYNREC_Add32); }));
    EXPECT_EQ(HOST_Texts(aligned), AlignedCall(Fn(DYNREC_Add32)));
    uint32_t length = 0;
    for (const HostInstruction& i : aligned)
        length += i.length;
    // A downgrade rewrites a call in place, so the constant has to be the exact number of bytes
    // emitted. If it were off, a jump over the call would land inside an instruction.
    EXPECT_EQ(length, DYNREC_ALIGNED_CALL_SIZE);
    // Each of the three pushes takes 2 bytes and the opcode of movabs another 2, so its 64-bit
    // operand starts at byte 8. Instruction 3 of the listing is the movabs, and its address plus 2
    // is that operand.
    EXPECT_EQ(aligned[3].address + 2, aligned[0].address + DYNREC_ALIGNED_CALL_TARGET)
        << "the helper's address is at bytes 8 to 15";
    // The pure variants end with the table base. They reload nothing from the register file, so
    // they suit helpers that leave the guest registers alone.
    EXPECT_EQ(EmitAndRead([] { DYNREC_EmitPureRealigningCall(DYNREC_Add32); }),
        RealigningCall(Fn(DYNREC_Add32)));
    // A call that may change the register file reloads what the host holds.
    EXPECT_EQ(EmitAndRead([] { DYNREC_EmitAlignedCall(DYNREC_Add32); }),
        Join({AlignedCall(Fn(DYNREC_Add32)), ReloadLines()}));
    EXPECT_EQ(EmitAndRead([] { DYNREC_EmitRealigningCall(DYNREC_Add32); }),
        Join({RealigningCall(Fn(DYNREC_Add32)), ReloadLines()}));
}

// Memory access through the checked helpers: the address register as first
// argument (and the value as second), the call, the fault check, the result.
TEST(Emitter, MemoryAndPortAccessAtTheAddressRegister)
{
    // Reads come back through this variable because al is taken: the helper returns there whether
    // the access faulted.
    const std::string result = "[rip " + Hex(&dynrec_read_result) + "]";
    struct Case {
        const char* name;
        std::function<void()> emit;
        // The lines up to the fault check, and those between the check and the return. Writes and
        // port checks have no result to fetch, so their second part is empty.
        Lines before, after;
    };
    const Case cases[] = {
        {"read byte", [] { DYNREC_EmitReadByteMemory(HOST_ECX); },
            Join({{"mov edi,ebx"}, AlignedCall(Fn(DYNREC_ReadByteChecked))}),
            {"movzx ecx,BYTE PTR " + result}},
        {"read word", [] { DYNREC_EmitReadMemory(HOST_EAX, false); },
            Join({{"mov edi,ebx"}, AlignedCall(Fn(DYNREC_ReadWordChecked))}),
            {"movzx eax,WORD PTR " + result}},
        {"read dword", [] { DYNREC_EmitReadMemory(HOST_EDX, true); },
            Join({{"mov edi,ebx"}, AlignedCall(Fn(DYNREC_ReadDwordChecked))}),
            {"mov edx,DWORD PTR " + result}},
        {"write byte", [] { DYNREC_EmitWriteByteMemory(HOST_EDX); },
            Join({{"mov esi,edx", "mov edi,ebx"}, AlignedCall(Fn(DYNREC_WriteByteChecked))}), {}},
        {"write word", [] { DYNREC_EmitWriteMemory(HOST_EAX, false); },
            Join({{"mov esi,eax", "mov edi,ebx"}, AlignedCall(Fn(DYNREC_WriteWordChecked))}), {}},
        {"write dword", [] { DYNREC_EmitWriteMemory(HOST_ECX, true); },
            Join({{"mov esi,ecx", "mov edi,ebx"}, AlignedCall(Fn(DYNREC_WriteDwordChecked))}), {}},
        {"port check at DX", [] { DYNREC_EmitIoCheck(2); },
            Join({{"mov esi,0x2", "mov edi,ebx"}, RealigningCall(Fn(DYNREC_CheckIoPermission))}),
            {}},
        {"port check at a fixed port", [] { DYNREC_EmitIoCheckImmediate(0x60, 1); },
            Join({{"mov esi,0x1", "mov edi,0x60"}, RealigningCall(Fn(DYNREC_CheckIoPermission))}),
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = Disassemble(Emit([&] {
            // The order of the three calls shapes the listing: the access notes an exit for its
            // fault check, the return closes the main path, and the noted exits are then placed
            // behind it where normal execution does not fall into them.
            c.emit();
            DYNREC_EmitReturn(BLOCK_EXIT_NORMAL);
            DYNREC_EmitDeferredExits();
        }));
        // The fault check jumps to the exception exit after the main path's
        // return: one instruction, 1 cycle, EIP advanced by 0.
        const size_t exit = c.before.size() + 2 + c.after.size() + 2;
        // Guards the indexing of code[exit] below. The two 2s stand for the check's pair (or, jne)
        // and the return's pair (mov, ret). For "read byte" that is 10 + 2 + 1 + 2, so the exit
        // begins at instruction 15.
        ASSERT_GT(code.size(), exit);
        // A nonzero al takes the jump. The exit passes the EIP advance in edi and the cycles in
        // esi, and returns straight after the call, so what DYNREC_ExceptionExit leaves in eax
        // becomes the block's exit code.
        const Lines expected = Join({c.before, {"or al,al", "jne " + HOST_Hex(code[exit].address)},
            c.after, {"mov eax,0x0", "ret", "mov esi,0x1", "mov edi,0x0"},
            RealigningCall(Fn(DYNREC_ExceptionExit)), {"ret"}});
        EXPECT_EQ(HOST_Texts(code), expected);
    }
}

TEST(Emitter, ExitsConditionsAndDeferredExits)
{
    // The emitted jump holds the address of this slot, not of a block. It loads the block pointer
    // from the slot at run time and jumps through that block's code field, so changing the link
    // means writing data and not patching code.
    CacheBlock* const* slot = &dynrec_cache.link_blocks[0].link[1].to;
    EXPECT_EQ(EmitAndRead([&] { DYNREC_EmitJumpThroughLink(slot); }),
        (Lines {"movabs rax,ds:" + Hex(slot),
            "jmp QWORD PTR [rax+" + HOST_Hex(offsetof(CacheBlock, code)) + "]"}));
    // The condition numbers follow the x86 condition codes: 4 is zero, 15 is not less or equal.
    EXPECT_EQ(EmitAndRead([] { DYNREC_EmitConditionCall(4); }), AlignedCall(Fn(DYNREC_ConditionZ)));
    EXPECT_EQ(
        EmitAndRead([] { DYNREC_EmitConditionCall(15); }), AlignedCall(Fn(DYNREC_ConditionNLE)));
    EXPECT_EQ(EmitAndRead([] { DYNREC_EmitReturn(BLOCK_EXIT_INTERPRET); }),
        (Lines {"mov eax,0x4", "ret"}));

    // A fault check of the third instruction of a 16-bit block 10001h bytes
    // in: 3 cycles, the advance cut to 16 bits; a string break after it.
    const auto code = Disassemble(Emit([] {
        // A 16-bit code segment is what makes the exit cut the advance: 11001h - 1000h = 10001h
        // becomes 1 in edi. It also gives the string break a WORD addition to EIP.
        cpu_state.code_big = false;
        dynrec_decode.code_start = 0x1000;
        dynrec_decode.op_start = 0x11001;
        dynrec_decode.instr_count = 3;
        DYNREC_EmitFaultCheck();
        // Taken before the bytes are emitted, since write_pos moves with them. The 2 skips the
        // opcode 0F 85 and leads to the 32-bit jump distance, which is emitted as zero and filled
        // in when the exit's code is placed.
        uint8_t* const field = dynrec_cache.write_pos + 2;
        DYNREC_EmitBytes({0x0F, 0x85, 0, 0, 0, 0});
        DYNREC_AddExit(EXIT_STRING_BREAK, field, 0x1234, 0);
        DYNREC_EmitReturn(BLOCK_EXIT_NORMAL);
        DYNREC_EmitDeferredExits();
    }));
    // Five instructions of main path, two argument moves, fifteen for the realigning call and its
    // ret make 23, so the exception exit starts at index 5 and the string break at index 23. Its
    // three instructions bring the total to 26.
    ASSERT_EQ(code.size(), 26u);
    EXPECT_EQ(HOST_Texts(code),
        Join({{"or al,al", "jne " + HOST_Hex(code[5].address), "jne " + HOST_Hex(code[23].address),
                  "mov eax,0x0", "ret", "mov esi,0x3", "mov edi,0x1"},
            RealigningCall(Fn(DYNREC_ExceptionExit)),
            {"ret", "add WORD PTR [rip " + Hex(&reg_eip) + "],0x1234", "mov eax,0x1", "ret"}}));
    EXPECT_EQ(dynrec_exits.count, 0u) << "the list is empty afterwards";
}

// ---------------------------------------------------------------------------
// Downgrades.
// ---------------------------------------------------------------------------
Lines InlineForm(const std::string& operation, uint64_t end)
{
    // The move, the operation and the short jump take 2 bytes each, which is where the 6 below
    // comes from. The rest of the old call is filled with one-byte NOPs that the jump skips, so
    // the code after the call stays where it was.
    Lines lines = {"mov eax,edi", operation, "jmp " + HOST_Hex(end)};
    lines.insert(lines.end(), DYNREC_ALIGNED_CALL_SIZE - 6, "nop");
    return lines;
}

TEST(Emitter, DowngradedCallsInEveryRow)
{
    struct Case {
        const char* name;
        std::function<void()> emit;   // one call, then downgraded
        std::string inline_operation; // empty: skipped; "twin": the flag-free helper
        const void* twin;
    };
    // CMP and TEST have no result besides the flags, so nothing of them remains but a jump. ADC
    // and SBB need the carry as input, and the shifts and rotates here take a variable count, so
    // these stay calls and change to a helper that records no flags. SAL shares its helper with
    // SHL.
    const Case cases[] = {
        {"ADD", [] { dyn_dop_byte_gencall(0); }, "add eax,esi", nullptr},
        {"OR", [] { dyn_dop_word_gencall(7, false); }, "or eax,esi", nullptr},
        {"AND", [] { dyn_dop_word_gencall(6, true); }, "and eax,esi", nullptr},
        {"SUB", [] { dyn_dop_word_gencall(2, true); }, "sub eax,esi", nullptr},
        {"XOR", [] { dyn_dop_byte_gencall(5); }, "xor eax,esi", nullptr},
        {"NEG", [] { DYNREC_EmitSingleOpWordCall(3, true); }, "neg eax", nullptr},
        {"CMP", [] { dyn_dop_word_gencall(4, true); }, "", nullptr},
        {"TEST", [] { dyn_dop_byte_gencall(8); }, "", nullptr},
        {"ADC", [] { dyn_dop_word_gencall(1, true); }, "twin", Fn(DYNREC_Adc32NoFlags)},
        {"SBB", [] { dyn_dop_byte_gencall(3); }, "twin", Fn(DYNREC_Sbb8NoFlags)},
        {"SHL", [] { dyn_shift_word_gencall(4, true); }, "twin", Fn(DYNREC_Shl32NoFlags)},
        {"SAL", [] { dyn_shift_byte_gencall(6); }, "twin", Fn(DYNREC_Shl8NoFlags)},
        {"SHR", [] { dyn_shift_word_gencall(5, false); }, "twin", Fn(DYNREC_Shr16NoFlags)},
        {"SAR", [] { dyn_shift_byte_gencall(7); }, "twin", Fn(DYNREC_Sar8NoFlags)},
        {"ROL", [] { dyn_shift_word_gencall(0, true); }, "twin", Fn(DYNREC_Rol32NoFlags)},
        {"ROR", [] { dyn_shift_byte_gencall(1); }, "twin", Fn(DYNREC_Ror8NoFlags)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = Disassemble(Emit([&] {
            c.emit();
            // A failed ASSERT leaves the lambda only. Emit still closes the cache, and the checks
            // after it go on with a call that was not downgraded.
            ASSERT_EQ(dynrec_flag_calls.count, 1u) << "the call is pending";
            DYNREC_DowngradePendingFlagCalls();
        }));
        ASSERT_FALSE(code.empty());
        const uint64_t end = code[0].address + DYNREC_ALIGNED_CALL_SIZE;
        Lines expected;
        if (c.inline_operation.empty()) {
            // The short jump takes 2 bytes, so the NOPs fill the call's size less 2.
            expected = {"jmp " + HOST_Hex(end)};
            expected.insert(expected.end(), DYNREC_ALIGNED_CALL_SIZE - 2, "nop");
        } else if (c.inline_operation == "twin") {
            expected = AlignedCall(c.twin);
        } else {
            expected = InlineForm(c.inline_operation, end);
        }
        EXPECT_EQ(HOST_Texts(code), expected);
    }
}

// INC, DEC and ROL/ROR by a constant are done by the host: the value, then
// the record (or the recording helper), which a downgrade jumps over to the
// end of the instruction's code.
TEST(Emitter, DowngradedInlineOperationsKeepTheirValue)
{
    struct Case {
        const char* name;
        std::function<void()> emit;
        Lines value; // what still runs after the downgrade
    };
    // Word and byte results are widened with movzx after the operation, so the upper bits of eax
    // are zero; the dword rows need no such step.
    const Case cases[] = {
        {"INC word", [] { DYNREC_EmitSingleOpWordCall(0, false); },
            {"lea eax,[rdi+0x1]", "movzx eax,ax"}},
        {"DEC byte", [] { DYNREC_EmitSingleOpByteCall(1); }, {"lea eax,[rdi-0x1]", "movzx eax,al"}},
        {"INC dword", [] { DYNREC_EmitSingleOpWordCall(0, true); }, {"lea eax,[rdi+0x1]"}},
        {"ROL dword by 3", [] { DYNREC_EmitShiftByConstant(0, 32, 3); },
            {"mov eax,edi", "rol eax,0x3"}},
        {"ROR byte by 1", [] { DYNREC_EmitShiftByConstant(1, 8, 1); },
            {"mov eax,edi", "ror al,0x1", "movzx eax,al"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Emitted emitted = Emit([&] {
            c.emit();
            ASSERT_EQ(dynrec_flag_calls.count, 1u) << "the record is pending";
            DYNREC_DowngradePendingFlagCalls();
        });
        const auto code = Disassemble(emitted);
        ASSERT_GT(code.size(), c.value.size());
        const Lines texts = HOST_Texts(code);
        // Only the start of the listing is compared. What follows the jump is the remainder of the
        // recording code, which no longer runs and is not checked.
        EXPECT_EQ(Lines(texts.begin(), texts.begin() + long(c.value.size())), c.value);
        // The end of the instruction's code equals the end of the block here because the callback
        // emits a single operation.
        const uint64_t end = reinterpret_cast<uintptr_t>(emitted.start) + emitted.size;
        EXPECT_EQ(texts[c.value.size()], "jmp " + HOST_Hex(end));
    }
}

// The list's rules: record downgrades what is pending, replace keeps it
// recording, append keeps everything, RCL/RCR empty the list, NOT leaves it.
TEST(Emitter, FlagCallListRules)
{
    struct Case {
        const char* name;
        std::function<void()> emit;
        uint32_t pending_after;
        // May be shorter than the list of operations emitted: the check below walks as many calls
        // as there are entries, so code behind them that is not of call size is left out.
        std::vector<bool> downgraded; // per call, in order
    };
    // ADD overwrites all arithmetic flags, so the ADD before it can stop recording. ADC needs the
    // carry of the ADD before it, so that ADD must go on recording, yet ADC takes its place in the
    // list. A shift by a count of 0 changes no flags, so after SHL the flags of either call may
    // still be wanted and both stay pending.
    const Case cases[] = {
        {"ADD then ADD", [] { dyn_dop_word_gencall(0, true), dyn_dop_word_gencall(0, true); }, 1,
            {true, false}},
        {"ADD then ADC", [] { dyn_dop_word_gencall(0, true), dyn_dop_word_gencall(1, true); }, 1,
            {false, false}},
        // INC joins the pending calls and goes with them (its own code is
        // inline, so only the call before it is looked at).
        {"ADD, INC", [] { dyn_dop_word_gencall(0, true), DYNREC_EmitSingleOpWordCall(0, true); }, 2,
            {false}},
        {"ADD, INC, ADD",
            [] {
                // INC leaves the carry alone, so the first ADD is still needed after it. The
                // second ADD replaces every flag, downgrades both entries and is then the one left
                // pending.
                dyn_dop_word_gencall(0, true), DYNREC_EmitSingleOpWordCall(0, true);
                dyn_dop_word_gencall(0, true);
            },
            1, {true}},
        {"ADD, SHL", [] { dyn_dop_byte_gencall(0), dyn_shift_byte_gencall(4); }, 2, {false, false}},
        {"ADD, RCL, SUB",
            [] {
                // RCL rotates through the carry, so the ADD before it has to keep recording. With
                // the list emptied, the SUB that follows finds nothing to downgrade and becomes
                // the single entry.
                dyn_dop_byte_gencall(0), dyn_shift_byte_gencall(2);
                dyn_dop_byte_gencall(2);
            },
            1, {false, false, false}},
        {"ADD, NOT, SUB",
            [] {
                // NOT changes no flags and adds no entry, so SUB still reaches the ADD on the
                // other side of it.
                dyn_dop_word_gencall(0, false), DYNREC_EmitSingleOpWordCall(2, false);
                dyn_dop_word_gencall(2, false);
            },
            1, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t pending = 0;
        const auto code = Disassemble(Emit([&] {
            c.emit();
            pending = dynrec_flag_calls.count;
        }));
        EXPECT_EQ(pending, c.pending_after);
        // Each call is DYNREC_ALIGNED_CALL_SIZE bytes; a downgraded one no
        // longer starts with push r8.
        size_t at = 0;
        for (size_t call = 0; call < c.downgraded.size(); ++call) {
            SCOPED_TRACE(call);
            ASSERT_LT(at, code.size());
            // A call changed to its flag-free twin would still begin with push r8, so this test
            // sees only downgrades to inline code. A row expecting true needs an operation such as
            // ADD for that call.
            EXPECT_EQ(code[at].text != "push r8", c.downgraded[call]);
            const uint64_t next = code[at].address + DYNREC_ALIGNED_CALL_SIZE;
            // Steps by address and not by instruction count, because a downgraded call holds many
            // NOPs and so more instructions in the same number of bytes.
            while (at < code.size() && code[at].address < next)
                ++at;
        }
    }
}

// ---------------------------------------------------------------------------
// Emitted code, run.
// ---------------------------------------------------------------------------
uint32_t RunCode(const Emitted& code)
{
    // The entry thunk loads the guest registers into host registers, calls the code and returns
    // what it left in eax. The code must therefore end in a ret with the stack as it found it.
    return dynrec_cache.entry_thunk(code.start);
}

// EAX, ECX, EDX, EBX and ESI are in host registers while generated code
// runs: the entry thunk loads them, loads take them, stores go to them, the
// write-back before an exit puts them into the file, and a call that may
// change the register file writes them back before and reloads them after.
uint32_t SetEcxInTheFile() noexcept
{
    // Changes the register file behind the back of the generated code; the host register for ECX
    // is stale until the code reloads it.
    reg_ecx = 0x0BADF00D;
    return 0;
}

TEST(Emitter, GuestRegistersHeldInHostRegisters)
{
    // Eight different values, so a load from or store to the wrong register gives a wrong number.
    const uint32_t values[8] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555,
        0x66666666, 0x77777777, 0x88888888};
    // Called after Emit and just before the run, so that what the fixture's reset leaves in the
    // registers plays no part.
    auto reset = [&] {
        for (unsigned r = 0; r < 8; ++r)
            guest_registers.gpr[r].dword = values[r];
    };
    for (unsigned r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        const Emitted load = Emit([&] {
            DYNREC_EmitLoadRegister(HOST_EAX, r, true);
            DYNREC_EmitByte(0xC3);
        });
        reset();
        EXPECT_EQ(RunCode(load), values[r]) << "the thunk's load, then the host register";
        // A word store, a byte store into the high byte, a decrement: the
        // next load sees each, and so does the file.
        const Emitted stores = Emit([&] {
            DYNREC_BeginHeldRegisters();
            DYNREC_EmitLoadImmediate(HOST_EDX, 0xABCD);
            DYNREC_EmitStoreRegister(HOST_EDX, r, false);
            DYNREC_EmitLoadImmediate(HOST_EDX, 0x12);
            // Byte register numbers 4 to 7 mean AH, CH, DH and BH, so r + 4 is the high byte of
            // register r and exists for the first four registers only.
            if (r < 4)
                DYNREC_EmitStoreByteRegister(HOST_EDX, r + 4);
            DYNREC_EmitDecrementVariable(DYNREC_GuestRegister(r), false);
            DYNREC_EmitLoadRegister(HOST_EAX, r, true);
            // The stores above went to the host register; without this step the check of the
            // register file after the run could still find the old value.
            DYNREC_EmitWriteBack();
            DYNREC_EmitByte(0xC3);
        });
        reset();
        // For register 0, 11111111h becomes 1111ABCDh, then 111112CDh with the high byte stored,
        // then 111112CCh after the decrement. Registers 4 to 7 skip the byte store and end in
        // ABCCh. The upper half survives all three 16-bit or narrower steps.
        const uint32_t expected = (values[r] & 0xFFFF0000) | (r < 4 ? 0x12CC : 0xABCC);
        EXPECT_EQ(RunCode(stores), expected);
        EXPECT_EQ(guest_registers.gpr[r].dword, expected);
    }
    const Emitted after_call = Emit([] {
        DYNREC_BeginHeldRegisters();
        DYNREC_EmitLoadImmediate(HOST_EDX, 0x1234);
        DYNREC_EmitStoreRegister(HOST_EDX, REG_EAX, true);
        // This block has no write-back of its own before its ret, so the 1234h found in the file
        // afterwards must have been put there by the call sequence. The ECX returned shows the
        // other half, the reload after the helper changed the file.
        DYNREC_EmitAlignedCall(SetEcxInTheFile);
        DYNREC_EmitLoadRegister(HOST_EAX, REG_ECX, true);
        DYNREC_EmitByte(0xC3);
    });
    reset();
    EXPECT_EQ(RunCode(after_call), 0x0BADF00Du) << "reloaded after the call";
    EXPECT_EQ(reg_eax, 0x1234u) << "written back before the call";
}

TEST(Emitter, EveryFormReachesItsVariable)
{
    for (const Placement& place : Placements()) {
        SCOPED_TRACE(place.name);
        // The steps below build on each other's result: the value each pair of checks expects
        // depends on the stores made before it.
        uint32_t* const v = place.variable;
        *v = 0x11223344;
        // Load into eax (the temporary is rcx then), and through ecx.
        EXPECT_EQ(RunCode(Emit([&] {
            DYNREC_EmitLoadVariable(HOST_EAX, v, true);
            DYNREC_EmitByte(0xC3);
        })),
            0x11223344u);
        EXPECT_EQ(RunCode(Emit([&] {
            // The word load clears the upper half of ecx, so 11223344h comes back as 3344h.
            DYNREC_EmitLoadVariable(HOST_ECX, v, false);
            DYNREC_EmitMove(HOST_EAX, HOST_ECX);
            DYNREC_EmitByte(0xC3);
        })),
            0x3344u);
        // A store and an add; rax survives the temporary form.
        EXPECT_EQ(RunCode(Emit([&] {
            // The low byte 88h turns 11223344h into 11223388h, and adding 100h gives 11223488h.
            // The 5 put in eax in between is returned, which shows that the temporary form
            // restores the register it borrows.
            DYNREC_EmitLoadImmediate(HOST_ESI, 0x55667788);
            DYNREC_EmitStoreByteVariable(HOST_ESI, v);
            DYNREC_EmitLoadImmediate(HOST_EAX, 5);
            DYNREC_EmitAddImmediateToVariable(v, 0x100, true);
            DYNREC_EmitByte(0xC3);
        })),
            5u);
        EXPECT_EQ(*v, 0x11223488u);
        EXPECT_EQ(RunCode(Emit([&] {
            DYNREC_EmitLoadImmediate(HOST_EAX, 0xAABBCCDD);
            DYNREC_EmitStoreVariable(HOST_EAX, v, false);
            // The store leaves 1122CCDDh. CCDDh + FFFFh is 1CCDCh, whose carry out of bit 15 is
            // dropped, leaving CCDCh in the low word.
            DYNREC_EmitAddImmediateToVariable(v, 0xFFFF, false);
            DYNREC_EmitByte(0xC3);
        })),
            0xAABBCCDDu);
        EXPECT_EQ(*v, 0x1122CCDCu) << "the 16-bit add keeps the high word";
    }
}

// rsp at the first instruction of generated code is 8 modulo 16, and a
// callee sees the same through either call sequence.
TEST(Emitter, StackAlignmentAtEntryAndAtCalls)
{
    // The probe: mov rax, rsp; ret.
    const Emitted entry = Emit([] { DYNREC_EmitBytes({0x48, 0x89, 0xE0, 0xC3}); });
    // This is the alignment a function sees right after being called: a multiple of 16 before the
    // call, less the 8 bytes of return address. Reading it in 32 bits is enough for the remainder.
    EXPECT_EQ(RunCode(entry) % 16, 8u) << "block entry";

    // The probe called, returning what it saw.
    const auto entered_after_probe = [](std::function<void(uint8_t*)> body) {
        Emitted code = Emit([&] {
            // The probe is the first thing in the block and its address is taken before it is
            // emitted, so `body` can call it.
            uint8_t* const probe = dynrec_cache.write_pos;
            DYNREC_EmitBytes({0x48, 0x89, 0xE0, 0xC3});
            body(probe);
            DYNREC_EmitByte(0xC3);
        });
        // Enters behind the probe's 4 bytes. The pops and the table-base load after the call leave
        // rax alone, so the rsp the probe saw is the return value.
        return dynrec_cache.entry_thunk(code.start + 4);
    };
    EXPECT_EQ(entered_after_probe([](uint8_t* probe) { DYNREC_EmitAlignedCall(probe); }) % 16, 8u)
        << "aligned call";
    EXPECT_EQ(entered_after_probe([](uint8_t* probe) {
        // One extra push makes the stack 8 bytes off where an aligned call would be made. The
        // realigning sequence has to correct that and still return to this depth, or the pop and
        // ret after it would use the wrong slots.
        DYNREC_EmitByte(0x51); // push rcx: 8 bytes off
        DYNREC_EmitRealigningCall(probe);
        DYNREC_EmitByte(0x59); // pop rcx
    }) % 16,
        8u)
        << "realigning call from a misaligned stack";
}

// A downgraded call computes what the flag-free twin computes and leaves the
// lazy flags alone.
TEST(Emitter, DowngradedCallsComputeWhatTheTwinComputes)
{
    using Binary = uint32_t (*)(uint32_t, uint32_t) noexcept;
    struct Case {
        const char* name;
        std::function<void()> gencall;
        Binary twin;
        bool shift; // the second operand is a count, 0-31
    };
    // Static because the generated code has their addresses built in and reads and writes them as
    // it runs, and because lambdas without captures can then name them.
    static uint32_t a = 0, b = 0, result = 0;
    const Case cases[] = {
        {"ADD8", [] { dyn_dop_byte_gencall(0); }, DYNREC_Add8NoFlags, false},
        {"OR16", [] { dyn_dop_word_gencall(7, false); }, DYNREC_Or16NoFlags, false},
        {"AND32", [] { dyn_dop_word_gencall(6, true); }, DYNREC_And32NoFlags, false},
        {"SUB16", [] { dyn_dop_word_gencall(2, false); }, DYNREC_Sub16NoFlags, false},
        {"XOR8", [] { dyn_dop_byte_gencall(5); }, DYNREC_Xor8NoFlags, false},
        {"ADC32", [] { dyn_dop_word_gencall(1, true); }, DYNREC_Adc32NoFlags, false},
        {"SHL16", [] { dyn_shift_word_gencall(4, false); }, DYNREC_Shl16NoFlags, true},
        {"ROR8", [] { dyn_shift_byte_gencall(1); }, DYNREC_Ror8NoFlags, true},
    };
    const uint32_t operands[][2] = {{0, 0}, {1, 1}, {0xFFFFFFFF, 1}, {0x80, 0x80},
        {0x12345678, 0x9ABCDEF0}, {0x7FFF, 3}, {0xC5, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Emitted code = Emit([&] {
            DYNREC_EmitLoadVariable(HOST_EDI, &a, true);
            DYNREC_EmitLoadVariable(HOST_ESI, &b, true);
            c.gencall();
            // Done before the store so that the code being run is the downgraded form; without it
            // the recording helper would run and the comparison of the flag record would mean
            // nothing.
            DYNREC_DowngradePendingFlagCalls();
            DYNREC_EmitStoreVariable(HOST_EAX, &result, true);
            DYNREC_EmitByte(0xC3);
        });
        // The width is read from the case's name, so a new row has to carry 32 or 16 in its name;
        // anything else is taken as 8 bits.
        const unsigned width = std::string(c.name).find("32") != std::string::npos ? 32
            : std::string(c.name).find("16") != std::string::npos                  ? 16
                                                                                   : 8;
        // 32 is handled apart because shifting a 32-bit one by 32 is undefined. The mask is needed
        // because the inline form works on all of eax: ADD8 of 80h and 80h leaves 100h there,
        // while only the low byte, 0, is the result.
        const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        for (const auto& pair : operands) {
            a = pair[0];
            b = c.shift ? pair[1] & 31 : pair[1];
            // A fixed record to compare with after the run. The twin is called with the same
            // record still in place, so both sides of the ADC row start from the same flag state.
            lazy_flag_record = LazyFlagRecord {1, 2, 3, LF_ADD8, 1};
            const LazyFlagRecord before = lazy_flag_record;
            RunCode(code);
            EXPECT_EQ(result & mask, c.twin(a, b) & mask) << std::hex << a << ", " << b;
            EXPECT_EQ(std::memcmp(&lazy_flag_record, &before, sizeof(before)), 0)
                << "no flag recorded";
        }
    }
    // The one-operand version of the code above: the value goes in edi alone, and the flag record
    // is not looked at for these rows.
    const auto unary_code = [](std::function<void()> gencall) {
        return Emit([&] {
            DYNREC_EmitLoadVariable(HOST_EDI, &a, true);
            gencall();
            DYNREC_DowngradePendingFlagCalls();
            DYNREC_EmitStoreVariable(HOST_EAX, &result, true);
            DYNREC_EmitByte(0xC3);
        });
    };
    struct UnaryCase {
        const char* name;
        std::function<void()> gencall;
        uint32_t (*twin)(uint32_t) noexcept;
    };
    const UnaryCase unary_cases[] = {
        {"INC32", [] { DYNREC_EmitSingleOpWordCall(0, true); }, DYNREC_Inc32NoFlags},
        {"DEC16", [] { DYNREC_EmitSingleOpWordCall(1, false); }, DYNREC_Dec16NoFlags},
        {"NEG8", [] { DYNREC_EmitSingleOpByteCall(3); }, DYNREC_Neg8NoFlags},
    };
    for (const UnaryCase& c : unary_cases) {
        SCOPED_TRACE(c.name);
        const Emitted code = unary_code(c.gencall);
        // The values sit at the edges of the three widths: 0 wraps on a decrement, FFFFFFFFh on an
        // increment, and 80h and 80000000h are their own negatives at 8 and 32 bits.
        for (const uint32_t value : {0u, 1u, 0x7Fu, 0x80u, 0xFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            a = value;
            RunCode(code);
            // The mnemonics have three letters, so character 3 is the first digit of the width: 3
            // for 32, 1 for 16, otherwise 8. A longer mnemonic would break this.
            const uint32_t mask = c.name[3] == '3' ? 0xFFFFFFFFu
                : c.name[3] == '1'                 ? 0xFFFFu
                                                   : 0xFFu;
            EXPECT_EQ(result & mask, c.twin(value) & mask) << std::hex << value;
        }
    }
}

TEST(Emitter, UnknownOperationNumbersAreFatal)
{
    struct Case {
        std::function<void()> emit;
        const char* where;
    };
    // 9 and 8 are the first numbers past the ranges used in the rows above, 0 to 8 for the
    // two-operand group and 0 to 7 for the shifts. The word functions report themselves under a
    // dword name when called for 32 bits, so both settings have a row.
    const Case cases[] = {
        {[] { dyn_dop_byte_gencall(9); }, "dyn_dop_byte_gencall"},
        {[] { dyn_dop_word_gencall(9, false); }, "dyn_dop_word_gencall"},
        {[] { dyn_dop_word_gencall(9, true); }, "dyn_dop_dword_gencall"},
        {[] { dyn_shift_byte_gencall(8); }, "dyn_shift_byte_gencall"},
        {[] { dyn_shift_word_gencall(8, true); }, "dyn_shift_dword_gencall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        try {
            Emit(c.emit);
            // Reached when Emit returns normally, which means the bad number was accepted.
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.Text(), "DynrecCore: illegal option in " + std::string(c.where) + "\n");
        }
        // The exception left Emit before its own closing call, so the cache is still open for
        // writing and is closed here before the next case opens it again.
        DYNREC_EndCodeWrite(dynrec_cache.area);
    }
}

} // namespace
