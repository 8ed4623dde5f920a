; One far call to the XMS driver entry (XMS 3.0) with the 32-bit registers a
; test placed in this program's segment, storing what the call left there:
;   0800h  EAX EBX ECX EDX ESI going in (DS = ES = this segment)
;   0814h  EAX EBX ECX EDX coming out
%include "dos.inc"
%include "xmsentry.inc"

%define CALL_IN 0x800
%define CALL_OUT 0x814

start:
    xms_find_entry entry
    mov eax, [CALL_IN]
    mov ebx, [CALL_IN + 4]
    mov ecx, [CALL_IN + 8]
    mov edx, [CALL_IN + 12]
    mov esi, [CALL_IN + 16]
    call far [cs:entry]
    mov [CALL_OUT], eax
    mov [CALL_OUT + 4], ebx
    mov [CALL_OUT + 8], ecx
    mov [CALL_OUT + 12], edx
    PROGRAM_END

entry: dd 0
