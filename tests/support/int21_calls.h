// tests/support/int21_calls.h -- int 21h calls made by a guest program on the
// DOS machine: the test lists the calls (registers going in), places texts and
// buffers in the program's segment, and reads back what every call left in
// the registers. The program (tests/guest/dos/calls.asm) executes INT 21h
// itself, so every call goes through the guest vector, the stub and the
// kernel; its int 16h handler serves keys the test chose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/dos_machine.h"

namespace dos_machine {

struct Int21Call {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
};

struct Int21Result {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t ds = 0;
    uint16_t es = 0;
    uint16_t flags = 0;
    bool Carry() const { return flags & 0x0001; }
    bool Zero() const { return flags & 0x0040; }
};

class Int21Calls {
public:
    // Free places in the program's segment for texts and buffers.
    static constexpr uint16_t DATA = 0x6000;

    explicit Int21Calls(DosMachine& machine);

    uint16_t Psp() const { return m_psp; }
    // Places a zero-terminated text (or reserves room) in the data area and
    // returns its offset; each place follows the last.
    uint16_t Place(const std::string& text);
    uint16_t Reserve(uint16_t size);
    // A zero-terminated text (or raw bytes) at an offset of the segment.
    void PutText(uint16_t offset, const std::string& text) const;
    void PutBytes(uint16_t offset, const std::vector<uint8_t>& bytes) const;
    std::string TextAt(uint16_t offset) const; // up to its terminator
    std::vector<uint8_t> BytesAt(uint16_t offset, size_t count) const;
    // What the program's int 16h hands out (the AX of each key: scan code
    // high, character low).
    void SetKeys(const std::vector<uint16_t>& keys) const;

    // Runs the calls in order; fails the test when the program does not
    // return normally.
    std::vector<Int21Result> Run(const std::vector<Int21Call>& calls);

private:
    DosMachine& m_machine;
    uint16_t m_psp;
    uint16_t m_next_place = DATA;
};

// One call and what it must leave: CF, and AX and CX unless they are -1.
struct Int21Expectation {
    Int21Call call;
    bool carry;
    int ax;
    int cx;
    const char* why;
};
// Runs the calls and checks each row (a SCOPED_TRACE of its reason); returns
// the results for further checks.
std::vector<Int21Result> ExpectCalls(
    Int21Calls& program, const std::vector<Int21Expectation>& rows);

} // namespace dos_machine
