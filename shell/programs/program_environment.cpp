// A program's DOS environment: "NAME=value" strings, an empty string, then a
// word (the count of strings that follow, 1) and the program's full path
// (MS-DOS Programmer's Reference, "Environment block").
#include <cctype>
#include <cstring>
#include <vector>

#include "dos/mcb.h"
#include "machine/memory.h"
#include "shell/programs/program.h"

namespace {

constexpr size_t ENTRY_LIMIT = 1024;
constexpr uint32_t UNCHAINED_LIMIT = 0x8000; // a block without a valid MCB in front

struct EnvironmentView {
    LinearAddress start;
    uint32_t capacity;
};

EnvironmentView ViewOf(uint16_t segment)
{
    const GuestMcb mcb(uint16_t(segment - 1));
    const uint32_t capacity = mcb.IsChainType() ? uint32_t(mcb.Size()) * 16 : UNCHAINED_LIMIT;
    return {DOS_Linear(segment, 0), capacity};
}

std::string ReadEntry(LinearAddress at)
{
    char text[ENTRY_LIMIT + 1];
    MEM_ReadStringToHost(at, text, sizeof(text));
    return text;
}

// Calls visit(entry) for each string up to the empty one; stops when it
// answers false or the block ends.
template <typename Visit> LinearAddress WalkEntries(const EnvironmentView& view, Visit&& visit)
{
    LinearAddress at = view.start;
    while (at < view.start + view.capacity && MEM_ReadByte(at) != 0) {
        const std::string entry = ReadEntry(at);
        if (!visit(entry))
            break;
        at += LinearAddress(std::strlen(entry.c_str()) + 1);
        if (entry.size() == ENTRY_LIMIT) // no terminator within the limit: skip on to it
            while (at < view.start + view.capacity && MEM_ReadByte(at - 1) != 0)
                ++at;
    }
    return at;
}

bool NameMatches(const std::string& entry, const char* name, size_t length)
{
    if (entry.size() <= length || entry[length] != '=')
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(entry[i]))
            != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

} // namespace

bool Program::GetEnvironmentValue(const char* name, std::string& out) const
{
    out.clear();
    const size_t length = std::strlen(name);
    if (length == 0 || m_psp.Environment() == 0)
        return false;
    bool found = false;
    WalkEntries(ViewOf(m_psp.Environment()), [&](const std::string& entry) {
        const size_t equals = entry.find('=');
        if (equals == length && NameMatches(entry, name, length)) {
            out = entry;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

bool Program::GetEnvironmentEntry(uint32_t index, std::string& out) const
{
    if (m_psp.Environment() == 0)
        return false;
    uint32_t n = 0;
    bool found = false;
    WalkEntries(ViewOf(m_psp.Environment()), [&](const std::string& entry) {
        if (n++ == index) {
            out = entry;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

uint32_t Program::CountEnvironmentEntries() const
{
    if (m_psp.Environment() == 0)
        return 0;
    uint32_t count = 0;
    WalkEntries(ViewOf(m_psp.Environment()), [&](const std::string&) {
        ++count;
        return true;
    });
    return count;
}

bool Program::SetEnvironmentValue(const char* name, const char* value)
{
    if (m_psp.Environment() == 0)
        return false;
    const EnvironmentView view = ViewOf(m_psp.Environment());
    const size_t length = std::strlen(name);
    std::vector<uint8_t> block;
    const LinearAddress end = WalkEntries(view, [&](const std::string& entry) {
        if (entry.find('=') != std::string::npos && !NameMatches(entry, name, length))
            block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
        return true;
    });
    if (*value) {
        for (size_t i = 0; i < length; ++i)
            block.push_back(uint8_t(std::toupper(static_cast<unsigned char>(name[i]))));
        block.push_back('=');
        block.insert(block.end(), value, value + std::strlen(value) + 1);
    }
    block.push_back(0); // the end of the strings
    // What follows the strings: the string count and, when it is not 0, the
    // program's path. Programs find their own name there.
    const uint16_t count = end + 3 <= view.start + view.capacity ? MEM_ReadWord(end + 1) : 0;
    block.push_back(uint8_t(count & 0xFF));
    block.push_back(uint8_t(count >> 8));
    if (count != 0) {
        const std::string path = ReadEntry(end + 3);
        block.insert(block.end(), path.c_str(), path.c_str() + path.size() + 1);
    } else {
        block.push_back(0);
    }
    if (block.size() > view.capacity)
        return false;
    MEM_WriteFromHost(view.start, block.data(), block.size());
    return true;
}
