/*
 * Decodes a complete raw OPL capture, held as bytes in a string, into header fields, a code map
 * and a list of timed register writes. Unexpected header values are noted in the problem list and
 * decoding goes on; a file too short for its header or map, or a map of over 128 entries, ends it
 * early. The pairs are then walked in order with a running clock, which delay pairs advance and
 * register pairs are stamped with.
 */
#include "support/raw_opl_reader.h"

namespace {

// The index is not checked, so callers first make sure the bytes exist. Bytes 34h 12h give 1234h;
// the cast to uint8_t keeps a byte of 80h or more from sign-extending over the higher ones.
uint32_t Little(const std::string& bytes, size_t at, size_t size)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace

// Version 2.0: "DBRAWOPL", major 2, minor 0, pairs (32 bits), length in ms
// (32 bits), hardware type, format (0: interleaved), compression (0: none),
// short delay code, long delay code, code map length, code map; then pairs
// of code and value. A code with bit 7 set addresses the second bank.
RawOplFile RAWOPL_Read(const std::string& bytes)
{
    RawOplFile file;
    if (bytes.size() < 26) {
        file.problems.push_back("shorter than the header");
        return file;
    }
    file.signature = bytes.substr(0, 8);
    if (file.signature != "DBRAWOPL")
        file.problems.push_back("signature");
    file.version_major = uint16_t(Little(bytes, 8, 2));
    file.version_minor = uint16_t(Little(bytes, 10, 2));
    if (file.version_major != 2 || file.version_minor != 0)
        file.problems.push_back("version");
    file.pair_count = Little(bytes, 12, 4);
    file.length_ms = Little(bytes, 16, 4);
    file.hardware = uint8_t(bytes[20]);
    if (file.hardware > 2)
        file.problems.push_back("hardware type");
    file.format = uint8_t(bytes[21]);
    if (file.format != 0)
        file.problems.push_back("format");
    file.compression = uint8_t(bytes[22]);
    if (file.compression != 0)
        file.problems.push_back("compression");
    file.short_delay = uint8_t(bytes[23]);
    file.long_delay = uint8_t(bytes[24]);
    const size_t map_size = uint8_t(bytes[25]);
    if (map_size > 128) {
        file.problems.push_back("code map size");
        return file;
    }
    if (bytes.size() < 26 + map_size) {
        file.problems.push_back("shorter than the code map");
        return file;
    }
    file.code_map.assign(bytes.begin() + 26, bytes.begin() + 26 + long(map_size));
    const size_t data = 26 + map_size;
    if (bytes.size() != data + 2 * size_t(file.pair_count))
        file.problems.push_back("size does not match the pair count");
    uint32_t time = 0;
    // The walk follows the real size, not pair_count, and leaves out an odd last byte.
    for (size_t at = data; at + 1 < bytes.size(); at += 2) {
        const uint8_t code = uint8_t(bytes[at]);
        const uint8_t value = uint8_t(bytes[at + 1]);
        // Delay codes are tested before the map, so a code equal to one is a delay even if the map
        // has an entry there. A short value of 0 adds 1 ms; a long value of 1 adds 512.
        if (code == file.short_delay) {
            time += value + 1u;
            file.delay_ms += value + 1u;
        } else if (code == file.long_delay) {
            time += (value + 1u) << 8;
            file.delay_ms += (value + 1u) << 8;
        } else if ((code & 0x7F) >= map_size) {
            file.problems.push_back("code outside the map");
        } else {
            // Code 83h becomes bank 1 and map entry 3.
            file.writes.push_back({time, uint32_t(code >> 7), file.code_map[code & 0x7F], value});
        }
    }
    return file;
}
