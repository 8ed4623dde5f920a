// dos/cdrom/mscdex.h -- MSCDEX, the CD-ROM extension: the int 2Fh AX=15xxh
// functions, the character device "MSCD001 " whose header lies in guest
// memory, and the table of attached CD drives (at most 7), each reached
// through its CDROM_Interface. Drives find their subunit by their letter:
// subunit numbers are positions in the table and change when a drive is
// attached in front of the first one or the first one goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CDROM_Interface;
class Section;

// What MSCDEX_AttachDrive answers.
constexpr int MSCDEX_ATTACHED = 0;
constexpr int MSCDEX_NOT_CONTINUOUS = 1; // neither just before the first nor after the last
constexpr int MSCDEX_CANNOT_OPEN = 3;
constexpr int MSCDEX_TOO_MANY = 4;
constexpr int MSCDEX_LIMITED = 5; // attached; a plain folder
constexpr uint8_t MSCDEX_MAX_DRIVES = 7;
constexpr uint8_t MSCDEX_NO_SUBUNIT = 0xFF;

// Init function of the "dos" section: the device, the int 2Fh handler and the
// empty drive table.
void MSCDEX_Startup(Section* section);
void MSCDEX_Shutdown(Section* section);

// The host CD-ROM access kind and forced host drive number for the next
// attach of a host drive (MOUNT's -usecd and access switches).
void MSCDEX_SelectHostInterface(int kind, int forced_cd);

// Attaches a folder, an image file or a host drive as the letter ('A'-'Z').
int MSCDEX_AttachDrive(char letter, const char* path, uint8_t& subunit);
bool MSCDEX_DetachDrive(char letter);
bool MSCDEX_ServesLetter(char letter);
// The interface of an attached letter, shared with the drive that holds it;
// null otherwise.
std::shared_ptr<CDROM_Interface> MSCDEX_InterfaceOf(char letter);
// The subunit of an attached letter, MSCDEX_NO_SUBUNIT otherwise.
uint8_t MSCDEX_SubunitOfLetter(char letter);
// A drive that opens its medium again hands the new interface over: the
// subunit's old one goes and its play state is cleared.
void MSCDEX_SwapInterface(std::shared_ptr<CDROM_Interface> cdrom, uint8_t subunit);
// The volume identifier of the disc's primary descriptor, trailing blanks cut.
bool MSCDEX_ReadVolumeLabel(uint8_t subunit, std::string& label);
// Whether the disc's lead-out moved since the last call (a new disc).
bool MSCDEX_CheckMediaChange(uint8_t subunit);

// The control blocks of IOCTL input (device request 03h) and output (0Ch);
// the result is the request's error code.
uint8_t MSCDEX_IoctlInput(uint32_t block, uint8_t subunit);
uint8_t MSCDEX_IoctlOutput(uint32_t block, uint8_t subunit);

// The guest segment of the device header; 0 before the first attach.
uint16_t MSCDEX_HeaderSegment();
