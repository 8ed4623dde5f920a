; A boot sector that reports what it was entered with. It keeps the entry
; registers, the int 13h AH=08h answer for its boot drive, the XMS check
; (int 2Fh AX=4300h), whether an EMM ("EMMXXXX0") still sits behind int
; 67h, the byte at E000:0000 before and after writing 5Ah there, vectors 1
; and 3, the DMA status register and the first 16 bytes of drive 01h
; (B:). It writes that record into sector 2 of its boot drive and of drive
; 01h, then restarts the machine through int 19h, which ends the run.
;
;   00h  EDI ESI EBP ESP EBX EDX ECX EAX as PUSHAD leaves them
;   20h  CS DS ES SS IP
;   2Ah  int 13h AH=08h: AX BX CX DX DI ES FLAGS
;   38h  AL of int 2Fh AX=4300h    39h  1 when an EMM answers
;   3Ah  E000:0000 before          3Bh  after writing 5Ah
;   3Ch  vector 1                  40h  vector 3
;   44h  DMA status (port 08h)     45h  CF of reading B:
;   46h  16 bytes of B:'s first sector
bits 16
org 0x7C00

%define OUT 0x0600
%define SECTOR 0x0800

start:
    pushad
    push cs
    push ds
    push es
    push ss
    call .here
.here:
    pop word [cs:OUT + 0x28]
    pop word [cs:OUT + 0x26]
    pop word [cs:OUT + 0x24]
    pop word [cs:OUT + 0x22]
    pop word [cs:OUT + 0x20]
    pop dword [cs:OUT + 0x00]
    pop dword [cs:OUT + 0x04]
    pop dword [cs:OUT + 0x08]
    pop dword [cs:OUT + 0x0C]
    pop dword [cs:OUT + 0x10]
    pop dword [cs:OUT + 0x14]
    pop dword [cs:OUT + 0x18]
    pop dword [cs:OUT + 0x1C]
    sub word [cs:OUT + 0x28], .here - start ; the IP of the first instruction
    xor ax, ax
    mov ds, ax
    mov es, ax
    cld

    mov ah, 0x08
    mov dl, [OUT + 0x14]
    xor di, di
    int 0x13
    pushf
    mov [OUT + 0x2A], ax
    mov [OUT + 0x2C], bx
    mov [OUT + 0x2E], cx
    mov [OUT + 0x30], dx
    mov [OUT + 0x32], di
    mov [OUT + 0x34], es
    pop word [OUT + 0x36]
    xor ax, ax
    mov es, ax

    mov ax, 0x4300
    int 0x2F
    mov [OUT + 0x38], al

    mov es, [0x67 * 4 + 2]
    mov di, 0x000A
    mov si, emm_name
    mov cx, 8
    repe cmpsb
    sete byte [OUT + 0x39]

    mov ax, 0xE000
    mov es, ax
    mov al, [es:0]
    mov [OUT + 0x3A], al
    mov byte [es:0], 0x5A
    mov al, [es:0]
    mov [OUT + 0x3B], al
    xor ax, ax
    mov es, ax

    mov eax, [0x01 * 4]
    mov [OUT + 0x3C], eax
    mov eax, [0x03 * 4]
    mov [OUT + 0x40], eax
    in al, 0x08
    mov [OUT + 0x44], al

    mov ax, 0x0201            ; B:'s first sector
    mov cx, 0x0001
    mov dx, 0x0001
    mov bx, SECTOR
    int 0x13
    setc byte [OUT + 0x45]
    mov si, SECTOR
    mov di, OUT + 0x46
    mov cx, 16
    rep movsb

    mov ax, 0x0301            ; the record into sector 2 of the boot drive
    mov cx, 0x0002
    mov dh, 0
    mov dl, [OUT + 0x14]
    mov bx, OUT
    int 0x13
    mov ax, 0x0301            ; and of B:
    mov cx, 0x0002
    mov dx, 0x0001
    mov bx, OUT
    int 0x13
    int 0x19

emm_name: db "EMMXXXX0"

    times 510 - ($ - $$) db 0
    dw 0xAA55
