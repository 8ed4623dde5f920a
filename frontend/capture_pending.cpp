// Stand-ins for the capture files, which are not built yet. Weak, so the real
// capture module replaces each of them: nothing is captured and no capture is
// ever switched on.
#include "frontend/capture.h"

__attribute__((weak)) std::atomic<uint32_t> capture_active_flags {0};

__attribute__((weak)) void CAPTURE_WriteFrame(uint64_t /*width*/, uint64_t /*height*/,
    uint64_t /*bpp*/, uint64_t /*pitch*/, uint32_t /*flags*/, float /*fps*/,
    const uint8_t* /*pixels*/, const RenderPaletteEntry* /*palette*/)
{
}

__attribute__((weak)) void CAPTURE_WriteAudio(
    uint32_t /*rate*/, uint32_t /*count*/, const int16_t* /*frames*/)
{
}

__attribute__((weak)) void CAPTURE_WriteMidi(
    bool /*sysex*/, uint32_t /*length*/, const uint8_t* /*bytes*/)
{
}
