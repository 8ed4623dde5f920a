// dos/fcb_services.h -- the file functions of int 21h that work on file
// control blocks (AH=0Fh-17h, 21h-24h, 27h, 28h), built on the handle layer.
//
// An open FCB holds in byte 1Bh the index of an open-file table entry; the
// functions use the handle layer with the direct flag, so FCB files never
// take a PSP handle. Every FCB may be extended. The record functions answer an
// FCB status: 0 a whole record, 1 end of file or an FCB that cannot be used,
// 3 a partial record (padded with zeros).
#pragma once

#include <cstdint>

constexpr uint8_t FCB_STATUS_OK = 0;
constexpr uint8_t FCB_STATUS_EOF = 1;
constexpr uint8_t FCB_STATUS_PARTIAL = 3;

bool DOS_OpenViaFcb(uint16_t segment, uint16_t offset);
bool DOS_CreateViaFcb(uint16_t segment, uint16_t offset);
bool DOS_CloseViaFcb(uint16_t segment, uint16_t offset);
// Results are written as (extended) FCBs into the caller's DTA.
bool DOS_SearchFirstViaFcb(uint16_t segment, uint16_t offset);
bool DOS_SearchNextViaFcb(uint16_t segment, uint16_t offset);
// Wildcards delete every match; true when at least one file went.
bool DOS_DeleteViaFcb(uint16_t segment, uint16_t offset);
// The new name is the FCB that starts 10h bytes after the old one.
bool DOS_RenameViaFcb(uint16_t segment, uint16_t offset);
// Random record := the file size in records, rounded up.
bool DOS_SizeViaFcb(uint16_t segment, uint16_t offset);
// The record goes to (comes from) the current DTA + record_index x record size.
uint8_t DOS_ReadNextViaFcb(uint16_t segment, uint16_t offset, uint16_t record_index);
uint8_t DOS_WriteNextViaFcb(uint16_t segment, uint16_t offset, uint16_t record_index);
// Cuts or extends the file at the current position.
uint8_t DOS_TruncateViaFcb(uint16_t segment, uint16_t offset);
// `count` in: records wanted, out: records moved. With `restore` the current
// position goes back to the random record; without it the random record
// follows the position.
uint8_t DOS_ReadRandomViaFcb(uint16_t segment, uint16_t offset, uint16_t& count, bool restore);
uint8_t DOS_WriteRandomViaFcb(uint16_t segment, uint16_t offset, uint16_t& count, bool restore);
// Random record := current block x 128 + current record.
void DOS_RandomRecordViaFcb(uint16_t segment, uint16_t offset);
