// dos/cdrom/mscdex_extension.h -- the CD-ROM extension's drive table and the
// operations its int 2Fh functions, device requests and IOCTL blocks share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/cdrom/cdrom.h"
#include "machine/types.h"

struct MscdexDriveInfo {
    uint8_t letter = 0; // 0 = A
    bool playing = false;
    bool paused = false;
    uint32_t audio_start = 0; // first sector of the last play, or where a stop paused it
    uint32_t audio_count = 0;
    bool last_result = true; // of the last call into the interface
    CdAudioControl control;
};

// The device header in guest memory (MS-DOS Technical Reference, installable
// device drivers; the CD-ROM fields after the name from the Microsoft
// MS-DOS CD-ROM Extensions 2.1 specification).
struct [[gnu::packed]] GuestDeviceHeader {
    uint32_t next;             // 00h FFFFFFFFh: the last driver
    uint16_t attribute;        // 04h
    uint16_t strategy;         // 06h entry offsets
    uint16_t interrupt;        // 08h
    char name[8];              // 0Ah
    uint16_t reserved;         // 12h
    uint8_t first_letter;      // 14h first drive letter + 1, 0 without drives
    uint8_t units;             // 15h
    uint8_t strategy_stub[5];  // 16h FE 38 slot, RETF
    uint8_t interrupt_stub[5]; // 1Bh
};
static_assert(sizeof(GuestDeviceHeader) == 0x20);
static_assert(offsetof(GuestDeviceHeader, first_letter) == 0x14
    && offsetof(GuestDeviceHeader, strategy_stub) == 0x16
    && offsetof(GuestDeviceHeader, interrupt_stub) == 0x1B);

constexpr uint16_t MSCDEX_STRATEGY_ENTRY = 0x16;
constexpr uint16_t MSCDEX_INTERRUPT_ENTRY = 0x1B;
constexpr uint16_t MSCDEX_RETF_ENTRY = 0x1A; // the strategy stub's RETF
constexpr uint32_t MSCDEX_TABLE_SIZE = 8;
constexpr uint32_t MSCDEX_CYCLES_PER_SECTOR = 8192;

class MscdexExtension {
public:
    int AttachDrive(uint8_t letter, const char* path, uint8_t& subunit);
    bool DetachDrive(uint8_t letter);
    uint8_t SubunitOf(uint8_t letter) const;
    // The interface of a known subunit, else null.
    CDROM_Interface* Interface(uint8_t subunit) const;
    MscdexDriveInfo* Drive(uint8_t subunit);

    bool CopySectorsToGuest(
        uint8_t subunit, bool raw, uint32_t first, uint32_t count, LinearAddress address);
    bool CopySectorsFromMsf(
        uint8_t subunit, bool raw, uint32_t packed, uint32_t count, LinearAddress address);
    // Descriptor n (sector 16 + n); code 1 standard, FFh terminator, 0 other,
    // or the error 000Bh (not ISO 9660 nor High Sierra) or 0015h.
    bool ReadVolumeDescriptor(uint8_t letter, uint16_t number, LinearAddress address,
        uint32_t& format_offset, uint16_t& code);
    // The identifier field at the descriptor offset (702, 739 or 776).
    bool CopyFileIdentifier(uint8_t letter, uint32_t field, LinearAddress destination);
    bool QueryVolumeLabel(uint8_t subunit, std::string& label);
    // Code 1 found, 2 not found, 0 unknown letter or failed read.
    void GetDirEntry(
        uint8_t letter, bool copy, LinearAddress path, LinearAddress buffer, uint16_t& code);

    bool PlayFromSector(uint8_t subunit, uint32_t start, uint32_t count);
    bool PlayFromMsf(uint8_t subunit, uint32_t packed, uint32_t count);
    bool HaltPlayback(uint8_t subunit);
    bool QueryPlayState(uint8_t subunit, bool& playing, bool& paused, CdMsf& start, CdMsf& end);
    bool QueryDiscLayout(uint8_t subunit, int& first, int& last, CdMsf& lead_out);
    bool GetHeadPosition(uint8_t subunit, CdMsf& absolute);
    uint16_t StatusWord(uint8_t subunit, uint8_t code);
    uint32_t QueryDeviceStatusWord(uint8_t subunit);
    uint32_t QueryLeadOutFrames(uint8_t subunit);

    uint16_t drive_count = 0;
    uint16_t buffer_segment = 0; // 294 paragraphs: two raw sectors
    uint16_t header_segment = 0; // 0 until the first attach; then it stays
    MscdexDriveInfo drives[MSCDEX_TABLE_SIZE];
    std::shared_ptr<CDROM_Interface> interfaces[MSCDEX_TABLE_SIZE];

    // The scratch block for descriptors and directory sectors.
    LinearAddress Buffer();

private:
    void PlaceHeader(uint8_t letter);
};

extern MscdexExtension* mscdex_state;
extern LinearAddress mscdex_request_pointer;

// Zeroes 2048 bytes of guest memory, where a read that gives nothing leaves
// them.
void MSCDEX_ClearSector(LinearAddress address);
// Lowers the running slice by 8192 cycles a sector, never below 5.
void MSCDEX_ChargeSectors(uint32_t count);
// The int 2Fh handler (AH=11h, AH=15h); true when it answered.
bool MSCDEX_ServiceInt2F();
// The request served by the device's interrupt entry.
void MSCDEX_ServeRequest(LinearAddress request);
