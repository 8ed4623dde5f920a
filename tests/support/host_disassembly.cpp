/*
 * Writes the machine code to a temporary file, has objdump list it, and parses the listing into
 * one record for each instruction. Each instruction line is cut at its tabs, its blanks are
 * collapsed, and only then is a RIP-relative target folded into the operand, so tests can compare
 * whole strings. The lines must be handled in order, because wrapped bytes are added to the record
 * before them.
 */
#include "support/host_disassembly.h"

#include <cstdio>
#include <sstream>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

// A run of blanks is only remembered, and one space is written when the next character arrives, so
// leading and trailing blanks vanish: "  mov    eax,1 " gives "mov eax,1".
std::string CollapseSpaces(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// "... [rip+0x10]... # 0x5555" becomes "... [rip 0x5555]...".
std::string FoldRipTarget(const std::string& text)
{
    const size_t open = text.find("[rip");
    const size_t close = text.find(']', open);
    const size_t comment = text.rfind(" # 0x");
    if (open == std::string::npos || close == std::string::npos || comment == std::string::npos
        || comment < close)
        return text;
    // The + 3 skips " # ", and the text between the bracket and the comment is kept: "mov
    // [rip+0x10],eax # 0x5555" gives "mov [rip 0x5555],eax".
    return text.substr(0, open) + "[rip " + text.substr(comment + 3) + "]"
        + text.substr(close + 1, comment - close - 1);
}

} // namespace

std::string HOST_Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::vector<HostInstruction> HOST_Disassemble(const uint8_t* bytes, size_t count, uint64_t address)
{
    std::vector<HostInstruction> instructions;
    TempFolder folder;
    const std::string path
        = folder.Write("code.bin", std::string(reinterpret_cast<const char*>(bytes), count));
    const CommandRun run = RunCommand("objdump -D -b binary -mi386:x86-64 -M intel --adjust-vma="
        + HOST_Hex(address) + " '" + path + "' 2>&1");
    if (run.status != 0)
        return instructions;
    // "    <address>:\t<bytes>\t<instruction>"; a line without the third field
    // continues the bytes of the one before.
    std::istringstream lines(run.out);
    std::string line;
    bool in_code = false;
    while (std::getline(lines, line)) {
        if (line.find("<.data>:") != std::string::npos) {
            in_code = true;
            continue;
        }
        const size_t colon = line.find(":\t");
        if (!in_code || colon == std::string::npos)
            continue;
        const size_t tab = line.find('\t', colon + 2);
        const std::string hex = line.substr(
            colon + 2, tab == std::string::npos ? std::string::npos : tab - colon - 2);
        uint32_t length = 0;
        // Each byte takes three columns, two digits and a space, and the padding after the last
        // byte is not counted: "48 89 c8" gives 3.
        for (size_t i = 0; i + 1 < hex.size(); i += 3)
            if (hex[i] != ' ')
                ++length;
        if (tab == std::string::npos) {
            if (!instructions.empty())
                instructions.back().length += length;
            continue;
        }
        HostInstruction instruction;
        instruction.address = std::stoull(line.substr(0, colon), nullptr, 16);
        instruction.length = length;
        instruction.text = FoldRipTarget(CollapseSpaces(line.substr(tab + 1)));
        instructions.push_back(instruction);
    }
    return instructions;
}

std::vector<std::string> HOST_Texts(const std::vector<HostInstruction>& instructions)
{
    std::vector<std::string> texts;
    for (const HostInstruction& instruction : instructions)
        texts.push_back(instruction.text);
    return texts;
}
