// sound/adlib_capture.h -- the raw OPL capture: the register writes a program
// makes to the FM chip, with their timing, in a .dro file that players replay
// on an OPL emulator or a real chip. Armed by a hot key, it opens its file at
// the first note played, starting with a dump of the registers as they stand.
//
// The file is the raw-OPL version 2 layout (header, a map of 122 register
// codes, then pairs of code and value), but for its first eight bytes, which
// read "QVRAWOPL".
#pragma once

#include <cstdint>
#include <string>

// Sizes and codes of the file.
constexpr uint32_t RAWOPL_HEADER_BYTES = 26;
constexpr uint32_t RAWOPL_CODE_COUNT = 122;
constexpr uint32_t RAWOPL_DATA_OFFSET = RAWOPL_HEADER_BYTES + RAWOPL_CODE_COUNT;
constexpr uint8_t RAWOPL_SHORT_DELAY = 0x7A; // value + 1 ms
constexpr uint8_t RAWOPL_LONG_DELAY = 0x7B;  // (value + 1) x 256 ms
constexpr uint8_t RAWOPL_NO_CODE = 0xFF;
// A gap longer than this ends the file; the next note starts a new one.
constexpr uint32_t RAWOPL_SPLIT_GAP_MS = 30000;

// Hardware types of the header.
enum RawOplHardware : uint8_t {
    RAWOPL_OPL2 = 0,
    RAWOPL_DUAL_OPL2 = 1,
    RAWOPL_OPL3 = 2,
};

class RawOplCapture {
public:
    // register_copy: the module's copy of the 512 registers, read for the
    // dump at the start of each file and for the writes that change nothing.
    explicit RawOplCapture(const uint8_t* register_copy);
    // Finishes an open file.
    ~RawOplCapture();
    RawOplCapture(const RawOplCapture&) = delete;
    RawOplCapture& operator=(const RawOplCapture&) = delete;

    // A register write (000h-1FFh) that goes to the engine, before the
    // module's register copy takes it.
    void Write(uint32_t index, uint8_t value);
    // A write to the file failed: the capture is over, its file finished.
    bool Ended() const { return m_ended; }
    bool Recording() const { return m_fd >= 0; }

    uint8_t code_to_register[127];
    uint8_t register_to_code[256];

private:
    bool StartFile(uint32_t index, uint8_t value);
    void AddPair(uint8_t code, uint8_t value);
    void AddRegister(uint32_t index, uint8_t value);
    void CheckHardware(uint32_t index, uint8_t value);
    bool FlushPairs();
    void Finish();
    void Fail(const char* what);

    uint8_t m_header[RAWOPL_HEADER_BYTES] = {};
    int m_fd = -1;
    std::string m_path;
    uint32_t m_last_write_time = 0; // ms of pic_elapsed_ticks
    uint8_t m_buffer[1024] = {};
    uint32_t m_buffer_used = 0;
    uint32_t m_pairs = 0;          // in the file
    uint32_t m_length_ms = 0;      // the gaps measured so far
    uint32_t m_file_length_ms = 0; // the delays that reached the file
    const uint8_t* m_registers;
    bool m_ended = false;
};

namespace Adlib {
class Module;
}

// The hot key (Ctrl+Alt+F7): arms a capture, or stops the armed one.
void ADLIB_RawCaptureKey(bool pressed);
// The capture step of a register write the module passes to its engine:
// with a capture armed, before the register copy takes the value.
void ADLIB_CaptureWrite(Adlib::Module& module, uint32_t index, uint8_t value);
