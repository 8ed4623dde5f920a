/*
 * Copies directory-search data between host values and the packed record in guest memory.
 * Parameters and results occupy separate fields, so storing a found entry leaves the mask and
 * pattern intact for the next step.
 */
#include "dos/dta.h"

#include <algorithm>
#include <cstring>

void GuestDta::PrepareSearch(uint8_t drive, uint8_t attribute_mask, const char* pattern) const
{
    Set(GUEST_FIELD(DtaLayout, drive), drive);
    const uint32_t field = offsetof(DtaLayout, pattern);
    // Blanks go in first because the writes below cover only the characters present: "AB.C" keeps
    // six blanks after AB and two after C.
    Fill(field, ' ', DTA_PATTERN_SIZE);
    const char* dot = std::strchr(pattern, '.');
    const size_t name_length = dot ? size_t(dot - pattern) : std::strlen(pattern);
    WriteBytes(field, pattern, std::min<size_t>(name_length, 8));
    if (dot)
        WriteBytes(field + 8, dot + 1, std::min<size_t>(std::strlen(dot + 1), 3));
    Set(GUEST_FIELD(DtaLayout, attribute_mask), attribute_mask);
}

void GuestDta::StoreResult(
    const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attributes) const
{
    // At most 12 characters, so the terminator lands no later than 2Ah, the record's last byte.
    const size_t length = std::min<size_t>(std::strlen(name), DTA_NAME_SIZE - 1);
    WriteBytes(offsetof(DtaLayout, name), name, length);
    SetByteAt(uint32_t(offsetof(DtaLayout, name) + length), 0);
    Set(GUEST_FIELD(DtaLayout, size), size);
    Set(GUEST_FIELD(DtaLayout, date), date);
    Set(GUEST_FIELD(DtaLayout, time), time);
    Set(GUEST_FIELD(DtaLayout, attributes), attributes);
}

DtaResult GuestDta::ReadResult() const
{
    DtaResult result;
    ReadBytes(offsetof(DtaLayout, name), result.name, DTA_NAME_SIZE);
    // The guest can overwrite all 13 bytes, so termination is forced here.
    result.name[DTA_NAME_SIZE - 1] = 0;
    result.size = Get(GUEST_FIELD(DtaLayout, size));
    result.date = Get(GUEST_FIELD(DtaLayout, date));
    result.time = Get(GUEST_FIELD(DtaLayout, time));
    result.attributes = Get(GUEST_FIELD(DtaLayout, attributes));
    return result;
}

void GuestDta::ReadSearchParameters(uint8_t& attribute_mask, char pattern[DTA_NAME_SIZE]) const
{
    attribute_mask = Get(GUEST_FIELD(DtaLayout, attribute_mask));
    ReadBytes(offsetof(DtaLayout, pattern), pattern, 8);
    // The padding stays: "AB.C" comes back with six blanks before the dot.
    pattern[8] = '.';
    ReadBytes(offsetof(DtaLayout, pattern) + 8, pattern + 9, 3);
    pattern[12] = 0;
}
