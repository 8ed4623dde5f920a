// dos/fcb_parse.h -- parsing a file name into a file control block (int 21h
// AH=29h), used by programs and by the shell for its command-line FCBs.
#pragma once

#include <cstdint>

// Parse flags (MS-DOS Programmer's Reference, int 21h AH=29h).
constexpr uint8_t FCB_PARSE_SKIP_SEPARATOR = 0x01; // one leading : ; , = + is skipped
constexpr uint8_t FCB_PARSE_KEEP_DRIVE = 0x02;     // no drive in the text: drive byte kept
constexpr uint8_t FCB_PARSE_KEEP_NAME = 0x04;      // no name in the text: name kept
constexpr uint8_t FCB_PARSE_KEEP_EXTENSION = 0x08; // no extension in the text: extension kept

// Results.
constexpr uint8_t FCB_PARSE_PLAIN = 0x00;
constexpr uint8_t FCB_PARSE_WILDCARDS = 0x01; // '*' or '?' in the name or extension
constexpr uint8_t FCB_PARSE_BAD_DRIVE = 0xFF; // the drive letter names no mounted drive

// Parses `text` into the FCB at segment:offset (a normal FCB; an FFh first
// byte is not taken as an extended header). `consumed` receives the number of
// characters the name took.
uint8_t DOS_ParseFcbName(
    uint16_t segment, uint16_t offset, uint8_t flags, const char* text, uint32_t& consumed);
