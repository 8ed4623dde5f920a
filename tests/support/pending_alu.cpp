// Stand-ins until the register file's definitions are in the tree.
#include "machine/cpu/registers.h"

__attribute__((weak)) GuestRegisters guest_registers;
