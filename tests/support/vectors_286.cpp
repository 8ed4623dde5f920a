// tests/support/vectors_286.cpp -- runs the real-80286 single-instruction
// vectors (SingleStepTests 80286, MIT licence; see README.md and LICENSE next
// to the data) on any interpreter core.
//
// One call runs every form; each form's vectors are a table run in a loop
// without per-vector test overhead. Registers, flags and the bytes the CPU
// wrote are compared. What is masked, and why:
//   - the flags the vector metadata marks undefined for the form;
//   - FLAGS bits 12-15: a 286 in real mode keeps them 0, a 386 holds IOPL and
//   NT
//     there (README, "Where a 386/486-class core legitimately differs");
//   - OF after shifts and rotates by a count other than 1: undefined on the 386
//     (Intel SDM vol. 2, SAL/SAR/SHL/SHR, RCL/RCR/ROL/ROR); the 286 metadata
//     does not mask it for C0;
//   - AF after the logical instructions is undefined (Intel SDM vol. 2,
//   AND/OR/XOR/TEST).
// Vectors skipped, by reason:
//   - vector 13 entered: the 286 faults on a word at offset FFFFh or on an
//     instruction longer than 10 bytes; a 386-class core in real mode does not
//     check segment limits here and allows 15 bytes;
//   - 8C/8E with reg field 4-7: the 286 has four segment registers; on the 386
//     4 and 5 are FS and GS and 6, 7 raise #UD;
//   - a prefix before LOCK, or LOCK before a faulting instruction: the cores
//     execute F0 as an instruction of its own, as designed;
//   - 8F, C6, C7 with reg field 1-7: the cores ignore the reg field there;
//   - port 92h: this machine's A20 gate (the capturing board read FFh).
// Forms skipped, by reason: D8 (the vectors come from a 286 with no
// coprocessor, where an escape only decodes its operand; this machine has an
// FPU).
#include "support/vectors_286.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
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

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path VectorFolder()
{
    return fs::path(QUARVO_SHARED_DIR) / "cpu-vectors" / "286-real";
}

std::string ReadGzip(const fs::path& path)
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

const json& Metadata()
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
uint32_t FormFlagMask(const std::string& form)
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

// One vector, as the files hold it. A general JSON parser spends most of this
// program's time under the sanitizers on 40 MB of vectors, so the files are
// read by a reader for exactly their schema (README, "JSON layout").
enum RegisterIndex {
    R_AX,
    R_BX,
    R_CX,
    R_DX,
    R_CS,
    R_SS,
    R_DS,
    R_ES,
    R_SP,
    R_BP,
    R_SI,
    R_DI,
    R_IP,
    R_FLAGS,
    R_COUNT
};
constexpr const char* REGISTER_NAMES[R_COUNT]
    = {"ax", "bx", "cx", "dx", "cs", "ss", "ds", "es", "sp", "bp", "si", "di", "ip", "flags"};

struct MachineImage {
    uint32_t regs[R_COUNT] = {};
    bool present[R_COUNT] = {};
    std::vector<std::pair<uint32_t, uint8_t>> ram;
};

struct Vector {
    std::string name, hash;
    std::vector<uint8_t> bytes;
    MachineImage initial, final_state;
    int exception = -1;
};

class VectorReader {
public:
    explicit VectorReader(const std::string& text)
        : m_text(text)
    {
    }

    // The array of vectors; false on text that does not follow the schema.
    bool ReadAll(std::vector<Vector>& out)
    {
        if (!Expect('['))
            return false;
        if (Peek() == ']')
            return true;
        do {
            out.emplace_back();
            if (!ReadVector(out.back()))
                return false;
        } while (Accept(','));
        return Expect(']');
    }

private:
    char Peek()
    {
        while (m_pos < m_text.size() && std::isspace(uint8_t(m_text[m_pos])))
            ++m_pos;
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }
    bool Accept(char c)
    {
        if (Peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    bool Expect(char c) { return Accept(c) || Fail(); }
    bool Fail()
    {
        m_pos = m_text.size();
        return false;
    }
    bool ReadString(std::string& out)
    {
        out.clear();
        if (!Expect('"'))
            return false;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            if (m_text[m_pos] == '\\')
                ++m_pos; // an escaped character is taken as it is
            if (m_pos < m_text.size())
                out += m_text[m_pos++];
        }
        return Expect('"');
    }
    bool ReadNumber(uint32_t& out)
    {
        Peek();
        size_t start = m_pos;
        out = 0;
        while (m_pos < m_text.size() && std::isdigit(uint8_t(m_text[m_pos])))
            out = out * 10 + uint32_t(m_text[m_pos++] - '0');
        return m_pos > start || Fail();
    }
    // Skips one value of any kind (fields the core does not use).
    bool SkipValue()
    {
        const char c = Peek();
        if (c == '"') {
            std::string ignored;
            return ReadString(ignored);
        }
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            ++m_pos;
            if (Accept(close))
                return true;
            do {
                if (c == '{') {
                    std::string key;
                    if (!ReadString(key) || !Expect(':'))
                        return false;
                }
                if (!SkipValue())
                    return false;
            } while (Accept(','));
            return Expect(close);
        }
        while (m_pos < m_text.size() && std::strchr(",]}", m_text[m_pos]) == nullptr)
            ++m_pos;
        return true;
    }
    template <typename Fn> bool ReadObject(Fn&& field)
    {
        if (!Expect('{'))
            return false;
        if (Accept('}'))
            return true;
        std::string key;
        do {
            if (!ReadString(key) || !Expect(':') || !field(key))
                return false;
        } while (Accept(','));
        return Expect('}');
    }
    template <typename Fn> bool ReadArray(Fn&& element)
    {
        if (!Expect('['))
            return false;
        if (Accept(']'))
            return true;
        do {
            if (!element())
                return false;
        } while (Accept(','));
        return Expect(']');
    }
    bool ReadImage(MachineImage& image)
    {
        return ReadObject([&](const std::string& key) {
            if (key == "regs")
                return ReadObject([&](const std::string& name) {
                    for (int r = 0; r < R_COUNT; ++r)
                        if (name == REGISTER_NAMES[r]) {
                            image.present[r] = true;
                            return ReadNumber(image.regs[r]);
                        }
                    return SkipValue();
                });
            if (key == "ram")
                return ReadArray([&] {
                    uint32_t address = 0, value = 0;
                    const bool ok = Expect('[') && ReadNumber(address) && Expect(',')
                        && ReadNumber(value) && Expect(']');
                    image.ram.emplace_back(address, uint8_t(value));
                    return ok;
                });
            return SkipValue();
        });
    }
    bool ReadVector(Vector& v)
    {
        return ReadObject([&](const std::string& key) {
            if (key == "name")
                return ReadString(v.name);
            if (key == "hash")
                return ReadString(v.hash);
            if (key == "bytes")
                return ReadArray([&] {
                    uint32_t b = 0;
                    const bool ok = ReadNumber(b);
                    v.bytes.push_back(uint8_t(b));
                    return ok;
                });
            if (key == "initial")
                return ReadImage(v.initial);
            if (key == "final")
                return ReadImage(v.final_state);
            if (key == "exception")
                return ReadObject([&](const std::string& field) {
                    if (field != "number")
                        return SkipValue();
                    uint32_t number = 0;
                    const bool ok = ReadNumber(number);
                    v.exception = int(number);
                    return ok;
                });
            return SkipValue();
        });
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

uint16_t CurrentRegister(int r)
{
    switch (r) {
    case R_AX:
        return reg_ax;
    case R_BX:
        return reg_bx;
    case R_CX:
        return reg_cx;
    case R_DX:
        return reg_dx;
    case R_SP:
        return reg_sp;
    case R_BP:
        return reg_bp;
    case R_SI:
        return reg_si;
    case R_DI:
        return reg_di;
    case R_CS:
        return segment_values[SEG_CS];
    case R_SS:
        return segment_values[SEG_SS];
    case R_DS:
        return segment_values[SEG_DS];
    case R_ES:
        return segment_values[SEG_ES];
    case R_IP:
        return reg_ip;
    default:
        return uint16_t(core_harness::Flags());
    }
}

void LoadState(const MachineImage& image)
{
    core_harness::ResetCpu();
    reg_ax = uint16_t(image.regs[R_AX]);
    reg_bx = uint16_t(image.regs[R_BX]);
    reg_cx = uint16_t(image.regs[R_CX]);
    reg_dx = uint16_t(image.regs[R_DX]);
    reg_sp = uint16_t(image.regs[R_SP]);
    reg_bp = uint16_t(image.regs[R_BP]);
    reg_si = uint16_t(image.regs[R_SI]);
    reg_di = uint16_t(image.regs[R_DI]);
    core_harness::SetRealSegment(SEG_CS, uint16_t(image.regs[R_CS]));
    core_harness::SetRealSegment(SEG_SS, uint16_t(image.regs[R_SS]));
    core_harness::SetRealSegment(SEG_DS, uint16_t(image.regs[R_DS]));
    core_harness::SetRealSegment(SEG_ES, uint16_t(image.regs[R_ES]));
    reg_eip = uint16_t(image.regs[R_IP]);
    // Real mode cannot hold IOPL and NT on a 286: the vectors' start values there
    // are random (README, "Using the tests in a harness").
    core_harness::SetFlags(image.regs[R_FLAGS] & 0x0FFF);
}

bool IsShiftForm(const std::string& op)
{
    return op == "C0" || op == "C1" || op == "D0" || op == "D1" || op == "D2" || op == "D3";
}

bool IsLogicForm(const std::string& form)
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

// Shift count of a C0/C1/D0-D3 vector: the immediate (before the final HLT), 1
// or CL.
uint32_t ShiftCountOf(const std::string& op, const Vector& v)
{
    if (op == "D0" || op == "D1")
        return 1;
    if (op == "D2" || op == "D3")
        return v.initial.regs[R_CX] & 0xFF;
    return v.bytes[v.bytes.size() - 2];
}

struct FormResult {
    int passed = 0;
    int skipped = 0;
    int failed = 0;
    std::string first_failure;
};

// Runs one vector; returns false with a description when it does not match.
bool RunVector(CoreRunFunction core, const Vector& v, uint32_t flag_mask, std::string& why)
{
    LoadState(v.initial);
    for (const auto& [address, value] : v.initial.ram)
        MEM_WriteByte(address, value);

    const core_harness::RunResult run = core_harness::RunUntilHalt(core, 1000);

    bool ok = true;
    char line[200];
    if (!run.halted) {
        why += "did not reach HLT; ";
        ok = false;
    }
    for (int r = 0; r < R_COUNT; ++r) {
        uint32_t expected = v.final_state.present[r] ? v.final_state.regs[r] : v.initial.regs[r];
        uint32_t actual = CurrentRegister(r);
        if (r == R_FLAGS) {
            expected &= flag_mask;
            actual &= flag_mask;
        }
        if (expected != actual) {
            std::snprintf(
                line, sizeof(line), "%s %04X expected %04X; ", REGISTER_NAMES[r], actual, expected);
            why += line;
            ok = false;
        }
    }
    // The FLAGS image pushed on interrupt entry is masked like FLAGS. The
    // metadata's flag_address is one low when SP was odd, so the bytes are
    // located from the initial SS:SP instead.
    uint32_t flag_low = ~0u, flag_high = ~0u;
    if (v.exception >= 0) {
        const uint32_t ss_base = v.initial.regs[R_SS] << 4;
        const uint32_t sp = v.initial.regs[R_SP];
        flag_low = ss_base + ((sp - 2) & 0xFFFF);
        flag_high = ss_base + ((sp - 1) & 0xFFFF);
    }
    for (const auto& [address, value] : v.final_state.ram) {
        uint32_t expected = value;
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
    for (const auto& [address, value] : v.initial.ram)
        MEM_WriteByte(address, 0);
    for (const auto& [address, value] : v.final_state.ram)
        MEM_WriteByte(address, 0);
    return ok;
}

// Index of the opcode byte after the prefixes, and whether F0 was among them.
size_t OpcodePosition(const std::vector<uint8_t>& bytes, bool& lock_seen, bool& prefix_before_lock)
{
    lock_seen = prefix_before_lock = false;
    size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (b == 0xF0) {
            prefix_before_lock = prefix_before_lock || i > 0;
            lock_seen = true;
        } else if (!(b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF2 || b == 0xF3)) {
            break;
        }
    }
    return i;
}

bool TouchesPort92(const std::string& op, const Vector& v)
{
    if (op == "E4" || op == "E5" || op == "E6" || op == "E7")
        return v.bytes[v.bytes.size() - 2] == 0x92;
    if (op == "EC" || op == "ED" || op == "EE" || op == "EF" || op == "6C" || op == "6D"
        || op == "6E" || op == "6F")
        return (v.initial.regs[R_DX] & 0xFFFE) == 0x92 || v.initial.regs[R_DX] == 0x91;
    return false;
}

const char* SkipReason(const std::string& op, const Vector& v)
{
    if (v.exception == 13)
        return "286 segment-limit or instruction-length fault";
    bool lock_seen, prefix_before_lock;
    const size_t at = OpcodePosition(v.bytes, lock_seen, prefix_before_lock);
    // This core executes F0 as an instruction of its own: prefixes written before
    // it are dropped, and a fault of the next instruction returns after the F0.
    if (prefix_before_lock || (lock_seen && v.exception >= 0))
        return "LOCK is an instruction of its own here";
    if ((op == "8F" || op == "C6" || op == "C7") && at + 1 < v.bytes.size()
        && ((v.bytes[at + 1] >> 3) & 7) != 0)
        return "the reg field of 8F, C6 and C7 is ignored here (the 286 raises "
               "#UD)";
    if (TouchesPort92(op, v))
        return "port 92h is this machine's A20 gate";
    if ((op == "8C" || op == "8E") && at + 1 < v.bytes.size() && ((v.bytes[at + 1] >> 3) & 7) >= 4)
        return "286 has four segment registers";
    return nullptr;
}

FormResult RunForm(CoreRunFunction core, const std::string& form)
{
    FormResult result;
    const std::string text = ReadGzip(VectorFolder() / (form + ".json.gz"));
    std::vector<Vector> vectors;
    if (!VectorReader(text).ReadAll(vectors) || vectors.empty()) {
        result.failed = 1;
        result.first_failure = "cannot read " + form + ".json.gz";
        return result;
    }
    const std::string op = form.substr(0, 2);
    const uint32_t base_mask = FormFlagMask(form) & 0x0FFF;
    for (const Vector& v : vectors) {
        if (SkipReason(op, v)) {
            ++result.skipped;
            continue;
        }
        uint32_t mask = base_mask;
        if (IsLogicForm(form))
            mask &= ~FLAGBIT_AF;
        if (IsShiftForm(op) && (ShiftCountOf(op, v) & 0x1F) != 1)
            mask &= ~FLAGBIT_OF;
        std::string why;
        if (RunVector(core, v, mask, why)) {
            ++result.passed;
        } else {
            ++result.failed;
            if (result.first_failure.empty())
                result.first_failure = v.name + " (" + v.hash.substr(0, 8) + "): " + why;
        }
    }
    return result;
}

std::vector<std::string> AllForms()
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
std::string GroupOf(const std::string& form)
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

} // namespace

namespace vectors_286 {

void ExpectCoreMatchesRealProcessor(CoreRunFunction core)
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
