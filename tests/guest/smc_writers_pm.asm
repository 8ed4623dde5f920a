; The cases of smc_writers.asm in 16-bit protected mode.
%define PROTECTED
%include "smc_writers.asm"
