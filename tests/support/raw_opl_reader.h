// tests/support/raw_opl_reader.h -- a reader of raw OPL capture files written
// from the public description of the .dro format, version 2.0, as players
// read it, not from our writer: every header field, the code map and the
// pairs, with each way the file differs from what the description expects
// named in `problems`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RawOplWrite {
    uint32_t time_ms; // since the start of the file
    uint32_t bank;    // 0, or 1 for the second bank or chip
    uint8_t reg;
    uint8_t value;
};

struct RawOplFile {
    std::string signature;
    uint16_t version_major = 0;
    uint16_t version_minor = 0;
    uint32_t pair_count = 0;
    uint32_t length_ms = 0;
    uint8_t hardware = 0; // 0 OPL2, 1 dual OPL2, 2 OPL3
    uint8_t format = 0;
    uint8_t compression = 0;
    uint8_t short_delay = 0;
    uint8_t long_delay = 0;
    std::vector<uint8_t> code_map;
    std::vector<RawOplWrite> writes;
    uint32_t delay_ms = 0; // the sum of the delay pairs
    std::vector<std::string> problems;
};

RawOplFile RAWOPL_Read(const std::string& bytes);
