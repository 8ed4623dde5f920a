// The Sound Blaster is not built yet, so no card answers for its resources.
// Weak: the card's real function replaces this one, and this file is then
// deleted.
#include <cstdint>

__attribute__((weak)) bool SBLASTER_GetResources(uint16_t& base, uint8_t& irq, uint8_t& dma)
{
    base = 0;
    irq = 0;
    dma = 0;
    return false;
}
