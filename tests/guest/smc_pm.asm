; The cases of smc.asm in 16-bit protected mode.
%define PROTECTED
%include "smc.asm"
