// The raw OPL capture's file: codes for the 122 registers that shape sound,
// delays in milliseconds of emulated time between the writes, pairs written
// in blocks of 512. Every write and seek is checked: a failure ends the
// capture with one log line and leaves a file whose header counts the pairs
// that reached it.
#include "sound/adlib_capture.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "frontend/capture.h"
#include "frontend/capture_internal.h"
#include "frontend/console.h"
#include "machine/pic_events.h"
#include "sound/adlib.h"

namespace {

// Registers by code: five of the chip as a whole, five per operator for the
// eighteen operator offsets, three per channel.
void BuildCodeMap(uint8_t* code_to_register)
{
    uint32_t code = 0;
    for (uint8_t reg : {0x01, 0x04, 0x05, 0x08, 0xBD})
        code_to_register[code++] = reg;
    for (uint32_t group = 0; group < 3; ++group)
        for (uint32_t slot = 0; slot < 6; ++slot)
            for (uint8_t base : {0x20, 0x40, 0x60, 0x80, 0xE0})
                code_to_register[code++] = uint8_t(base + 8 * group + slot);
    for (uint8_t channel = 0; channel < 9; ++channel)
        for (uint8_t base : {0xA0, 0xB0, 0xC0})
            code_to_register[code++] = uint8_t(base + channel);
    while (code < 127)
        code_to_register[code++] = RAWOPL_NO_CODE;
}

// The milliseconds the delay pairs of count bytes of pairs stand for.
uint32_t DelayOf(const uint8_t* pairs, uint32_t count)
{
    uint32_t ms = 0;
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        if (pairs[i] == RAWOPL_SHORT_DELAY)
            ms += pairs[i + 1] + 1u;
        else if (pairs[i] == RAWOPL_LONG_DELAY)
            ms += (pairs[i + 1] + 1u) << 8;
    }
    return ms;
}

uint32_t Now()
{
    return uint32_t(pic_elapsed_ticks);
}

bool KeyOn(uint32_t index, uint8_t value)
{
    const uint32_t reg = index & 0xFF;
    if (reg >= 0xB0 && reg <= 0xB8)
        return value & 0x20;
    // Rhythm mode with at least one drum keyed.
    return reg == 0xBD && (value & 0x3F) > 0x20;
}

} // namespace

RawOplCapture::RawOplCapture(const uint8_t* register_copy)
    : m_registers(register_copy)
{
    BuildCodeMap(code_to_register);
    std::memset(register_to_code, RAWOPL_NO_CODE, sizeof(register_to_code));
    for (uint32_t code = 0; code < RAWOPL_CODE_COUNT; ++code)
        register_to_code[code_to_register[code]] = uint8_t(code);
}

RawOplCapture::~RawOplCapture()
{
    Finish();
}

void RawOplCapture::AddPair(uint8_t code, uint8_t value)
{
    if (m_fd < 0)
        return;
    m_buffer[m_buffer_used++] = code;
    m_buffer[m_buffer_used++] = value;
    if (m_buffer_used > 1023)
        FlushPairs();
}

void RawOplCapture::AddRegister(uint32_t index, uint8_t value)
{
    const uint8_t code = register_to_code[index & 0xFF];
    AddPair(uint8_t(index >= 0x100 ? code | 0x80 : code), value);
}

void RawOplCapture::CheckHardware(uint32_t index, uint8_t value)
{
    uint8_t& type = m_header[20];
    if (type == RAWOPL_OPL3)
        return;
    // Four-operator channels need an OPL3; a second bank alone could be a
    // second OPL2.
    if (index == 0x104 && value != 0 && m_registers[0x105] != 0)
        type = RAWOPL_OPL3;
    else if (type == RAWOPL_OPL2 && index >= 0x1B0 && index <= 0x1B8 && value != 0)
        type = RAWOPL_DUAL_OPL2;
}

bool RawOplCapture::FlushPairs()
{
    size_t written = 0;
    const bool ok = CAPTURE_WriteAll(m_fd, m_buffer, m_buffer_used, &written);
    const uint32_t whole = uint32_t(written) & ~1u;
    m_pairs += whole / 2;
    m_file_length_ms += DelayOf(m_buffer, whole);
    m_buffer_used = 0;
    if (!ok)
        Fail("writing the pairs");
    return ok;
}

void RawOplCapture::Fail(const char* what)
{
    const int error = errno;
    CONSOLE_PrintLine(
        "Raw OPL capture to %s ended: %s failed (%s)", m_path.c_str(), what, std::strerror(error));
    // What follows the last whole pair goes, and the header counts what is
    // left; these repair what they can and report nothing more.
    if (ftruncate(m_fd, off_t(RAWOPL_DATA_OFFSET + 2 * uint64_t(m_pairs))) == 0) {
        CAPTURE_Put32(m_header + 12, m_pairs);
        CAPTURE_Put32(m_header + 16, m_file_length_ms);
        CAPTURE_WriteAt(m_fd, 0, m_header, sizeof(m_header));
    }
    close(m_fd);
    m_fd = -1;
    m_ended = true;
}

void RawOplCapture::Finish()
{
    if (m_fd < 0)
        return;
    if (!FlushPairs())
        return;
    CAPTURE_Put32(m_header + 12, m_pairs);
    CAPTURE_Put32(m_header + 16, m_length_ms);
    if (!CAPTURE_WriteAt(m_fd, 0, m_header, sizeof(m_header))) {
        Fail("writing the header");
        return;
    }
    close(m_fd);
    m_fd = -1;
}

bool RawOplCapture::StartFile(uint32_t index, uint8_t value)
{
    m_fd = CAPTURE_CreateFile("Raw Opl", ".dro", &m_path);
    if (m_fd < 0)
        return false;
    std::memset(m_header, 0, sizeof(m_header));
    std::memcpy(m_header, "QVRAWOPL", 8);
    CAPTURE_Put16(m_header + 8, 2);
    CAPTURE_Put16(m_header + 10, 0);
    m_header[23] = RAWOPL_SHORT_DELAY;
    m_header[24] = RAWOPL_LONG_DELAY;
    m_header[25] = RAWOPL_CODE_COUNT;
    m_pairs = 0;
    m_length_ms = 0;
    m_file_length_ms = 0;
    m_buffer_used = 0;
    if (!CAPTURE_WriteAll(m_fd, m_header, sizeof(m_header))
        || !CAPTURE_WriteAll(m_fd, code_to_register, RAWOPL_CODE_COUNT)) {
        Fail("writing the header");
        return false;
    }
    // The registers as they stand, without key-ons: the note that opened the
    // file comes last.
    for (uint32_t reg = 0; reg < 0x100 && m_fd >= 0; ++reg) {
        if (reg >= 0xB0 && reg <= 0xB8)
            continue;
        const bool has_code = register_to_code[reg] != RAWOPL_NO_CODE;
        if (m_registers[reg] != 0 && has_code)
            AddRegister(reg, m_registers[reg]);
        if (m_registers[0x100 + reg] != 0) {
            CheckHardware(0x100 + reg, m_registers[0x100 + reg]);
            if (has_code)
                AddRegister(0x100 + reg, m_registers[0x100 + reg]);
        }
    }
    CheckHardware(index, value);
    AddRegister(index, value);
    m_last_write_time = Now();
    return m_fd >= 0;
}

void RawOplCapture::Write(uint32_t index, uint8_t value)
{
    if (m_ended)
        return;
    if (m_fd < 0) {
        if (KeyOn(index, value))
            StartFile(index, value);
        return;
    }
    if (register_to_code[index & 0xFF] == RAWOPL_NO_CODE || value == m_registers[index])
        return;
    const uint32_t now = Now();
    const uint32_t passed = now - m_last_write_time;
    m_last_write_time = now;
    m_length_ms += passed;
    if (passed > RAWOPL_SPLIT_GAP_MS) {
        Finish();
        if (!m_ended && KeyOn(index, value))
            StartFile(index, value);
        return;
    }
    if (passed != 0) {
        if (passed > 256)
            AddPair(RAWOPL_LONG_DELAY, uint8_t((passed >> 8) - 1));
        if (passed <= 256 || (passed & 0xFF) != 0)
            AddPair(RAWOPL_SHORT_DELAY, uint8_t((passed - 1) & 0xFF));
    }
    CheckHardware(index, value);
    AddRegister(index, value);
}

void ADLIB_CaptureWrite(Adlib::Module& module, uint32_t index, uint8_t value)
{
    RawOplCapture* capture = module.capture;
    if (!capture)
        return;
    capture->Write(index, value);
    if (capture->Ended()) {
        delete capture;
        module.capture = nullptr;
    }
}

void ADLIB_RawCaptureKey(bool pressed)
{
    if (!pressed || !adlib_module)
        return;
    if (adlib_module->capture) {
        delete adlib_module->capture;
        adlib_module->capture = nullptr;
        CONSOLE_PrintLine("Stopped Raw OPL capturing.");
        return;
    }
    CONSOLE_PrintLine("Preparing to capture Raw OPL, will start with first note played.");
    adlib_module->capture = new RawOplCapture(adlib_module->register_copy);
}
