; The cases of code_patch_ahead.asm in 16-bit protected mode.
%define PROTECTED
%include "code_patch_ahead.asm"
