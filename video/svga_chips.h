// video/svga_chips.h -- the SVGA chips' set-up functions. Each fills its hooks
// in svga_chip_hooks and sets the card's video memory size.
#pragma once

void S3_SetupChip();
void TSENG_SetupEt4000();
void TSENG_SetupEt3000();
void PARADISE_SetupChip();
