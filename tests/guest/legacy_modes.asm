; The mode set probe of the 6845 machines as a boot image (see legacy_modes.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "bios_probe.inc"
%include "video_probe.inc"

start:
    BOOT_LOADER (probe_image_end - probe_main + 511) / 512, probe_main

%include "legacy_modes.inc"
probe_image_end:
    times (512 - ($ - $$) % 512) % 512 db 0
