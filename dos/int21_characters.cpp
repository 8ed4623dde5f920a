// int 21h, the character rows: keyboard and screen through the current
// program's standard input and output (handles 0 and 1), one byte per read
// or write, so redirection works for them as for any file. Registers as the
// MS-DOS Programmer's Reference (DOS 5) gives them.
#include <cstdint>

#include "bios/serial_port.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"
#include "dos/int21.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/memory.h"

namespace {

constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;
constexpr uint8_t TAB = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t STRING_END = '$';
// AH=09h stops after a segment's worth of bytes without a '$'.
constexpr uint32_t STRING_LIMIT = 0x10000;
// AH=0Ch takes at most this many waiting keys (the BIOS buffer holds 15).
constexpr uint32_t FLUSH_LIMIT = 64;
constexpr uint16_t STDIN = 0;
constexpr uint16_t STDOUT = 1;

bool ReadStandardInput(uint8_t& byte)
{
    uint16_t count = 1;
    return DOS_ReadHandle(STDIN, &byte, count) && count == 1;
}

uint8_t ReadStandardInput()
{
    uint8_t byte = 0;
    ReadStandardInput(byte);
    return byte;
}

void WriteStandardOutput(uint8_t byte)
{
    uint16_t count = 1;
    DOS_WriteHandle(STDOUT, &byte, count);
}

// AH=01h: one byte, echoed by CON.
void ReadWithEcho()
{
    dos_state.echo = true;
    const uint8_t byte = ReadStandardInput();
    dos_state.echo = false;
    reg_al = byte;
}

// AH=07h and 08h: one byte, not echoed.
void ReadWithoutEcho()
{
    reg_al = ReadStandardInput();
}

// AH=02h: CON expands a TAB to blanks, so the last character written is one.
void WriteCharacter()
{
    const uint8_t character = reg_dl;
    WriteStandardOutput(character);
    reg_al = character == TAB ? 0x20 : character;
}

// AH=03h and 04h: the first serial port, when the BIOS data area lists one and
// it exists; they wait for it as long as it takes. Without it they do nothing.
CSerial* AuxiliaryPort()
{
    return MEM_ReadWord(0x400) != 0 ? serial_port_table[0] : nullptr;
}

constexpr uint64_t AUX_WAIT_MS = 0xFFFFFFFF;

void AuxiliaryInput()
{
    CSerial* port = AuxiliaryPort();
    if (!port)
        return;
    port->WriteRegister(4, 0x03); // DTR and RTS
    uint8_t value = 0;
    uint8_t line_status = 0;
    if (port->ReceiveWithTimeout(value, line_status, true, AUX_WAIT_MS))
        reg_al = value;
}

void AuxiliaryOutput()
{
    CSerial* port = AuxiliaryPort();
    if (!port)
        return;
    port->WriteRegister(4, 0x03);
    port->TransmitWithTimeout(reg_dl, true, true, AUX_WAIT_MS);
    port->WriteRegister(4, 0x01);
}

// AH=05h: to the printer device (LPT1), which discards what it is given.
void PrinterOutput()
{
    for (DOS_Device* device : dos_char_devices) {
        if (device && device->NameEquals("LPT1")) {
            uint8_t byte = reg_dl;
            uint16_t count = 1;
            device->Write(&byte, count);
            return;
        }
    }
}

// AH=06h: DL=FFh reads a waiting key (ZF clear) or reports none (ZF set);
// any other DL is written without TAB expansion.
void DirectConsole()
{
    if (reg_dl == 0xFF) {
        if (DOS_QueryInputStatus()) {
            reg_al = ReadStandardInput();
            CALLBACK_SetReturnZF(false);
        } else {
            reg_al = 0x00;
            CALLBACK_SetReturnZF(true);
        }
        DOS_UseSlowReturn();
        return;
    }
    const uint8_t character = reg_dl;
    dos_state.direct_output = true;
    WriteStandardOutput(character);
    dos_state.direct_output = false;
    reg_al = character;
}

void WriteString()
{
    const LinearAddress text = DOS_CallerAddress(SEG_DS, reg_dx);
    for (uint32_t i = 0; i < STRING_LIMIT; ++i) {
        const uint8_t byte = MEM_ReadByte(text + i);
        if (byte == STRING_END)
            break;
        WriteStandardOutput(byte);
    }
    reg_al = STRING_END;
}

// AH=0Ah: DS:DX holds the room n (with the CR), then the count typed, then
// the text. Keys are echoed; the last place is kept for the CR.
void BufferedInput()
{
    const LinearAddress buffer = DOS_CallerAddress(SEG_DS, reg_dx);
    const uint8_t room = MEM_ReadByte(buffer);
    if (room == 0)
        return;
    uint8_t typed = 0;
    for (;;) {
        uint8_t key = 0;
        if (!ReadStandardInput(key)) {
            // Redirected input has ended: the line ends as typed so far.
            MEM_WriteByte(buffer + 2 + typed, CR);
            MEM_WriteByte(buffer + 1, typed);
            return;
        }
        if (key == LF)
            continue;
        if (key == BS) {
            if (typed > 0) {
                WriteStandardOutput(BS);
                WriteStandardOutput(' ');
                WriteStandardOutput(BS);
                --typed;
            }
            continue;
        }
        if (typed == room - 1 && key != CR) {
            WriteStandardOutput(BEL);
            continue;
        }
        WriteStandardOutput(key);
        MEM_WriteByte(buffer + 2 + typed, key);
        if (key == CR) {
            MEM_WriteByte(buffer + 1, typed);
            return;
        }
        ++typed;
    }
}

void InputStatus()
{
    reg_al = DOS_QueryInputStatus() ? 0xFF : 0x00;
    DOS_UseSlowReturn();
}

// AH=0Ch: drops the keys waiting at CON, then runs the input function AL.
void FlushAndRead()
{
    const uint16_t psp = GuestSda().CurrentPsp();
    const uint8_t index = psp ? GuestPsp(psp).TranslateHandle(STDIN) : PSP_FREE_HANDLE;
    DOS_File* input = index < DOS_OPEN_FILES ? dos_open_files[index] : nullptr;
    if (input && input->NameEquals("CON")) {
        for (uint32_t i = 0; i < FLUSH_LIMIT && DOS_QueryInputStatus(); ++i)
            ReadStandardInput();
    }
    switch (reg_al) {
    case 0x01:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x0A:
        reg_ah = reg_al;
        DOS_ServiceInt21();
        reg_ah = 0x0C;
        break;
    default:
        reg_al = 0x00;
        break;
    }
}

constexpr DosService CHARACTER_SERVICES[] = {
    {0x01, ReadWithEcho},    // -> AL character from standard input, echoed
    {0x02, WriteCharacter},  // DL character -> AL (TAB gives 20h)
    {0x03, AuxiliaryInput},  // -> AL from COM1
    {0x04, AuxiliaryOutput}, // DL to COM1
    {0x05, PrinterOutput},   // DL to the printer
    {0x06, DirectConsole},   // DL FFh -> AL, ZF; other DL written -> AL
    {0x07, ReadWithoutEcho}, // -> AL, no echo
    {0x08, ReadWithoutEcho}, // -> AL, no echo
    {0x09, WriteString},     // DS:DX text up to '$' -> AL 24h
    {0x0A, BufferedInput},   // DS:DX buffer: room, count, text
    {0x0B, InputStatus},     // -> AL FFh a character waiting, 00h none
    {0x0C, FlushAndRead},    // AL input function to run after flushing
};

} // namespace

const DosServiceGroup dos_character_services = DOS_ServiceGroup(CHARACTER_SERVICES);
