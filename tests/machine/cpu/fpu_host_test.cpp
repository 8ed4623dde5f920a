// The x87 against the host's own x87: every case loads the same unit state
// into the host (FRSTOR), executes the same instruction natively under the
// same control word, saves the result (FNSAVE) and compares it with what the
// escape decoders leave: control and status word (the C0-C3 bits the Intel SDM
// calls undefined for the instruction masked), TOP, the tag word as FNSAVE
// computes it, every register that is not empty, stored memory and AX.
//
// The state covers operand classes of every format (zeros, denormals,
// normals, the largest finite value, infinities, quiet and signalling NaNs,
// the real indefinite, unsupported encodings, empty registers) under the 12
// precision and rounding settings, all exceptions masked.
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/cpu/fpu_fixture.h"

namespace {

// The 108-byte image of FNSAVE and FRSTOR in 32-bit protected mode (Intel SDM
// vol. 1, figure 8-12), the layout the host uses in 64-bit mode.
struct [[gnu::packed]] SaveImage {
    uint32_t control, status, tags;
    uint32_t pointers[4]; // instruction and operand pointers: not compared
    uint8_t regs[8][10];  // ST(0) first
};
static_assert(sizeof(SaveImage) == 108);

struct Fp80 {
    uint64_t significand;
    uint16_t sign_exponent;
    bool operator==(const Fp80& o) const
    {
        return significand == o.significand && sign_exponent == o.sign_exponent;
    }
};

// The whole unit as a test states it: registers by physical number.
struct Unit {
    uint16_t control = 0x037F;
    uint16_t status = 0; // TOP in bits 11-13
    bool empty[8] = {true, true, true, true, true, true, true, true};
    Fp80 regs[8] = {};
    uint32_t Top() const { return (status >> 11) & 7; }
};

// The tag of a register's contents (Intel SDM vol. 1, 8.1.7): 0 valid, 1
// zero, 2 special (NaN, infinity, denormal, unsupported).
uint32_t TagOf(const Fp80& v)
{
    const uint32_t exponent = v.sign_exponent & 0x7FFF;
    const bool integer_bit = (v.significand >> 63) != 0;
    if (exponent == 0)
        return v.significand == 0 ? 1 : 2;
    if (exponent == 0x7FFF || !integer_bit)
        return 2;
    return 0;
}

// One instruction run by the host x87 between FRSTOR and FNSAVE, from a page
// of code of its own: frstor [rdi]; the instruction; mov [rdx], ax;
// fnsave [rdi]; ret. Memory operands address [rsi].
class HostInstruction {
public:
    explicit HostInstruction(const std::vector<uint8_t>& instruction)
    {
        std::vector<uint8_t> code = {0xDD, 0x27}; // frstor [rdi]
        code.insert(code.end(), instruction.begin(), instruction.end());
        const uint8_t tail[] = {0x66, 0x89, 0x02, 0xDD, 0x37, 0xC3};
        code.insert(code.end(), std::begin(tail), std::end(tail));
        m_size = 4096;
        m_code = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_code == MAP_FAILED) {
            m_code = nullptr;
            return;
        }
        std::memcpy(m_code, code.data(), code.size());
        if (mprotect(m_code, m_size, PROT_READ | PROT_EXEC) != 0) {
            munmap(m_code, m_size);
            m_code = nullptr;
        }
    }
    ~HostInstruction()
    {
        if (m_code)
            munmap(m_code, m_size);
    }
    bool Usable() const { return m_code != nullptr; }
    void Run(SaveImage& image, uint8_t* memory, uint16_t& ax) const
    {
        using Stub = void (*)(SaveImage*, uint8_t*, uint16_t*);
        reinterpret_cast<Stub>(m_code)(&image, memory, &ax);
    }

private:
    void* m_code = nullptr;
    size_t m_size = 0;
};

// The stubs by instruction bytes (at most three: a size prefix, the escape and
// the ModRM byte), made once each.
const HostInstruction& HostFor(const std::vector<uint8_t>& instruction)
{
    static std::map<uint32_t, std::unique_ptr<HostInstruction>> cache;
    uint32_t key = uint32_t(instruction.size()) << 24;
    for (size_t i = 0; i < instruction.size(); ++i)
        key |= uint32_t(instruction[i]) << (8 * i);
    auto& slot = cache[key];
    if (!slot)
        slot = std::make_unique<HostInstruction>(instruction);
    return *slot;
}

SaveImage ToImage(const Unit& u)
{
    SaveImage image {};
    image.control = u.control;
    image.status = u.status;
    uint32_t tags = 0;
    for (uint32_t i = 0; i < 8; ++i)
        tags |= (u.empty[i] ? 3u : TagOf(u.regs[i])) << (2 * i);
    image.tags = tags;
    for (uint32_t k = 0; k < 8; ++k)
        std::memcpy(image.regs[k], &u.regs[(u.Top() + k) & 7], 10);
    return image;
}

// C0-C3 the SDM leaves undefined after an instruction: not compared (the
// host's are whatever its earlier instructions left; the decoders keep the
// guest's).
constexpr uint16_t C0 = FPU_SW_C0, C1 = FPU_SW_C1, C2 = FPU_SW_C2, C3 = FPU_SW_C3;
constexpr uint16_t UNDEF_BUT_C1 = C0 | C2 | C3;
constexpr uint16_t UNDEF_NONE = 0;
constexpr uint16_t UNDEF_ALL = C0 | C1 | C2 | C3;

// An instruction as the guest encodes it: escape, ModRM (mod 0, rm 6 for a
// memory form: the operand at the scratch address) and, for the 16-bit
// environment images, the code size the decoders take it from.
struct Instruction {
    uint8_t escape;
    uint8_t modrm;
    uint16_t undefined; // C-bits not compared
    const char* name;
    bool code16 = false;
    bool Memory() const { return modrm < 0xC0; }
};

struct Outcome {
    Unit unit;
    std::vector<uint8_t> memory;
    uint16_t ax = 0;
};

constexpr uint32_t MEMORY_SIZE = 128;

class FpuAgainstHost : public FpuTest {
protected:
    void SetUp() override
    {
        FpuTest::SetUp();
        if (!HostFor({0xD9, 0xD0}).Usable())
            GTEST_SKIP() << "no executable memory for the host instructions";
    }

    static Outcome OnHost(const Unit& before, const Instruction& insn, const uint8_t* memory)
    {
        std::vector<uint8_t> bytes;
        if (insn.code16)
            bytes.push_back(0x66);
        bytes.push_back(insn.escape);
        bytes.push_back(insn.Memory() ? uint8_t((insn.modrm & 0x38) | 0x06) : insn.modrm);
        SaveImage image = ToImage(before);
        Outcome out;
        out.memory.assign(memory, memory + MEMORY_SIZE);
        HostFor(bytes).Run(image, out.memory.data(), out.ax);
        out.unit.control = uint16_t(image.control);
        out.unit.status = uint16_t(image.status);
        for (uint32_t i = 0; i < 8; ++i)
            out.unit.empty[i] = ((image.tags >> (2 * i)) & 3) == 3;
        for (uint32_t k = 0; k < 8; ++k)
            std::memcpy(&out.unit.regs[(out.unit.Top() + k) & 7], image.regs[k], 10);
        return out;
    }

    static Outcome OnGuest(const Unit& before, const Instruction& insn, const uint8_t* memory)
    {
        FPU_SetControlWord(before.control);
        fpu_state.status_word = before.status;
        fpu_state.top = before.Top();
        for (uint32_t i = 0; i < 8; ++i) {
            std::memcpy(&fpu_state.regs[i], &before.regs[i], 10);
            fpu_state.tags[i] = before.empty[i] ? FPU_TAG_EMPTY : FPU_TAG_VALID;
        }
        PutBytes(SCRATCH, memory, MEMORY_SIZE);
        cpu_state.code_big = !insn.code16;
        reg_eax = 0x12340000u | 0xAAAA;
        if (insn.Memory())
            FPU_MEMORY_FORMS[insn.escape - 0xD8](insn.modrm, SCRATCH);
        else
            FPU_REGISTER_FORMS[insn.escape - 0xD8](insn.modrm);
        cpu_state.code_big = false;
        Outcome out;
        out.unit.control = fpu_state.control_word;
        out.unit.status = FPU_StatusWithTop();
        for (uint32_t i = 0; i < 8; ++i) {
            out.unit.empty[i] = fpu_state.tags[i] == FPU_TAG_EMPTY;
            std::memcpy(&out.unit.regs[i], &fpu_state.regs[i], 10);
        }
        out.memory = GetBytes(SCRATCH, MEMORY_SIZE);
        out.ax = reg_ax;
        return out;
    }

    // Runs one case on both units; false (with the difference in `why`) when
    // they disagree.
    static bool Agree(
        const Unit& before, const Instruction& insn, const uint8_t* memory, std::string& why)
    {
        const Outcome host = OnHost(before, insn, memory);
        const Outcome guest = OnGuest(before, insn, memory);
        std::ostringstream d;
        d << std::hex;
        const uint16_t status_mask = uint16_t(~insn.undefined);
        if (host.unit.control != guest.unit.control)
            d << " control " << guest.unit.control << " host " << host.unit.control;
        if ((host.unit.status & status_mask) != (guest.unit.status & status_mask))
            d << " status " << guest.unit.status << " host " << host.unit.status;
        for (uint32_t i = 0; i < 8; ++i) {
            if (host.unit.empty[i] != guest.unit.empty[i]) {
                d << " R" << i << (guest.unit.empty[i] ? " empty" : " full") << " host "
                  << (host.unit.empty[i] ? "empty" : "full");
            } else if (!host.unit.empty[i] && !(host.unit.regs[i] == guest.unit.regs[i])) {
                d << " R" << i << " " << guest.unit.regs[i].sign_exponent << ":"
                  << guest.unit.regs[i].significand << " host " << host.unit.regs[i].sign_exponent
                  << ":" << host.unit.regs[i].significand;
            }
        }
        // FNSTENV and FNSAVE images: the pointer words are not compared.
        std::vector<uint8_t> host_memory = host.memory;
        std::vector<uint8_t> guest_memory = guest.memory;
        if (insn.Memory() && (insn.escape == 0xD9 || insn.escape == 0xDD)
            && ((insn.modrm >> 3) & 7) == 6) {
            const uint32_t first = insn.code16 ? 6 : 12;
            const uint32_t last = insn.code16 ? 14 : 28;
            for (uint32_t b = first; b < last; ++b)
                host_memory[b] = guest_memory[b] = 0;
        }
        if (host_memory != guest_memory) {
            d << " memory";
            for (uint32_t b = 0; b < MEMORY_SIZE; ++b) {
                if (host_memory[b] != guest_memory[b])
                    d << " [" << b << "] " << int(guest_memory[b]) << " host "
                      << int(host_memory[b]);
            }
        }
        if (!insn.Memory() && insn.escape == 0xDF && insn.modrm == 0xE0 && host.ax != guest.ax)
            d << " AX " << guest.ax << " host " << host.ax;
        why = d.str();
        return why.empty();
    }
};

// Reports the first few disagreements of a table and how many there were.
class Mismatches {
public:
    void Check(bool agree, const std::string& what)
    {
        if (agree)
            return;
        if (m_count++ < 12)
            ADD_FAILURE() << what;
    }
    ~Mismatches()
    {
        if (m_count > 12)
            ADD_FAILURE() << m_count << " disagreements in all";
    }

private:
    uint32_t m_count = 0;
};

constexpr Fp80 F80(uint16_t sign_exponent, uint64_t significand)
{
    return Fp80 {significand, sign_exponent};
}

struct Class80 {
    const char* name;
    Fp80 value;
    bool empty = false;
};

// Operand classes of register values.
const Class80 REGISTER_CLASSES[] = {
    {"+0", F80(0x0000, 0)},
    {"-0", F80(0x8000, 0)},
    {"denormal", F80(0x0000, 0x0000000000000001ULL)},
    {"-denormal", F80(0x8000, 0x4000000000000000ULL)},
    {"1", F80(0x3FFF, 0x8000000000000000ULL)},
    {"1/3", F80(0x3FFD, 0xAAAAAAAAAAAAAAABULL)},
    {"-pi", F80(0xC000, 0xC90FDAA22168C235ULL)},
    {"1.999...", F80(0x3FFF, 0xFFFFFFFFFFFFFFFFULL)},
    {"min normal", F80(0x0001, 0x8000000000000000ULL)},
    {"max", F80(0x7FFE, 0xFFFFFFFFFFFFFFFFULL)},
    {"+inf", F80(0x7FFF, 0x8000000000000000ULL)},
    {"-inf", F80(0xFFFF, 0x8000000000000000ULL)},
    {"QNaN", F80(0x7FFF, 0xC000000000000123ULL)},
    {"SNaN", F80(0x7FFF, 0x8000000000000456ULL)},
    {"indefinite", F80(0xFFFF, 0xC000000000000000ULL)},
    {"unnormal", F80(0x3FFF, 0x4000000000000000ULL)},
    {"pseudo-NaN", F80(0x7FFF, 0x0000000000000001ULL)},
    {"empty", F80(0x4000, 0x8000000000000000ULL), true},
};

// The 12 settings of precision control (24, 53, 64 bits) and rounding
// control, every exception masked.
std::vector<uint16_t> ControlWords()
{
    std::vector<uint16_t> words;
    for (uint16_t pc : {0, 2, 3})
        for (uint16_t rc = 0; rc < 4; ++rc)
            words.push_back(uint16_t(0x107F | (pc << 8) | (rc << 10)));
    return words;
}

std::string Describe(const Instruction& insn, uint16_t control, const char* a, const char* b)
{
    std::ostringstream s;
    s << insn.name << " (" << std::hex << int(insn.escape) << " " << int(insn.modrm) << ") cw "
      << control << ": " << a << ", " << b << ":";
    return s.str();
}

// ST(0) = a, ST(1) = b, ST(2) = 5.0 to see stray writes, the rest empty, TOP 5.
Unit TwoOperands(uint16_t control, const Class80& a, const Class80& b)
{
    Unit u;
    u.control = control;
    u.status = 5 << 11;
    u.regs[5] = a.value;
    u.empty[5] = a.empty;
    u.regs[6] = b.value;
    u.empty[6] = b.empty;
    u.regs[7] = F80(0x4001, 0xA000000000000000ULL);
    u.empty[7] = false;
    return u;
}

} // namespace

TEST_F(FpuAgainstHost, RegisterOperandInstructions)
{
    const Instruction instructions[] = {
        {0xD8, 0xC1, UNDEF_BUT_C1, "FADD ST,ST(1)"},
        {0xD8, 0xC9, UNDEF_BUT_C1, "FMUL ST,ST(1)"},
        {0xD8, 0xD1, UNDEF_NONE, "FCOM ST(1)"},
        {0xD8, 0xD9, UNDEF_NONE, "FCOMP ST(1)"},
        {0xD8, 0xE1, UNDEF_BUT_C1, "FSUB ST,ST(1)"},
        {0xD8, 0xE9, UNDEF_BUT_C1, "FSUBR ST,ST(1)"},
        {0xD8, 0xF1, UNDEF_BUT_C1, "FDIV ST,ST(1)"},
        {0xD8, 0xF9, UNDEF_BUT_C1, "FDIVR ST,ST(1)"},
        {0xDC, 0xC1, UNDEF_BUT_C1, "FADD ST(1),ST"},
        {0xDC, 0xC9, UNDEF_BUT_C1, "FMUL ST(1),ST"},
        {0xDC, 0xE1, UNDEF_BUT_C1, "FSUBR ST(1),ST"},
        {0xDC, 0xE9, UNDEF_BUT_C1, "FSUB ST(1),ST"},
        {0xDC, 0xF1, UNDEF_BUT_C1, "FDIVR ST(1),ST"},
        {0xDC, 0xF9, UNDEF_BUT_C1, "FDIV ST(1),ST"},
        {0xDE, 0xC1, UNDEF_BUT_C1, "FADDP"},
        {0xDE, 0xC9, UNDEF_BUT_C1, "FMULP"},
        {0xDE, 0xD9, UNDEF_NONE, "FCOMPP"},
        {0xDE, 0xE1, UNDEF_BUT_C1, "FSUBRP"},
        {0xDE, 0xE9, UNDEF_BUT_C1, "FSUBP"},
        {0xDE, 0xF1, UNDEF_BUT_C1, "FDIVRP"},
        {0xDE, 0xF9, UNDEF_BUT_C1, "FDIVP"},
        {0xDD, 0xE1, UNDEF_NONE, "FUCOM ST(1)"},
        {0xDD, 0xE9, UNDEF_NONE, "FUCOMP ST(1)"},
        {0xDA, 0xE9, UNDEF_NONE, "FUCOMPP"},
        {0xD9, 0xC9, UNDEF_BUT_C1, "FXCH ST(1)"},
        {0xD9, 0xF8, UNDEF_NONE, "FPREM"},
        {0xD9, 0xF5, UNDEF_NONE, "FPREM1"},
        {0xD9, 0xFD, UNDEF_BUT_C1, "FSCALE"},
        {0xD9, 0xF1, UNDEF_BUT_C1, "FYL2X"},
        {0xD9, 0xF9, UNDEF_BUT_C1, "FYL2XP1"},
        {0xD9, 0xF3, UNDEF_BUT_C1, "FPATAN"},
    };
    Mismatches mismatches;
    const uint8_t memory[MEMORY_SIZE] = {};
    for (const uint16_t control : ControlWords()) {
        for (const Instruction& insn : instructions) {
            for (const Class80& a : REGISTER_CLASSES) {
                for (const Class80& b : REGISTER_CLASSES) {
                    std::string why;
                    const bool agree = Agree(TwoOperands(control, a, b), insn, memory, why);
                    mismatches.Check(agree, Describe(insn, control, a.name, b.name) + why);
                }
            }
        }
    }
}

namespace {

// A memory operand class: its bytes in the format at hand.
struct MemoryClass {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Le(uint64_t value, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
}

std::vector<uint8_t> Le80(uint16_t sign_exponent, uint64_t significand)
{
    std::vector<uint8_t> bytes = Le(significand, 8);
    bytes.push_back(uint8_t(sign_exponent));
    bytes.push_back(uint8_t(sign_exponent >> 8));
    return bytes;
}

const std::vector<MemoryClass> REAL32_CLASSES = {
    {"+0", Le(0x00000000, 4)},
    {"-0", Le(0x80000000, 4)},
    {"denormal", Le(0x00000001, 4)},
    {"1", Le(0x3F800000, 4)},
    {"0.1", Le(0x3DCCCCCD, 4)},
    {"-3", Le(0xC0400000, 4)},
    {"max", Le(0x7F7FFFFF, 4)},
    {"+inf", Le(0x7F800000, 4)},
    {"-inf", Le(0xFF800000, 4)},
    {"QNaN", Le(0x7FC00001, 4)},
    {"SNaN", Le(0x7F800001, 4)},
    {"indefinite", Le(0xFFC00000, 4)},
};

const std::vector<MemoryClass> REAL64_CLASSES = {
    {"+0", Le(0, 8)},
    {"-0", Le(0x8000000000000000ULL, 8)},
    {"denormal", Le(0x0000000000000001ULL, 8)},
    {"1", Le(0x3FF0000000000000ULL, 8)},
    {"0.1", Le(0x3FB999999999999AULL, 8)},
    {"-3", Le(0xC008000000000000ULL, 8)},
    {"max", Le(0x7FEFFFFFFFFFFFFFULL, 8)},
    {"+inf", Le(0x7FF0000000000000ULL, 8)},
    {"-inf", Le(0xFFF0000000000000ULL, 8)},
    {"QNaN", Le(0x7FF8000000000001ULL, 8)},
    {"SNaN", Le(0x7FF0000000000001ULL, 8)},
    {"indefinite", Le(0xFFF8000000000000ULL, 8)},
};

const std::vector<MemoryClass> INT16_CLASSES = {
    {"0", Le(0, 2)},
    {"1", Le(1, 2)},
    {"-1", Le(0xFFFF, 2)},
    {"3", Le(3, 2)},
    {"max", Le(0x7FFF, 2)},
    {"min", Le(0x8000, 2)},
};

const std::vector<MemoryClass> INT32_CLASSES = {
    {"0", Le(0, 4)},
    {"1", Le(1, 4)},
    {"-1", Le(0xFFFFFFFF, 4)},
    {"16777217", Le(16777217, 4)},
    {"max", Le(0x7FFFFFFF, 4)},
    {"min", Le(0x80000000, 4)},
};

const std::vector<MemoryClass> INT64_CLASSES = {
    {"0", Le(0, 8)},
    {"-1", Le(~0ULL, 8)},
    {"2^63-1", Le(0x7FFFFFFFFFFFFFFFULL, 8)},
    {"min", Le(0x8000000000000000ULL, 8)},
    {"2^53+1", Le(0x0020000000000001ULL, 8)},
};

const std::vector<MemoryClass> REAL80_CLASSES = {
    {"+0", Le80(0, 0)},
    {"denormal", Le80(0, 1)},
    {"1/3", Le80(0x3FFD, 0xAAAAAAAAAAAAAAABULL)},
    {"max", Le80(0x7FFE, 0xFFFFFFFFFFFFFFFFULL)},
    {"-inf", Le80(0xFFFF, 0x8000000000000000ULL)},
    {"QNaN", Le80(0x7FFF, 0xC000000000000001ULL)},
    {"SNaN", Le80(0x7FFF, 0x8000000000000001ULL)},
    {"indefinite", Le80(0xFFFF, 0xC000000000000000ULL)},
    {"unnormal", Le80(0x3FFF, 0x4000000000000000ULL)},
    {"pseudo-infinity", Le80(0x7FFF, 0)},
};

const std::vector<MemoryClass> BCD_CLASSES = {
    {"0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}},
    {"-0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    {"12345", {0x45, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0}},
    {"-10^17-1", {0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x80}},
    {"max", {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x00}},
    {"bad digits", {0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// ST(0) = a with 5.0 below it, TOP 6, and the operand in memory.
Unit OneOperand(uint16_t control, const Class80& a)
{
    Unit u;
    u.control = control;
    u.status = 6 << 11;
    u.regs[6] = a.value;
    u.empty[6] = a.empty;
    u.regs[7] = F80(0x4001, 0xA000000000000000ULL);
    u.empty[7] = false;
    return u;
}

void FillMemory(uint8_t* memory, const std::vector<uint8_t>& operand)
{
    std::memset(memory, 0xCC, MEMORY_SIZE);
    std::memcpy(memory, operand.data(), operand.size());
}

} // namespace

// The arithmetic group with a memory operand of each of its four formats:
// the operand converted exactly and the operation rounded once.
TEST_F(FpuAgainstHost, ArithmeticMemoryForms)
{
    struct Format {
        uint8_t escape;
        const char* name;
        const std::vector<MemoryClass>* classes;
    };
    const Format formats[] = {
        {0xD8, "m32real", &REAL32_CLASSES},
        {0xDC, "m64real", &REAL64_CLASSES},
        {0xDE, "m16int", &INT16_CLASSES},
        {0xDA, "m32int", &INT32_CLASSES},
    };
    const char* names[8] = {"FADD", "FMUL", "FCOM", "FCOMP", "FSUB", "FSUBR", "FDIV", "FDIVR"};
    Mismatches mismatches;
    uint8_t memory[MEMORY_SIZE];
    for (const uint16_t control : ControlWords()) {
        for (const Format& f : formats) {
            for (uint8_t reg = 0; reg < 8; ++reg) {
                const std::string name = std::string(names[reg]) + " " + f.name;
                const Instruction insn {f.escape, uint8_t((reg << 3) | 6),
                    uint16_t(reg == 2 || reg == 3 ? UNDEF_NONE : UNDEF_BUT_C1), name.c_str()};
                for (const Class80& a : REGISTER_CLASSES) {
                    for (const MemoryClass& m : *f.classes) {
                        FillMemory(memory, m.bytes);
                        std::string why;
                        const bool agree = Agree(OneOperand(control, a), insn, memory, why);
                        mismatches.Check(agree, Describe(insn, control, a.name, m.name) + why);
                    }
                }
            }
        }
    }
}

// Loads of every format, onto a stack with room and onto a full one, and the
// stores of ST(0) in every format, ST(0) empty included.
TEST_F(FpuAgainstHost, LoadsAndStores)
{
    struct Load {
        Instruction insn;
        const std::vector<MemoryClass>* classes;
    };
    const Load loads[] = {
        {{0xD9, 0x06, UNDEF_BUT_C1, "FLD m32real"}, &REAL32_CLASSES},
        {{0xDD, 0x06, UNDEF_BUT_C1, "FLD m64real"}, &REAL64_CLASSES},
        {{0xDB, 0x2E, UNDEF_BUT_C1, "FLD m80real"}, &REAL80_CLASSES},
        {{0xDF, 0x06, UNDEF_BUT_C1, "FILD m16int"}, &INT16_CLASSES},
        {{0xDB, 0x06, UNDEF_BUT_C1, "FILD m32int"}, &INT32_CLASSES},
        {{0xDF, 0x2E, UNDEF_BUT_C1, "FILD m64int"}, &INT64_CLASSES},
        {{0xDF, 0x26, UNDEF_BUT_C1, "FBLD"}, &BCD_CLASSES},
    };
    const Instruction stores[] = {
        {0xD9, 0x16, UNDEF_BUT_C1, "FST m32real"},
        {0xD9, 0x1E, UNDEF_BUT_C1, "FSTP m32real"},
        {0xDD, 0x16, UNDEF_BUT_C1, "FST m64real"},
        {0xDD, 0x1E, UNDEF_BUT_C1, "FSTP m64real"},
        {0xDB, 0x3E, UNDEF_BUT_C1, "FSTP m80real"},
        {0xDF, 0x16, UNDEF_BUT_C1, "FIST m16int"},
        {0xDF, 0x1E, UNDEF_BUT_C1, "FISTP m16int"},
        {0xDB, 0x16, UNDEF_BUT_C1, "FIST m32int"},
        {0xDB, 0x1E, UNDEF_BUT_C1, "FISTP m32int"},
        {0xDF, 0x3E, UNDEF_BUT_C1, "FISTP m64int"},
        {0xDF, 0x36, UNDEF_BUT_C1, "FBSTP"},
    };
    Mismatches mismatches;
    uint8_t memory[MEMORY_SIZE];
    for (const uint16_t control : ControlWords()) {
        for (const Load& load : loads) {
            for (const MemoryClass& m : *load.classes) {
                FillMemory(memory, m.bytes);
                for (const bool full : {false, true}) {
                    Unit u = OneOperand(control, REGISTER_CLASSES[5]);
                    if (full) {
                        for (uint32_t i = 0; i < 8; ++i) {
                            u.empty[i] = false;
                            u.regs[i] = F80(uint16_t(0x4000 + i), 0xC000000000000000ULL);
                        }
                    }
                    std::string why;
                    const bool agree = Agree(u, load.insn, memory, why);
                    mismatches.Check(agree,
                        Describe(load.insn, control, m.name, full ? "full stack" : "room") + why);
                }
            }
        }
        for (const Instruction& insn : stores) {
            for (const Class80& a : REGISTER_CLASSES) {
                std::memset(memory, 0xCC, MEMORY_SIZE);
                std::string why;
                const bool agree = Agree(OneOperand(control, a), insn, memory, why);
                mismatches.Check(agree, Describe(insn, control, a.name, "store") + why);
            }
        }
    }
}

// Stores of values at the edges of what each format holds exactly: the
// largest and smallest integers of each width and one past them, halves, the
// smallest normals and the largest exponents of both real formats, and a
// significand one bit too long. On one side of each edge the store is exact
// and raises nothing, on the other it rounds, overflows or is invalid.
TEST_F(FpuAgainstHost, StoresAtTheEdgesOfEachFormat)
{
    constexpr uint64_t ONE = 0x8000000000000000ULL;
    const Class80 values[] = {
        {"2^15-1", F80(0x400D, 0xFFFE000000000000ULL)},
        {"2^15", F80(0x400E, ONE)},
        {"-2^15", F80(0xC00E, ONE)},
        {"-(2^15+1)", F80(0xC00E, 0x8001000000000000ULL)},
        {"2^31-1", F80(0x401D, 0xFFFFFFFE00000000ULL)},
        {"2^31", F80(0x401E, ONE)},
        {"-2^31", F80(0xC01E, ONE)},
        {"-(2^31+1)", F80(0xC01E, 0x8000000100000000ULL)},
        {"2^63-1", F80(0x403D, 0xFFFFFFFFFFFFFFFEULL)},
        {"2^63", F80(0x403E, ONE)},
        {"-2^63", F80(0xC03E, ONE)},
        {"0.5", F80(0x3FFE, ONE)},
        {"-2.5", F80(0xC000, 0xA000000000000000ULL)},
        {"12345", F80(0x400C, 0xC0E4000000000000ULL)},
        {"1+2^-23", F80(0x3FFF, 0x8000010000000000ULL)},
        {"1+2^-24", F80(0x3FFF, 0x8000008000000000ULL)},
        {"1+2^-52", F80(0x3FFF, 0x8000000000000800ULL)},
        {"1+2^-53", F80(0x3FFF, 0x8000000000000400ULL)},
        {"2^-126", F80(0x3F81, ONE)},
        {"2^-127", F80(0x3F80, ONE)},
        {"2^127", F80(0x407E, ONE)},
        {"2^128", F80(0x407F, ONE)},
        {"2^-1022", F80(0x3C01, ONE)},
        {"-2^-1023", F80(0xBC00, ONE)},
        {"2^1023", F80(0x43FE, ONE)},
        {"2^1024", F80(0x43FF, ONE)},
    };
    const Instruction stores[] = {
        {0xD9, 0x16, UNDEF_BUT_C1, "FST m32real"},
        {0xDD, 0x1E, UNDEF_BUT_C1, "FSTP m64real"},
        {0xDF, 0x16, UNDEF_BUT_C1, "FIST m16int"},
        {0xDB, 0x1E, UNDEF_BUT_C1, "FISTP m32int"},
        {0xDF, 0x3E, UNDEF_BUT_C1, "FISTP m64int"},
    };
    Mismatches mismatches;
    uint8_t memory[MEMORY_SIZE];
    for (const uint16_t control : ControlWords()) {
        for (const Instruction& insn : stores) {
            for (const Class80& a : values) {
                std::memset(memory, 0xCC, MEMORY_SIZE);
                std::string why;
                const bool agree = Agree(OneOperand(control, a), insn, memory, why);
                mismatches.Check(agree, Describe(insn, control, a.name, "store") + why);
            }
        }
    }
}

// The register operations of D9h, DBh, DDh and DFh that take ST(0) and ST(i).
TEST_F(FpuAgainstHost, RegisterStackOperations)
{
    const Instruction instructions[] = {
        {0xD9, 0xC1, UNDEF_BUT_C1, "FLD ST(1)"},
        {0xD9, 0xC0, UNDEF_BUT_C1, "FLD ST(0)"},
        {0xD9, 0xCA, UNDEF_BUT_C1, "FXCH ST(2)"},
        {0xD9, 0xD0, UNDEF_ALL, "FNOP"},
        {0xD9, 0xD9, UNDEF_BUT_C1, "FSTP ST(1) (D9 D8+i)"},
        {0xD9, 0xE0, UNDEF_BUT_C1, "FCHS"},
        {0xD9, 0xE1, UNDEF_BUT_C1, "FABS"},
        {0xD9, 0xE4, UNDEF_NONE, "FTST"},
        {0xD9, 0xE5, UNDEF_NONE, "FXAM"},
        {0xD9, 0xE8, UNDEF_BUT_C1, "FLD1"},
        {0xD9, 0xE9, UNDEF_BUT_C1, "FLDL2T"},
        {0xD9, 0xEA, UNDEF_BUT_C1, "FLDL2E"},
        {0xD9, 0xEB, UNDEF_BUT_C1, "FLDPI"},
        {0xD9, 0xEC, UNDEF_BUT_C1, "FLDLG2"},
        {0xD9, 0xED, UNDEF_BUT_C1, "FLDLN2"},
        {0xD9, 0xEE, UNDEF_BUT_C1, "FLDZ"},
        {0xD9, 0xF0, UNDEF_BUT_C1, "F2XM1"},
        {0xD9, 0xF2, UNDEF_BUT_C1 & ~C2, "FPTAN"},
        {0xD9, 0xF4, UNDEF_BUT_C1, "FXTRACT"},
        {0xD9, 0xF6, UNDEF_BUT_C1, "FDECSTP"},
        {0xD9, 0xF7, UNDEF_BUT_C1, "FINCSTP"},
        {0xD9, 0xFA, UNDEF_BUT_C1, "FSQRT"},
        {0xD9, 0xFB, UNDEF_BUT_C1 & ~C2, "FSINCOS"},
        {0xD9, 0xFC, UNDEF_BUT_C1, "FRNDINT"},
        {0xD9, 0xFE, UNDEF_BUT_C1 & ~C2, "FSIN"},
        {0xD9, 0xFF, UNDEF_BUT_C1 & ~C2, "FCOS"},
        {0xDB, 0xE2, UNDEF_ALL, "FNCLEX"},
        {0xDB, 0xE3, UNDEF_NONE, "FNINIT"},
        {0xDD, 0xC1, UNDEF_ALL, "FFREE ST(1)"},
        {0xDD, 0xD1, UNDEF_BUT_C1, "FST ST(1)"},
        {0xDD, 0xD9, UNDEF_BUT_C1, "FSTP ST(1)"},
        {0xDF, 0xC0, UNDEF_ALL, "FFREEP ST(0)"},
        {0xDF, 0xD1, UNDEF_BUT_C1, "FSTP ST(1) (DF D0+i)"},
        {0xDF, 0xD9, UNDEF_BUT_C1, "FSTP ST(1) (DF D8+i)"},
        {0xDD, 0xC9, UNDEF_BUT_C1, "FXCH ST(1) (DD C8+i)"},
        {0xDF, 0xC9, UNDEF_BUT_C1, "FXCH ST(1) (DF C8+i)"},
        {0xDC, 0xD1, UNDEF_NONE, "FCOM ST(1) (DC D0+i)"},
        {0xDC, 0xD9, UNDEF_NONE, "FCOMP ST(1) (DC D8+i)"},
        {0xDE, 0xD1, UNDEF_NONE, "FCOMP ST(1) (DE D0+i)"},
        {0xDF, 0xE0, UNDEF_ALL, "FNSTSW AX"},
    };
    Mismatches mismatches;
    const uint8_t memory[MEMORY_SIZE] = {};
    for (const uint16_t control : ControlWords()) {
        for (const Instruction& insn : instructions) {
            for (const Class80& a : REGISTER_CLASSES) {
                for (const Class80& b : {REGISTER_CLASSES[4], REGISTER_CLASSES[17]}) {
                    for (const bool full : {false, true}) {
                        Unit u = TwoOperands(control, a, b);
                        if (full) {
                            for (uint32_t i = 0; i < 5; ++i) {
                                u.empty[i] = false;
                                u.regs[i] = F80(uint16_t(0x4000 + i), 0xC000000000000000ULL);
                            }
                        }
                        std::string why;
                        const bool agree = Agree(u, insn, memory, why);
                        mismatches.Check(agree,
                            Describe(insn, control, a.name,
                                full ? (b.empty ? "empty, full stack" : "1, full stack") : b.name)
                                + why);
                    }
                }
            }
        }
    }
}

// FSCALE, FPREM, FPREM1 and FXTRACT over their edge cases: scale factors
// that overflow, underflow or are not integers; remainders with large and
// small exponent differences (partial results, C2), signs and quotient bits.
TEST_F(FpuAgainstHost, ScaleRemainderAndExtractEdges)
{
    const Fp80 values[] = {
        F80(0x3FFF, 0x8000000000000000ULL), // 1
        F80(0xBFFF, 0xC000000000000000ULL), // -1.5
        F80(0x4000, 0xC000000000000000ULL), // 3
        F80(0x4001, 0xE000000000000000ULL), // 7
        F80(0x400D, 0x8000000000000000ULL), // 16384
        F80(0xC00D, 0xFFFC000000000000ULL), // -32767
        F80(0x403E, 0xFFFFFFFFFFFFFFFFULL), // 2^64 - 1
        F80(0x4050, 0x8000000000000001ULL), // 2^81 + 2^18: a partial FPREM
        F80(0x7FFE, 0x8000000000000000ULL), // 2^16383
        F80(0x0001, 0x8000000000000000ULL), // the smallest normal
        F80(0x3FFE, 0xC000000000000000ULL), // 0.75
        F80(0xBFFD, 0x8000000000000000ULL), // -0.25
        F80(0x4016, 0xC000000000000000ULL), // 6291456: exponents 2^22 apart
        F80(0x0000, 0x0000000000000001ULL), // the smallest denormal
    };
    const Instruction instructions[] = {
        {0xD9, 0xFD, UNDEF_BUT_C1, "FSCALE"},
        {0xD9, 0xF8, UNDEF_NONE, "FPREM"},
        {0xD9, 0xF5, UNDEF_NONE, "FPREM1"},
        {0xD9, 0xF4, UNDEF_BUT_C1, "FXTRACT"},
    };
    Mismatches mismatches;
    const uint8_t memory[MEMORY_SIZE] = {};
    for (const uint16_t control : ControlWords()) {
        for (const Instruction& insn : instructions) {
            for (const Fp80& a : values) {
                for (const Fp80& b : values) {
                    const Class80 ca {"a", a};
                    const Class80 cb {"b", b};
                    std::ostringstream names;
                    names << std::hex << a.sign_exponent << ":" << a.significand << ", "
                          << b.sign_exponent << ":" << b.significand;
                    std::string why;
                    const bool agree = Agree(TwoOperands(control, ca, cb), insn, memory, why);
                    mismatches.Check(agree, Describe(insn, control, "", "") + names.str() + why);
                }
            }
        }
    }
}

// FPREM and FPREM1 over operands they cannot reduce (infinite dividends, zero
// divisors, NaNs, unsupported encodings) next to ones they can, with every
// mix of condition codes left by the instruction before: which of C0-C3 the
// x87 keeps and which it clears.
TEST_F(FpuAgainstHost, RemainderOfOperandsItCannotReduce)
{
    const Class80 dividends[] = {
        {"+inf", F80(0x7FFF, 0x8000000000000000ULL)},
        {"-inf", F80(0xFFFF, 0x8000000000000000ULL)},
        {"7", F80(0x4001, 0xE000000000000000ULL)},
        {"-0", F80(0x8000, 0)},
        {"QNaN", F80(0x7FFF, 0xC000000000000123ULL)},
        {"SNaN", F80(0x7FFF, 0x8000000000000456ULL)},
        {"unnormal", F80(0x3FFF, 0x4000000000000000ULL)},
    };
    const Class80 divisors[] = {
        {"+0", F80(0x0000, 0)},
        {"-0", F80(0x8000, 0)},
        {"3", F80(0x4000, 0xC000000000000000ULL)},
        {"+inf", F80(0x7FFF, 0x8000000000000000ULL)},
        {"SNaN", F80(0x7FFF, 0x8000000000000456ULL)},
    };
    const Instruction instructions[] = {
        {0xD9, 0xF8, UNDEF_NONE, "FPREM"},
        {0xD9, 0xF5, UNDEF_NONE, "FPREM1"},
    };
    Mismatches mismatches;
    const uint8_t memory[MEMORY_SIZE] = {};
    for (const Instruction& insn : instructions) {
        for (uint16_t codes = 0; codes < 16; ++codes) {
            const uint16_t before = uint16_t(((codes & 7) << 8) | ((codes & 8) << 11));
            for (const Class80& a : dividends) {
                for (const Class80& b : divisors) {
                    Unit u = TwoOperands(0x037F, a, b);
                    u.status = uint16_t(u.status | before);
                    std::string why;
                    const bool agree = Agree(u, insn, memory, why);
                    std::ostringstream names;
                    names << " codes before " << std::hex << before;
                    mismatches.Check(
                        agree, Describe(insn, 0x037F, a.name, b.name) + names.str() + why);
                }
            }
        }
    }
}

// The environment and register images, 16- and 32-bit layouts, with every
// kind of register in the stack: the tag word comes from the registers'
// contents, the status word carries TOP, the pointer words are not compared.
// And loading them back: FLDENV and FRSTOR of images with odd tag words.
TEST_F(FpuAgainstHost, EnvironmentImages)
{
    const Instruction stores[] = {
        {0xD9, 0x36, UNDEF_ALL, "FNSTENV 32-bit"},
        {0xD9, 0x36, UNDEF_ALL, "FNSTENV 16-bit", true},
        {0xDD, 0x36, UNDEF_NONE, "FNSAVE 32-bit"},
        {0xDD, 0x36, UNDEF_NONE, "FNSAVE 16-bit", true},
        {0xD9, 0x3E, UNDEF_ALL, "FNSTCW"},
        {0xDD, 0x3E, UNDEF_ALL, "FNSTSW m16"},
    };
    Mismatches mismatches;
    uint8_t memory[MEMORY_SIZE];
    // The last control word unmasks every exception: FNSTENV masks them all
    // once it has stored the image. (With exceptions unmasked the status has
    // no flags set, so the host raises nothing.)
    for (const uint16_t control :
        {uint16_t(0x037F), uint16_t(0x0F7F), uint16_t(0x027F), uint16_t(0x0360)}) {
        const uint16_t flags = (control & 0x3F) == 0x3F ? FPU_SW_PE | FPU_SW_IE : 0;
        for (const Instruction& insn : stores) {
            for (uint32_t top = 0; top < 8; top += 3) {
                Unit u;
                u.control = control;
                u.status = uint16_t((top << 11) | FPU_SW_C3 | FPU_SW_C0 | flags);
                for (uint32_t i = 0; i < 8; ++i) {
                    const Class80& c
                        = REGISTER_CLASSES[(i * 5 + top) % std::size(REGISTER_CLASSES)];
                    u.regs[i] = c.value;
                    u.empty[i] = c.empty;
                }
                std::memset(memory, 0xCC, MEMORY_SIZE);
                std::string why;
                const bool agree = Agree(u, insn, memory, why);
                mismatches.Check(
                    agree, Describe(insn, control, "top", std::to_string(top).c_str()) + why);
            }
        }
    }
    // Loads: a 32-bit image in memory whose tag word disagrees with the
    // contents in every way (valid, zero, special, empty).
    const Instruction loads[] = {
        {0xD9, 0x26, UNDEF_NONE, "FLDENV 32-bit"},
        {0xDD, 0x26, UNDEF_NONE, "FRSTOR 32-bit"},
        {0xD9, 0x26, UNDEF_NONE, "FLDENV 16-bit", true},
        {0xDD, 0x26, UNDEF_NONE, "FRSTOR 16-bit", true},
    };
    for (const Instruction& insn : loads) {
        for (const uint16_t tag_word : {uint16_t(0x0000), uint16_t(0x5555), uint16_t(0xAAAA),
                 uint16_t(0x1B1B), uint16_t(0xE4E4), uint16_t(0xFFFF)}) {
            SaveImage image {};
            image.control = 0x0B7F;
            image.status = (3 << 11) | FPU_SW_C2 | FPU_SW_ZE;
            image.tags = tag_word;
            for (uint32_t k = 0; k < 8; ++k) {
                const Fp80 v = REGISTER_CLASSES[(k * 3) % 17].value;
                std::memcpy(image.regs[k], &v, 10);
            }
            std::memset(memory, 0xCC, MEMORY_SIZE);
            if (insn.code16) {
                // The 16-bit layout: three words, the pointers, the registers at +14.
                const uint16_t words[3]
                    = {uint16_t(image.control), uint16_t(image.status), uint16_t(image.tags)};
                std::memcpy(memory, words, sizeof(words));
                std::memcpy(memory + 14, image.regs, sizeof(image.regs));
            } else {
                std::memcpy(memory, &image, sizeof(image));
            }
            Unit u = OneOperand(0x037F, REGISTER_CLASSES[4]);
            std::string why;
            const bool agree = Agree(u, insn, memory, why);
            mismatches.Check(
                agree, Describe(insn, 0x037F, "tag word", std::to_string(tag_word).c_str()) + why);
        }
    }
}
