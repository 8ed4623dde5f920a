// Runner of the real-80286 single-instruction vectors (SingleStepTests 80286, MIT
// licence; see README.md and LICENSE next to the data) over any interpreter core.
//
// One call checks every form; each form's vectors are a table run in a loop
// without per-vector test overhead. Registers, flags and the bytes the CPU wrote
// are compared. What is masked, and why:
//   - the flags the vector metadata marks undefined for the form;
//   - FLAGS bits 12-15: a 286 in real mode keeps them 0, a 386 holds IOPL and NT
//     there (README, "Where a 386/486-class core legitimately differs");
//   - OF after shifts and rotates by a count other than 1: undefined on the 386
//     (Intel SDM vol. 2, SAL/SAR/SHL/SHR, RCL/RCR/ROL/ROR); the 286 metadata does
//     not mask it for C0;
//   - AF after the logical instructions is undefined (Intel SDM vol. 2, AND/OR/XOR/TEST).
// Vectors skipped, by reason:
//   - vector 13 entered: the 286 faults on a word at offset FFFFh or on an
//     instruction longer than 10 bytes; a 386-class core in real mode does not
//     check segment limits here and allows 15 bytes;
//   - 8C/8E with reg field 4-7: the 286 has four segment registers; on the 386
//     4 and 5 are FS and GS and 6, 7 raise #UD.
//   - a prefix before LOCK, or LOCK before a faulting instruction: the cores
//     execute F0 as an instruction of its own, as designed;
//   - 8F, C6, C7 with reg field 1-7: the cores ignore the reg field there;
//   - port 92h: this machine's A20 gate (the capturing board read FFh);
// Forms skipped, by reason: D8 (the vectors come from a 286 with no coprocessor,
// where an escape only decodes its operand; this machine has an FPU).
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace vectors_286 {

namespace fs = std::filesystem;
using nlohmann::json;

inline fs::path VectorFolder()
{
    return fs::path(QUARVO_SHARED_DIR) / "cpu-vectors" / "286-real";
}

inline std::string ReadGzip(const fs::path& path)
{
    std::string text;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[1 << 16];
    int got;
    while ((got = gzread(file, buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(got));
    gzclose(file);
    return text;
}

inline const json& Metadata()
{
    static const json metadata = [] {
        std::FILE* file = std::fopen((VectorFolder() / "metadata.json").c_str(), "rb");
        std::string text;
        if (file) {
            char buffer[1 << 16];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
                text.append(buffer, got);
            std::fclose(file);
        }
        return json::parse(text, nullptr, false);
    }();
    return metadata;
}

// The flags compared for a form: the metadata's mask of defined flags.
inline uint32_t FormFlagMask(const std::string& form)
{
    const json& opcodes = Metadata()["opcodes"];
    const std::string opcode = form.substr(0, 2);
    if (!opcodes.contains(opcode))
        return 0xFFFF;
    const json* entry = &opcodes[opcode];
    if (form.size() > 3 && entry->contains("reg"))
        entry = &(*entry)["reg"][form.substr(3)];
    if (entry->contains("flags-mask"))
        return (*entry)["flags-mask"].get<uint32_t>();
    return 0xFFFF;
}

constexpr const char* REGISTER_NAMES[]
    = {"ax", "bx", "cx", "dx", "cs", "ss", "ds", "es", "sp", "bp", "si", "di", "ip", "flags"};

inline uint16_t CurrentRegister(const std::string& name)
{
    if (name == "ax")
        return reg_ax;
    if (name == "bx")
        return reg_bx;
    if (name == "cx")
        return reg_cx;
    if (name == "dx")
        return reg_dx;
    if (name == "sp")
        return reg_sp;
    if (name == "bp")
        return reg_bp;
    if (name == "si")
        return reg_si;
    if (name == "di")
        return reg_di;
    if (name == "cs")
        return segment_values[SEG_CS];
    if (name == "ss")
        return segment_values[SEG_SS];
    if (name == "ds")
        return segment_values[SEG_DS];
    if (name == "es")
        return segment_values[SEG_ES];
    if (name == "ip")
        return reg_ip;
    return uint16_t(core_harness::Flags());
}

inline void LoadState(const json& regs)
{
    core_harness::ResetCpu();
    reg_ax = regs["ax"].get<uint16_t>();
    reg_bx = regs["bx"].get<uint16_t>();
    reg_cx = regs["cx"].get<uint16_t>();
    reg_dx = regs["dx"].get<uint16_t>();
    reg_sp = regs["sp"].get<uint16_t>();
    reg_bp = regs["bp"].get<uint16_t>();
    reg_si = regs["si"].get<uint16_t>();
    reg_di = regs["di"].get<uint16_t>();
    core_harness::SetRealSegment(SEG_CS, regs["cs"].get<uint16_t>());
    core_harness::SetRealSegment(SEG_SS, regs["ss"].get<uint16_t>());
    core_harness::SetRealSegment(SEG_DS, regs["ds"].get<uint16_t>());
    core_harness::SetRealSegment(SEG_ES, regs["es"].get<uint16_t>());
    reg_eip = regs["ip"].get<uint16_t>();
    // Real mode cannot hold IOPL and NT on a 286: the vectors' start values there
    // are random (README, "Using the tests in a harness").
    core_harness::SetFlags(regs["flags"].get<uint32_t>() & 0x0FFF);
}

inline bool IsShiftForm(const std::string& form)
{
    const std::string op = form.substr(0, 2);
    return op == "C0" || op == "C1" || op == "D0" || op == "D1" || op == "D2" || op == "D3";
}

inline bool IsLogicForm(const std::string& form)
{
    static const char* const logic[]
        = {"08", "09", "0A", "0B", "0C", "0D", "20", "21", "22", "23", "24", "25", "30", "31", "32",
            "33", "34", "35", "84", "85", "A8", "A9", "80.1", "80.4", "80.6", "81.1", "81.4",
            "81.6", "82.1", "82.4", "82.6", "83.1", "83.4", "83.6", "F6.0", "F6.1", "F7.0", "F7.1"};
    for (const char* name : logic)
        if (form == name)
            return true;
    return false;
}

// Shift count of a C0/C1/D0-D3 vector: the immediate (after the ModRM operand),
// 1 or CL.
inline uint32_t ShiftCountOf(const std::string& form, const json& test)
{
    const std::string op = form.substr(0, 2);
    if (op == "D0" || op == "D1")
        return 1;
    if (op == "D2" || op == "D3")
        return test["initial"]["regs"]["cx"].get<uint32_t>() & 0xFF;
    const auto& bytes = test["bytes"];
    return bytes[bytes.size() - 2].get<uint32_t>(); // the byte before the final HLT
}

struct FormResult {
    int passed = 0;
    int skipped = 0;
    int failed = 0;
    std::string first_failure;
};

// Runs one vector; returns false with a description when it does not match.
inline bool RunVector(CoreRunFunction core, const std::string& form, const json& test,
    uint32_t flag_mask, std::string& why)
{
    const json& initial = test["initial"];
    const json& final_state = test["final"];
    LoadState(initial["regs"]);
    for (const auto& pair : initial["ram"])
        MEM_WriteByte(pair[0].get<uint32_t>(), pair[1].get<uint8_t>());

    const core_harness::RunResult run = core_harness::RunUntilHalt(core, 1000);

    bool ok = true;
    char line[200];
    if (!run.halted) {
        why += "did not reach HLT; ";
        ok = false;
    }
    for (const char* name : REGISTER_NAMES) {
        const json& source
            = final_state["regs"].contains(name) ? final_state["regs"] : initial["regs"];
        uint32_t expected = source[name].get<uint32_t>();
        uint32_t actual = CurrentRegister(name);
        if (std::string(name) == "flags") {
            expected &= flag_mask;
            actual &= flag_mask;
        }
        if (expected != actual) {
            std::snprintf(line, sizeof(line), "%s %04X expected %04X; ", name, actual, expected);
            why += line;
            ok = false;
        }
    }
    // The FLAGS image pushed on interrupt entry is masked like FLAGS. The
    // metadata's flag_address is one low when SP was odd, so the bytes are
    // located from the initial SS:SP instead.
    uint32_t flag_low = ~0u, flag_high = ~0u;
    if (test.contains("exception")) {
        const uint32_t ss_base = initial["regs"]["ss"].get<uint32_t>() << 4;
        const uint32_t sp = initial["regs"]["sp"].get<uint32_t>();
        flag_low = ss_base + ((sp - 2) & 0xFFFF);
        flag_high = ss_base + ((sp - 1) & 0xFFFF);
    }
    for (const auto& pair : final_state["ram"]) {
        const uint32_t address = pair[0].get<uint32_t>();
        uint32_t expected = pair[1].get<uint32_t>();
        uint32_t actual = MEM_ReadByte(address);
        if (address == flag_low) {
            expected &= flag_mask & 0xFF;
            actual &= flag_mask & 0xFF;
        } else if (address == flag_high) {
            expected &= (flag_mask >> 8) & 0xFF;
            actual &= (flag_mask >> 8) & 0xFF;
        }
        if (expected != actual) {
            std::snprintf(
                line, sizeof(line), "[%06X] %02X expected %02X; ", address, actual, expected);
            why += line;
            ok = false;
        }
    }
    // Leave RAM as it was for the next vector.
    for (const auto& pair : initial["ram"])
        MEM_WriteByte(pair[0].get<uint32_t>(), 0);
    for (const auto& pair : final_state["ram"])
        MEM_WriteByte(pair[0].get<uint32_t>(), 0);
    return ok;
}

// Index of the opcode byte after the prefixes, and whether F0 was among them.
inline size_t OpcodePosition(const json& bytes, bool& lock_seen, bool& prefix_before_lock)
{
    lock_seen = prefix_before_lock = false;
    size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const uint32_t b = bytes[i].get<uint32_t>();
        if (b == 0xF0) {
            prefix_before_lock = prefix_before_lock || i > 0;
            lock_seen = true;
        } else if (!(b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF2 || b == 0xF3)) {
            break;
        }
    }
    return i;
}

inline bool TouchesPort92(const std::string& op, const json& test)
{
    const auto& bytes = test["bytes"];
    if (op == "E4" || op == "E5" || op == "E6" || op == "E7")
        return bytes[bytes.size() - 2].get<uint32_t>() == 0x92;
    if (op == "EC" || op == "ED" || op == "EE" || op == "EF" || op == "6C" || op == "6D"
        || op == "6E" || op == "6F")
        return (test["initial"]["regs"]["dx"].get<uint32_t>() & 0xFFFE) == 0x92
            || test["initial"]["regs"]["dx"].get<uint32_t>() == 0x91;
    return false;
}

inline const char* SkipReason(const std::string& form, const json& test)
{
    if (test.contains("exception") && test["exception"]["number"].get<int>() == 13)
        return "286 segment-limit or instruction-length fault";
    const std::string op = form.substr(0, 2);
    bool lock_seen, prefix_before_lock;
    const size_t at = OpcodePosition(test["bytes"], lock_seen, prefix_before_lock);
    // This core executes F0 as an instruction of its own: prefixes written before
    // it are dropped, and a fault of the next instruction returns after the F0.
    if (prefix_before_lock || (lock_seen && test.contains("exception")))
        return "LOCK is an instruction of its own here";
    if ((op == "8F" || op == "C6" || op == "C7") && at + 1 < test["bytes"].size()
        && ((test["bytes"][at + 1].get<uint32_t>() >> 3) & 7) != 0)
        return "the reg field of 8F, C6 and C7 is ignored here (the 286 raises #UD)";
    if (TouchesPort92(op, test))
        return "port 92h is this machine's A20 gate";
    if (op == "8C" || op == "8E") {
        const auto& bytes = test["bytes"];
        for (size_t i = 0; i + 1 < bytes.size(); ++i) {
            const uint32_t b = bytes[i].get<uint32_t>();
            if (b == 0x8C || b == 0x8E)
                return ((bytes[i + 1].get<uint32_t>() >> 3) & 7) >= 4
                    ? "286 has four segment registers"
                    : nullptr;
        }
    }
    return nullptr;
}

inline FormResult RunForm(CoreRunFunction core, const std::string& form)
{
    FormResult result;
    const std::string text = ReadGzip(VectorFolder() / (form + ".json.gz"));
    const json tests = json::parse(text, nullptr, false);
    if (!tests.is_array()) {
        result.failed = 1;
        result.first_failure = "cannot read " + form + ".json.gz";
        return result;
    }
    const uint32_t base_mask = FormFlagMask(form) & 0x0FFF;
    for (const json& test : tests) {
        if (SkipReason(form, test)) {
            ++result.skipped;
            continue;
        }
        uint32_t mask = base_mask;
        if (IsLogicForm(form))
            mask &= ~FLAGBIT_AF;
        if (IsShiftForm(form) && (ShiftCountOf(form, test) & 0x1F) != 1)
            mask &= ~FLAGBIT_OF;
        std::string why;
        if (RunVector(core, form, test, mask, why)) {
            ++result.passed;
        } else {
            ++result.failed;
            if (result.first_failure.empty())
                result.first_failure = test["name"].get<std::string>() + " ("
                    + test["hash"].get<std::string>().substr(0, 8) + "): " + why;
        }
    }
    return result;
}

inline std::vector<std::string> AllForms()
{
    std::vector<std::string> forms;
    for (const auto& entry : fs::directory_iterator(VectorFolder())) {
        const std::string name = entry.path().filename().string();
        const auto end = name.find(".json.gz");
        if (end != std::string::npos)
            forms.push_back(name.substr(0, end));
    }
    std::sort(forms.begin(), forms.end());
    return forms;
}

// Form groups, for the report and so a failure names its area.
inline std::string GroupOf(const std::string& form)
{
    const unsigned op = std::stoul(form.substr(0, 2), nullptr, 16);
    if (op < 0x40 && (op & 7) < 6)
        return "alu";
    if (op == 0x27 || op == 0x2F || op == 0x37 || op == 0x3F || op == 0xD4 || op == 0xD5)
        return "decimal";
    if (op < 0x40)
        return "stack"; // segment pushes and pops
    if (op < 0x50)
        return "alu"; // INC, DEC register
    if (op < 0x62 || op == 0x68 || op == 0x6A || op == 0x8F || op == 0xC8 || op == 0xC9
        || op == 0x9C || op == 0x9D)
        return "stack";
    if (op == 0x62)
        return "system";
    if (op == 0x69 || op == 0x6B)
        return "muldiv";
    if ((op >= 0x6C && op <= 0x6F) || (op >= 0xA4 && op <= 0xAF && op != 0xA8 && op != 0xA9))
        return "string";
    if (op >= 0x70 && op <= 0x7F)
        return "jcc";
    if ((op >= 0x80 && op <= 0x85) || op == 0xA8 || op == 0xA9)
        return "alu";
    if ((op >= 0x86 && op <= 0x8E) || (op >= 0x90 && op <= 0x99) || (op >= 0xA0 && op <= 0xA3)
        || (op >= 0xB0 && op <= 0xBF) || op == 0xC6 || op == 0xC7 || op == 0xD6 || op == 0xD7
        || op == 0xC4 || op == 0xC5)
        return "move";
    if (op == 0x9E || op == 0x9F || op == 0xF5 || (op >= 0xF8 && op <= 0xFD))
        return "flags";
    if (op == 0xC0 || op == 0xC1 || (op >= 0xD0 && op <= 0xD3))
        return "shift";
    if (op == 0xF6 || op == 0xF7) {
        const int reg = form[3] - '0';
        return reg < 4 ? "alu" : "muldiv";
    }
    if (op == 0xFE || (op == 0xFF && form[3] <= '1'))
        return "alu";
    if ((op >= 0xE4 && op <= 0xE7) || op >= 0xEC)
        return op >= 0xF0 ? "control" : "port";
    if (op == 0xD8 || op == 0x9B || op == 0xF4)
        return "system";
    return "control"; // jumps, calls, returns, loops, INT, IRET
}

// Runs every form on `core` and expects no mismatch; prints the totals per group.
inline void ExpectCoreMatchesRealProcessor(CoreRunFunction core)
{
    if (!fs::exists(VectorFolder() / "metadata.json"))
        GTEST_SKIP() << "286 vectors not found under " << VectorFolder()
                     << " (set up the shared folder to run them)";
    ASSERT_TRUE(Metadata().is_object()) << "metadata.json does not parse";

    struct GroupTotals {
        int passed = 0, skipped = 0, failed = 0;
    };
    std::map<std::string, GroupTotals> groups;
    for (const std::string& form : AllForms()) {
        if (form == "D8")
            continue; // no coprocessor on the capturing 286
        SCOPED_TRACE("form " + form);
        const FormResult result = RunForm(core, form);
        GroupTotals& totals = groups[GroupOf(form)];
        totals.passed += result.passed;
        totals.skipped += result.skipped;
        totals.failed += result.failed;
        EXPECT_EQ(result.failed, 0)
            << form << ": " << result.failed << " failed; first: " << result.first_failure;
    }
    for (const auto& [group, totals] : groups)
        std::printf("286 vectors %-8s passed %6d, skipped %4d, failed %4d\n", group.c_str(),
            totals.passed, totals.skipped, totals.failed);
}

} // namespace vectors_286
