// LOADFIX.COM: takes a block of low conventional memory (64 KB unless told
// otherwise) and runs a program above it, for programs that fail when they
// are loaded too low; without a program the block stays taken until
// LOADFIX -D gives every such block back.
#include <cctype>
#include <cstdlib>
#include <string>

#include "config/messages.h"
#include "dos/dos_memory.h"
#include "dos/mcb.h"
#include "shell/programs/program.h"
#include "shell/shell.h"

namespace {

// LOADFIX's blocks name the BIOS data segment as their owner, so that no
// program's end frees them.
constexpr uint16_t LOADFIX_OWNER = 0x0040;
constexpr int32_t DEFAULT_KB = 64;
constexpr size_t NAME_LIMIT = 127;
constexpr size_t TAIL_LIMIT = 255;

class LOADFIX final : public Program {
public:
    void Run() override
    {
        std::string first;
        size_t program_argument = 1;
        int32_t kb = DEFAULT_KB;
        if (m_command_line->GetArgument(1, first) && first[0] == '-') {
            const char option = char(std::toupper(static_cast<unsigned char>(first[1])));
            if (option == 'D' || option == 'F') {
                DOS_FreeOwnerBlocks(LOADFIX_OWNER);
                PrintRaw(MESSAGES_Lookup("PROGRAM_LOADFIX_DEALLOCALL"));
                return;
            }
            kb = std::atoi(first.c_str() + 1);
            if (kb == 0)
                kb = DEFAULT_KB;
            program_argument = 2;
        }
        uint16_t segment = 0;
        uint16_t paragraphs = uint16_t(kb * 64);
        if (!DOS_AllocateBlock(segment, paragraphs)) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_LOADFIX_ERROR"));
            return;
        }
        GuestMcb(uint16_t(segment - 1)).SetOwner(LOADFIX_OWNER);
        Print(MESSAGES_Lookup("PROGRAM_LOADFIX_ALLOC"), kb);

        std::string name;
        if (!m_command_line->GetArgument(program_argument, name))
            return;
        if (name.size() > NAME_LIMIT)
            name.resize(NAME_LIMIT);
        std::string tail;
        std::string argument;
        for (size_t n = program_argument + 1; m_command_line->GetArgument(n, argument); ++n) {
            if (tail.size() + argument.size() + 1 > TAIL_LIMIT)
                break;
            tail += argument + " ";
        }
        DOS_Shell shell;
        shell.RunProgram(name.c_str(), tail.c_str());
        DOS_FreeBlock(segment);
        Print(MESSAGES_Lookup("PROGRAM_LOADFIX_DEALLOC"), kb);
    }
};

} // namespace

void PROGRAMS_NewLoadfix(Program** out)
{
    *out = new LOADFIX;
}
