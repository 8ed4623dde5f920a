// dos/device_con.h -- CON, the console: keys from the keyboard BIOS (int 16h)
// and output through the video BIOS, with the ANSI.SYS escape sequences
// ESC [ ... A-D, H, f, J, K, M, m, s, u (MS-DOS User's Guide, "ANSI.SYS").
#pragma once

#include <cstdint>

#include "dos/dos_devices.h"

class device_CON final : public DOS_Device {
public:
    device_CON();

    bool Read(uint8_t* data, uint16_t& size) override;
    bool Write(const uint8_t* data, uint16_t& size) override;
    bool Seek(uint32_t& position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;
    bool IoctlRead(LinearAddress buffer, uint16_t size, uint16_t& result) override;
    bool IoctlWrite(LinearAddress buffer, uint16_t size, uint16_t& result) override;

    // ANSI.SYS keeps room for ten parameters; a sequence with more keeps the
    // first ten and ignores the rest.
    static constexpr uint8_t MAX_PARAMETERS = 10;

private:
    void WriteByte(uint8_t byte);
    void Output(uint8_t character);
    void ClearSequence();
    void SequenceByte(uint8_t byte);
    void SelectGraphicRendition();

    uint8_t m_pending_key = 0; // scan code of an extended key still to be read
    uint8_t m_last_written = 0;
    bool m_escape_seen = false;
    bool m_in_sequence = false; // after ESC [
    bool m_colour_in_use = false;
    uint8_t m_attribute = 0x07;
    uint8_t m_parameters[MAX_PARAMETERS] = {};
    uint8_t m_parameter_index = 0; // MAX_PARAMETERS once the list is full
    uint8_t m_saved_column = 0;
    uint8_t m_saved_row = 0;
};
