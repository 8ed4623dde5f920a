; The INT 10h probe as a boot image (see int10_services.inc).
bits 16
org 0x7C00

%include "common.inc"
%include "bios_probe.inc"
%include "video_probe.inc"

start:
    BOOT_LOADER (probe_image_end - probe_main + 511) / 512, probe_main

%include "int10_services.inc"
probe_image_end:
    times (512 - ($ - $$) % 512) % 512 db 0
