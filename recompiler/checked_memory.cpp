// Checked guest-memory helpers: the memory unit's fault-reporting accessors
// (whose RAM path calls nothing) under the helper guard, which costs nothing
// while nothing throws.
#include "recompiler/checked_memory.h"

#include "machine/memory.h"
#include "recompiler/helper_guard.h"

uint32_t dynrec_read_result = 0;

namespace {

template <typename T> inline uint32_t ReadChecked(uint32_t address)
{
    return DYNREC_Guard([address]() -> uint32_t {
        T value;
        if (MEM_ReadChecked<T>(address, &value))
            return 1;
        dynrec_read_result = value;
        return 0;
    });
}

template <typename T> inline uint32_t WriteChecked(uint32_t address, uint32_t value)
{
    return DYNREC_Guard(
        [address, value]() -> uint32_t { return MEM_WriteChecked<T>(address, T(value)) ? 1 : 0; });
}

} // namespace

uint32_t DYNREC_ReadByteChecked(uint32_t address)
{
    return ReadChecked<uint8_t>(address);
}
uint32_t DYNREC_ReadWordChecked(uint32_t address)
{
    return ReadChecked<uint16_t>(address);
}
uint32_t DYNREC_ReadDwordChecked(uint32_t address)
{
    return ReadChecked<uint32_t>(address);
}
uint32_t DYNREC_WriteByteChecked(uint32_t address, uint32_t value)
{
    return WriteChecked<uint8_t>(address, value);
}
uint32_t DYNREC_WriteWordChecked(uint32_t address, uint32_t value)
{
    return WriteChecked<uint16_t>(address, value);
}
uint32_t DYNREC_WriteDwordChecked(uint32_t address, uint32_t value)
{
    return WriteChecked<uint32_t>(address, value);
}
