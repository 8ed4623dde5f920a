// Stand-ins for what the front end reads from modules that are not built yet:
// the running program's name (DOS) and the 8 x 14 font (video ROM). Weak, so
// the real definitions replace them; each is then deleted here.
#include <cstdint>

__attribute__((weak)) const char* dos_running_program_name = "QUARVO";

// Blank glyphs until the video ROM's font exists.
extern const uint8_t vga_font_8x14[256 * 14] __attribute__((weak)) = {};
