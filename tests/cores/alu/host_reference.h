// tests/cores/alu/host_reference.h -- the host CPU as the reference for integer
// results and flags: each function runs the same x86 instruction natively
// (g++ inline asm) with the given operands and incoming flags and returns the
// value and the flags the processor produced.
//
// The decimal-adjust instructions do not exist in 64-bit mode, so HostDecimal
// runs them in a 32-bit compatibility-mode code segment (Linux's flat user
// selector 23h) reached by a far return from a trampoline in low memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace host {

template <typename T> struct Out {
    T value;
    uint32_t flags;
};

// Incoming flags: the six arithmetic flags of `flags` plus the reserved bit 1.
constexpr uint64_t FlagsIn(uint32_t flags)
{
    return (flags & 0x8D5u) | 0x2u;
}

// The red zone below RSP may hold the compiler's data: step over it before the
// PUSHF/POPF pair.
#define HOST_ENTER "sub $128, %%rsp\n\tpush %[fi]\n\tpopfq\n\t"
#define HOST_LEAVE "\n\tpushfq\n\tpop %[fo]\n\tadd $128, %%rsp"

// dest = dest OP src. Also the bit tests with a register index (the value after
// BTS/BTR/BTC; BT keeps it) and the two-operand IMUL of 16 and 32 bits (the low
// half).
#define HOST_BINARY(NAME, MNEMONIC)                                                                \
    template <typename T> inline Out<T> NAME(T a, T b, uint32_t flags)                             \
    {                                                                                              \
        uint64_t out;                                                                              \
        asm volatile(HOST_ENTER MNEMONIC " %[b], %[a]" HOST_LEAVE                                  \
                     : [a] "+q"(a), [fo] "=&r"(out)                                                \
                     : [b] "q"(b), [fi] "r"(FlagsIn(flags))                                        \
                     : "cc", "memory");                                                            \
        return {a, static_cast<uint32_t>(out)};                                                    \
    }
HOST_BINARY(Add, "add")
HOST_BINARY(Or, "or")
HOST_BINARY(Adc, "adc")
HOST_BINARY(Sbb, "sbb")
HOST_BINARY(And, "and")
HOST_BINARY(Sub, "sub")
HOST_BINARY(Xor, "xor")
HOST_BINARY(Cmp, "cmp")
HOST_BINARY(Test, "test")
HOST_BINARY(Bsf, "bsf")
HOST_BINARY(Bsr, "bsr")
HOST_BINARY(Bt, "bt")
HOST_BINARY(Bts, "bts")
HOST_BINARY(Btr, "btr")
HOST_BINARY(Btc, "btc")
HOST_BINARY(ImulTruncated, "imul")
#undef HOST_BINARY

// dest = OP dest.
#define HOST_UNARY(NAME, MNEMONIC)                                                                 \
    template <typename T> inline Out<T> NAME(T a, uint32_t flags)                                  \
    {                                                                                              \
        uint64_t out;                                                                              \
        asm volatile(HOST_ENTER MNEMONIC " %[a]" HOST_LEAVE                                        \
                     : [a] "+q"(a), [fo] "=&r"(out)                                                \
                     : [fi] "r"(FlagsIn(flags))                                                    \
                     : "cc", "memory");                                                            \
        return {a, static_cast<uint32_t>(out)};                                                    \
    }
HOST_UNARY(Inc, "inc")
HOST_UNARY(Dec, "dec")
HOST_UNARY(Neg, "neg")
HOST_UNARY(Not, "not")
#undef HOST_UNARY

// dest = dest OP CL.
#define HOST_SHIFT(NAME, MNEMONIC)                                                                 \
    template <typename T> inline Out<T> NAME(T a, uint8_t count, uint32_t flags)                   \
    {                                                                                              \
        uint64_t out;                                                                              \
        asm volatile(HOST_ENTER MNEMONIC " %%cl, %[a]" HOST_LEAVE                                  \
                     : [a] "+q"(a), [fo] "=&r"(out)                                                \
                     : "c"(count), [fi] "r"(FlagsIn(flags))                                        \
                     : "cc", "memory");                                                            \
        return {a, static_cast<uint32_t>(out)};                                                    \
    }
HOST_SHIFT(Rol, "rol")
HOST_SHIFT(Ror, "ror")
HOST_SHIFT(Rcl, "rcl")
HOST_SHIFT(Rcr, "rcr")
HOST_SHIFT(Shl, "shl")
HOST_SHIFT(Shr, "shr")
HOST_SHIFT(Sar, "sar")
#undef HOST_SHIFT

// dest = dest:src shifted by CL.
#define HOST_DOUBLE_SHIFT(NAME, MNEMONIC)                                                          \
    template <typename T> inline Out<T> NAME(T a, T b, uint8_t count, uint32_t flags)              \
    {                                                                                              \
        uint64_t out;                                                                              \
        asm volatile(HOST_ENTER MNEMONIC " %%cl, %[b], %[a]" HOST_LEAVE                            \
                     : [a] "+r"(a), [fo] "=&r"(out)                                                \
                     : [b] "r"(b), "c"(count), [fi] "r"(FlagsIn(flags))                            \
                     : "cc", "memory");                                                            \
        return {a, static_cast<uint32_t>(out)};                                                    \
    }
HOST_DOUBLE_SHIFT(Shld, "shld")
HOST_DOUBLE_SHIFT(Shrd, "shrd")
#undef HOST_DOUBLE_SHIFT

// XADD: a = a + b, b = old a.
template <typename T> inline Out<T> Xadd(T a, T& b, uint32_t flags)
{
    uint64_t out;
    asm volatile(HOST_ENTER "xadd %[b], %[a]" HOST_LEAVE
                 : [a] "+q"(a), [b] "+q"(b), [fo] "=&r"(out)
                 : [fi] "r"(FlagsIn(flags))
                 : "cc", "memory");
    return {a, static_cast<uint32_t>(out)};
}

// CMPXCHG dest, src with the accumulator in `acc`; returns the new destination.
template <typename T> inline Out<T> Cmpxchg(T& acc, T dest, T src, uint32_t flags)
{
    uint64_t out;
    asm volatile(HOST_ENTER "cmpxchg %[s], %[d]" HOST_LEAVE
                 : "+a"(acc), [d] "+q"(dest), [fo] "=&r"(out)
                 : [s] "q"(src), [fi] "r"(FlagsIn(flags))
                 : "cc", "memory");
    return {dest, static_cast<uint32_t>(out)};
}

// The accumulator pair of the one-operand multiply and divide forms: AX for
// bytes (in `low`), DX:AX and EDX:EAX for words and dwords.
template <typename T> struct Pair {
    uint32_t low;
    uint32_t high;
    uint32_t flags;
};

#define HOST_ACCUMULATOR(NAME, MNEMONIC)                                                           \
    template <typename T>                                                                          \
    inline Pair<T> NAME(uint32_t low, uint32_t high, T source, uint32_t flags)                     \
    {                                                                                              \
        uint64_t out;                                                                              \
        if constexpr (sizeof(T) == 1) {                                                            \
            auto ax = static_cast<uint16_t>(low);                                                  \
            asm volatile(HOST_ENTER MNEMONIC "b %[s]" HOST_LEAVE                                   \
                         : "+a"(ax), [fo] "=&r"(out)                                               \
                         : [s] "q"(source), [fi] "r"(FlagsIn(flags))                               \
                         : "cc", "memory");                                                        \
            return {ax, 0, static_cast<uint32_t>(out)};                                            \
        } else {                                                                                   \
            T a = static_cast<T>(low), d = static_cast<T>(high);                                   \
            asm volatile(HOST_ENTER MNEMONIC " %[s]" HOST_LEAVE                                    \
                         : "+a"(a), "+d"(d), [fo] "=&r"(out)                                       \
                         : [s] "r"(source), [fi] "r"(FlagsIn(flags))                               \
                         : "cc", "memory");                                                        \
            return {a, d, static_cast<uint32_t>(out)};                                             \
        }                                                                                          \
    }
HOST_ACCUMULATOR(Mul, "mul")
HOST_ACCUMULATOR(Imul, "imul")
HOST_ACCUMULATOR(Div, "div")
HOST_ACCUMULATOR(Idiv, "idiv")
#undef HOST_ACCUMULATOR

// SETcc for condition code `cc` (0-15) with the flags word `flags`.
inline bool Condition(uint32_t cc, uint32_t flags)
{
    uint8_t result = 0;
    uint64_t out;
#define HOST_SETCC(CODE, MNEMONIC)                                                                 \
    case CODE:                                                                                     \
        asm volatile(HOST_ENTER MNEMONIC " %[r]" HOST_LEAVE                                        \
                     : [r] "=q"(result), [fo] "=&r"(out)                                           \
                     : [fi] "r"(FlagsIn(flags))                                                    \
                     : "cc", "memory");                                                            \
        break;
    switch (cc & 0xF) {
        HOST_SETCC(0x0, "seto")
        HOST_SETCC(0x1, "setno")
        HOST_SETCC(0x2, "setb")
        HOST_SETCC(0x3, "setnb")
        HOST_SETCC(0x4, "setz")
        HOST_SETCC(0x5, "setnz")
        HOST_SETCC(0x6, "setbe")
        HOST_SETCC(0x7, "setnbe")
        HOST_SETCC(0x8, "sets")
        HOST_SETCC(0x9, "setns")
        HOST_SETCC(0xA, "setp")
        HOST_SETCC(0xB, "setnp")
        HOST_SETCC(0xC, "setl")
        HOST_SETCC(0xD, "setnl")
        HOST_SETCC(0xE, "setle")
        HOST_SETCC(0xF, "setnle")
    }
#undef HOST_SETCC
    (void)out;
    return result != 0;
}

#undef HOST_ENTER
#undef HOST_LEAVE

// Runs DAA, DAS, AAA, AAS, AAM ib or AAD ib natively in 32-bit compatibility
// mode. Construct once; Run() patches the instruction bytes into the 32-bit part.
class HostDecimal {
public:
    HostDecimal()
    {
        m_code = static_cast<uint8_t*>(mmap(
            nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
        m_data = static_cast<uint8_t*>(mmap(nullptr, kDataSize, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
        if (m_code == MAP_FAILED || m_data == MAP_FAILED) {
            m_code = m_data = nullptr;
            return;
        }
        Assemble();
        // A kernel without 32-bit support has no usable selector 23h: the far
        // return would fault. Try it once in a child process first.
        const pid_t child = fork();
        if (child == 0) {
            Run(0x27, 0, 0, 0);
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0) {
            munmap(m_code, 4096);
            munmap(m_data, kDataSize);
            m_code = m_data = nullptr;
        }
    }
    ~HostDecimal()
    {
        if (m_code)
            munmap(m_code, 4096);
        if (m_data)
            munmap(m_data, kDataSize);
    }
    HostDecimal(const HostDecimal&) = delete;
    HostDecimal& operator=(const HostDecimal&) = delete;

    bool Available() const { return m_code != nullptr; }

    // `opcode` 27, 2F, 37, 3F (one byte) or D4/D5 with `immediate`. Returns
    // EAX and the flags after the instruction.
    Out<uint32_t> Run(uint8_t opcode, uint8_t immediate, uint32_t eax, uint32_t flags)
    {
        const bool two_bytes = opcode == 0xD4 || opcode == 0xD5;
        mprotect(m_code, 4096, PROT_READ | PROT_WRITE);
        m_code[m_instruction] = opcode;
        m_code[m_instruction + 1] = two_bytes ? immediate : 0x90; // NOP pad
        mprotect(m_code, 4096, PROT_READ | PROT_EXEC);
        auto* block = reinterpret_cast<Block*>(m_data);
        block->in_eax = eax;
        block->in_flags = static_cast<uint32_t>(FlagsIn(flags));
        reinterpret_cast<void (*)()>(m_code)();
        return {block->out_eax, block->out_flags};
    }

private:
    struct Block {
        uint32_t in_eax, in_flags, out_eax, out_flags;
        uint64_t saved_rsp;
        uint32_t saved_ds, saved_es;
    };
    static constexpr size_t kDataSize = 65536;

    void Assemble()
    {
        const auto data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_data));
        const auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_code));
        std::vector<uint8_t> c;
        auto bytes = [&](std::initializer_list<int> list) {
            for (int b : list)
                c.push_back(static_cast<uint8_t>(b));
        };
        auto dword = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                c.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        const uint32_t in_eax = data + offsetof(Block, in_eax);
        const uint32_t in_flags = data + offsetof(Block, in_flags);
        const uint32_t out_eax = data + offsetof(Block, out_eax);
        const uint32_t out_flags = data + offsetof(Block, out_flags);
        const uint32_t saved_rsp = data + offsetof(Block, saved_rsp);
        const uint32_t saved_ds = data + offsetof(Block, saved_ds);
        const uint32_t saved_es = data + offsetof(Block, saved_es);

        // 64-bit entry: keep the callee-saved registers, RSP, DS and ES; move to
        // the low stack and far-return into the 32-bit selector.
        bytes({0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57});
        bytes({0x48, 0x89, 0x24, 0x25}); // mov [saved_rsp], rsp
        dword(saved_rsp);
        bytes({0x8C, 0xD8, 0x89, 0x04, 0x25}); // mov eax, ds; mov [saved_ds], eax
        dword(saved_ds);
        bytes({0x8C, 0xC0, 0x89, 0x04, 0x25}); // mov eax, es; mov [saved_es], eax
        dword(saved_es);
        bytes({0xBC}); // mov esp, top of the low stack
        dword(data + kDataSize - 16);
        bytes({0x6A, 0x23, 0x68}); // push 23h; push compat
        const size_t compat_fixup = c.size();
        dword(0);
        bytes({0x48, 0xCB}); // retfq

        // 32-bit part: flat data selectors from SS, load EAX and the flags, run
        // the instruction, store EAX and the flags, far-return to selector 33h.
        const uint32_t compat = code + static_cast<uint32_t>(c.size());
        std::memcpy(&c[compat_fixup], &compat, 4);
        bytes({0x8C, 0xD0, 0x8E, 0xD8, 0x8E, 0xC0}); // mov eax, ss; mov ds, eax; mov es, eax
        bytes({0xA1});                               // mov eax, [in_eax]
        dword(in_eax);
        bytes({0xFF, 0x35}); // push dword [in_flags]
        dword(in_flags);
        bytes({0x9D}); // popfd
        m_instruction = c.size();
        bytes({0x90, 0x90});
        bytes({0x9C, 0x8F, 0x05}); // pushfd; pop dword [out_flags]
        dword(out_flags);
        bytes({0xA3}); // mov [out_eax], eax
        dword(out_eax);
        bytes({0x6A, 0x33, 0x68}); // push 33h; push back
        const size_t back_fixup = c.size();
        dword(0);
        bytes({0xCB}); // retf

        // Back in 64-bit mode: restore RSP, DS, ES and the saved registers.
        const uint32_t back = code + static_cast<uint32_t>(c.size());
        std::memcpy(&c[back_fixup], &back, 4);
        bytes({0x48, 0x8B, 0x24, 0x25}); // mov rsp, [saved_rsp]
        dword(saved_rsp);
        bytes({0x8B, 0x04, 0x25}); // mov eax, [saved_ds]; mov ds, eax
        dword(saved_ds);
        bytes({0x8E, 0xD8});
        bytes({0x8B, 0x04, 0x25}); // mov eax, [saved_es]; mov es, eax
        dword(saved_es);
        bytes({0x8E, 0xC0});
        bytes({0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3});

        std::memcpy(m_code, c.data(), c.size());
        mprotect(m_code, 4096, PROT_READ | PROT_EXEC);
    }

    uint8_t* m_code = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_instruction = 0;
};

} // namespace host
