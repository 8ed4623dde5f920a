; REBOOT.COM: asks the BIOS for a reboot (int 19h), as a program that
; restarts the machine does.
bits 16
org 0x100
    int 0x19
    mov ax, 0x4C00
    int 0x21
