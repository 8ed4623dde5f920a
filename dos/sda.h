// dos/sda.h -- the swappable data area (SDA), 26 bytes at 00B2:0000 (MS-DOS
// Programmer's Reference, int 21h AX=5D06h; RBIL table 01687). The kernel
// reads the current PSP and the current DTA only from here, so a program that
// writes these fields changes them for the kernel as well.
#pragma once

#include <cstdint>

#include "dos/guest_record.h"

constexpr uint16_t DOS_SDA_SEGMENT = 0x00B2;
constexpr uint16_t DOS_SDA_SIZE = 0x1A;

struct [[gnu::packed]] SdaLayout {
    uint8_t critical_error; // 00h
    uint8_t in_dos;         // 01h, the InDOS flag (int 21h AH=34h)
    uint8_t critical_drive; // 02h, drive of the last critical error, FFh none
    uint8_t reserved_03[9]; // 03h
    uint32_t current_dta;   // 0Ch, far pointer
    uint16_t current_psp;   // 10h
    uint8_t reserved_12[4]; // 12h
    uint8_t current_drive;  // 16h, 0 = A:
    uint8_t reserved_17[3]; // 17h
};
static_assert(sizeof(SdaLayout) == DOS_SDA_SIZE);
static_assert(offsetof(SdaLayout, in_dos) == 0x01 && offsetof(SdaLayout, critical_drive) == 0x02);
static_assert(offsetof(SdaLayout, current_dta) == 0x0C && offsetof(SdaLayout, current_psp) == 0x10);
static_assert(offsetof(SdaLayout, current_drive) == 0x16);

class GuestSda : public GuestRecordView {
public:
    GuestSda()
        : GuestRecordView(DOS_Linear(DOS_SDA_SEGMENT, 0))
    {
    }

    // 26 zero bytes with no critical error drive.
    void Clear() const
    {
        Fill(0, 0, DOS_SDA_SIZE);
        Set(GUEST_FIELD(SdaLayout, critical_drive), uint8_t(0xFF));
    }

    uint8_t InDos() const { return Get(GUEST_FIELD(SdaLayout, in_dos)); }
    void SetInDos(uint8_t value) const { Set(GUEST_FIELD(SdaLayout, in_dos), value); }
    uint8_t CriticalErrorDrive() const { return Get(GUEST_FIELD(SdaLayout, critical_drive)); }
    FarPtr16 CurrentDta() const { return Get(GUEST_FIELD(SdaLayout, current_dta)); }
    void SetCurrentDta(FarPtr16 dta) const { Set(GUEST_FIELD(SdaLayout, current_dta), dta); }
    uint16_t CurrentPsp() const { return Get(GUEST_FIELD(SdaLayout, current_psp)); }
    void SetCurrentPsp(uint16_t psp) const { Set(GUEST_FIELD(SdaLayout, current_psp), psp); }
    uint8_t CurrentDrive() const { return Get(GUEST_FIELD(SdaLayout, current_drive)); }
    void SetCurrentDrive(uint8_t drive) const { Set(GUEST_FIELD(SdaLayout, current_drive), drive); }
};
