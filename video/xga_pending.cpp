// Stand-ins for the S3 graphics engine, which is not built yet; weak, so the
// engine's module replaces them. Its register window reads 0 and ignores writes.
#include "video/xga.h"

__attribute__((weak)) void XGA_Setup() { }

__attribute__((weak)) uint32_t XGA_HandleRead(uint32_t /*offset*/, uint32_t /*width*/)
{
    return 0;
}

__attribute__((weak)) void XGA_HandleWrite(
    uint32_t /*offset*/, uint32_t /*value*/, uint32_t /*width*/)
{
}
