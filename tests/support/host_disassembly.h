// tests/support/host_disassembly.h -- x86-64 host code as objdump (GNU
// binutils) reads it, for byte-exact tests of generated code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostInstruction {
    uint64_t address = 0;
    uint32_t length = 0; // bytes
    // Intel syntax, single spaces; a RIP-relative operand is written with the
    // address it reaches: "[rip 0x...]" (objdump's comment folded in).
    std::string text;
};

// `count` bytes that run at `address`, disassembled with
// objdump -D -b binary -mi386:x86-64 -M intel. Empty when objdump fails.
std::vector<HostInstruction> HOST_Disassemble(const uint8_t* bytes, size_t count, uint64_t address);

// The texts alone.
std::vector<std::string> HOST_Texts(const std::vector<HostInstruction>& instructions);

// "0x" and lower-case hex digits, as objdump writes numbers.
std::string HOST_Hex(uint64_t value);
