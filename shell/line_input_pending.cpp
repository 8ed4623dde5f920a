// Stand-in for the shell's line editor until it is built: the bytes of
// standard input up to CR (an LF is dropped), each echoed as it comes,
// without editing. When standard input has nothing more to give, the shell
// ends as if EXIT had been typed, so that a shell reading a file does not wait
// for ever. Weak: the real definition replaces it.
#include "dos/dos_files.h"
#include "shell/shell.h"

__attribute__((weak)) void DOS_Shell::ReadInputLine(char* line)
{
    uint32_t length = 0;
    for (;;) {
        uint8_t c = 0;
        uint16_t count = 1;
        if (!DOS_ReadHandle(input_handle, &c, count) || count == 0) {
            if (length == 0)
                exit = true;
            break;
        }
        if (c == '\r')
            break;
        if (c == '\n')
            continue;
        if (length < SHELL_LINE_SIZE - 1) {
            line[length++] = char(c);
            const char echoed[] = {char(c), '\0'};
            PrintRaw(echoed);
        }
    }
    line[length] = '\0';
}
