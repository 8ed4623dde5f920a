// int 21h, the file control block rows and IOCTL. The FCB functions answer in
// AL (00h done, FFh refused; the record functions their FCB status) and leave
// CF alone; IOCTL follows the CF/AX convention.
#include "dos/fcb_services.h"
#include "dos/int21.h"
#include "dos/ioctl.h"
#include "machine/cpu/registers.h"

namespace {

constexpr uint8_t FCB_DONE = 0x00;
constexpr uint8_t FCB_REFUSED = 0xFF;

using FcbFn = bool (*)(uint16_t segment, uint16_t offset);

template <FcbFn fn> void AnswerDone()
{
    reg_al = fn(segment_values[SEG_DS], reg_dx) ? FCB_DONE : FCB_REFUSED;
}

void ReadSequential()
{
    reg_al = DOS_ReadNextViaFcb(segment_values[SEG_DS], reg_dx, 0);
}

void WriteSequential()
{
    reg_al = DOS_WriteNextViaFcb(segment_values[SEG_DS], reg_dx, 0);
}

void ReadRandom()
{
    uint16_t count = 1;
    reg_al = DOS_ReadRandomViaFcb(segment_values[SEG_DS], reg_dx, count, true);
}

void WriteRandom()
{
    uint16_t count = 1;
    reg_al = DOS_WriteRandomViaFcb(segment_values[SEG_DS], reg_dx, count, true);
}

void SetRandomRecord()
{
    DOS_RandomRecordViaFcb(segment_values[SEG_DS], reg_dx);
}

void ReadRandomBlock()
{
    uint16_t count = reg_cx;
    reg_al = DOS_ReadRandomViaFcb(segment_values[SEG_DS], reg_dx, count, false);
    reg_cx = count;
}

void WriteRandomBlock()
{
    uint16_t count = reg_cx;
    reg_al = DOS_WriteRandomViaFcb(segment_values[SEG_DS], reg_dx, count, false);
    reg_cx = count;
}

void DeviceIoctl()
{
    DOS_ReturnResult(DOS_DeviceIoctl());
}

constexpr DosService FCB_ROWS[] = {
    {0x0F, AnswerDone<DOS_OpenViaFcb>},        // DS:DX FCB -> AL
    {0x10, AnswerDone<DOS_CloseViaFcb>},       // DS:DX FCB -> AL
    {0x11, AnswerDone<DOS_SearchFirstViaFcb>}, // DS:DX FCB -> AL, the match at the DTA
    {0x12, AnswerDone<DOS_SearchNextViaFcb>},  // DS:DX FCB -> AL, the match at the DTA
    {0x13, AnswerDone<DOS_DeleteViaFcb>},      // DS:DX FCB -> AL
    {0x14, ReadSequential},                    // DS:DX FCB -> AL status
    {0x15, WriteSequential},                   // DS:DX FCB -> AL status
    {0x16, AnswerDone<DOS_CreateViaFcb>},      // DS:DX FCB -> AL
    {0x17, AnswerDone<DOS_RenameViaFcb>},      // DS:DX old and new name -> AL
    {0x21, ReadRandom},                        // DS:DX FCB -> AL status
    {0x22, WriteRandom},                       // DS:DX FCB -> AL status
    {0x23, AnswerDone<DOS_SizeViaFcb>},        // DS:DX FCB -> AL, random record
    {0x24, SetRandomRecord},                   // DS:DX FCB -> random record
    {0x27, ReadRandomBlock},                   // DS:DX FCB, CX records -> AL, CX
    {0x28, WriteRandomBlock},                  // DS:DX FCB, CX records -> AL, CX
    {0x44, DeviceIoctl},                       // AL subfunction -> CF/AX
};

} // namespace

extern const DosServiceGroup dos_fcb_services = DOS_ServiceGroup(FCB_ROWS);
