/*
 * Passes a list of calls to a guest program through tables at fixed offsets of one program
 * segment, and reads the results back from the same records. Texts, buffers and keys have to be in
 * place before Run starts the program, since the calls refer to them by offset. The segment is
 * made once and used for each run, so data placed earlier keeps its offset. ExpectCalls runs a
 * list this way and compares each result with its row.
 */
#include "support/int21_calls.h"

#include <iterator>

#include <gtest/gtest.h>

#include "dos/guest_record.h"
#include "machine/memory.h"

namespace dos_machine {

namespace {
    constexpr uint16_t KEY_COUNT = 0x3000;
    constexpr uint16_t KEY_TABLE = 0x3004;
    // The last key word starts at 3004h + 2 * 7FBh = 3FFAh, so a full key table ends just below
    // the call count at 4000h.
    constexpr uint16_t MAX_KEYS = 0x7FC;
    constexpr uint16_t CALL_COUNT = 0x4000;
    constexpr uint16_t CALL_TABLE = 0x4002;
    constexpr uint16_t RECORD_SIZE = 48;
    // The six input words fill bytes 0 to 11 of a record, and the nine result words fill bytes 16
    // to 33.
    constexpr uint16_t RESULT_OFFSET = 16;
    // 1FFEh bytes lie between the table and DATA, room for 170 whole records.
    constexpr size_t MAX_CALLS = (Int21Calls::DATA - CALL_TABLE) / RECORD_SIZE;
} // namespace

Int21Calls::Int21Calls(DosMachine& machine)
    : m_machine(machine)
    , m_psp(machine.MakePsp())
{
    // Sets the key count to zero, so a test that chooses no keys starts with an empty table.
    SetKeys({});
}

uint16_t Int21Calls::Place(const std::string& text)
{
    const uint16_t offset = Reserve(uint16_t(text.size() + 1));
    PutText(offset, text);
    return offset;
}

uint16_t Int21Calls::Reserve(uint16_t size)
{
    const uint16_t offset = m_next_place;
    // The sum is taken in 32 bits, so a size that would wrap the 16-bit offset is still reported:
    // 6000h + B000h is 11000h, not 1000h.
    EXPECT_LT(uint32_t(offset) + size, 0xF000u) << "the data area is full";
    m_next_place = uint16_t(m_next_place + size);
    return offset;
}

void Int21Calls::PutText(uint16_t offset, const std::string& text) const
{
    MEM_WriteFromHost(DOS_Linear(m_psp, offset), text.c_str(), text.size() + 1);
}

void Int21Calls::PutBytes(uint16_t offset, const std::vector<uint8_t>& bytes) const
{
    MEM_WriteFromHost(DOS_Linear(m_psp, offset), bytes.data(), bytes.size());
}

std::string Int21Calls::TextAt(uint16_t offset) const
{
    std::string text;
    // The limit of 4096 characters ends the loop when no terminator is found.
    for (uint32_t i = 0; i < 0x1000; ++i) {
        const uint8_t c = MEM_ReadByte(DOS_Linear(m_psp, uint16_t(offset + i)));
        if (c == 0)
            break;
        text += char(c);
    }
    return text;
}

std::vector<uint8_t> Int21Calls::BytesAt(uint16_t offset, size_t count) const
{
    std::vector<uint8_t> bytes(count);
    MEM_ReadToHost(DOS_Linear(m_psp, offset), bytes.data(), count);
    return bytes;
}

void Int21Calls::SetKeys(const std::vector<uint16_t>& keys) const
{
    EXPECT_LE(keys.size(), MAX_KEYS);
    MEM_WriteWord(DOS_Linear(m_psp, KEY_COUNT), uint16_t(keys.size()));
    MEM_WriteWord(DOS_Linear(m_psp, KEY_COUNT + 2), 0);
    for (size_t i = 0; i < keys.size() && i < MAX_KEYS; ++i)
        MEM_WriteWord(DOS_Linear(m_psp, uint16_t(KEY_TABLE + 2 * i)), keys[i]);
}

std::vector<Int21Result> Int21Calls::Run(const std::vector<Int21Call>& calls)
{
    std::vector<Int21Result> results;
    if (calls.size() > MAX_CALLS) {
        ADD_FAILURE() << "more calls than the table holds";
        return results;
    }
    MEM_WriteWord(DOS_Linear(m_psp, CALL_COUNT), uint16_t(calls.size()));
    for (size_t i = 0; i < calls.size(); ++i) {
        // Call 1 has its record at 4002h + 30h = 4032h, and its results at 4042h.
        const LinearAddress record = DOS_Linear(m_psp, uint16_t(CALL_TABLE + i * RECORD_SIZE));
        const uint16_t in[]
            = {calls[i].ax, calls[i].bx, calls[i].cx, calls[i].dx, calls[i].si, calls[i].di};
        for (size_t r = 0; r < std::size(in); ++r)
            MEM_WriteWord(record + LinearAddress(2 * r), in[r]);
    }
    const ProgramRun run = m_machine.RunIn(m_psp, DosMachine::ReadProgram("calls"));
    // These checks report but do not stop the run, so the list returned still has one result for
    // each call.
    EXPECT_EQ(run.exit_status, -1) << "the program ended through port F4h";
    EXPECT_FALSE(run.timed_out) << "the program ran out of time";
    for (size_t i = 0; i < calls.size(); ++i) {
        const LinearAddress out
            = DOS_Linear(m_psp, uint16_t(CALL_TABLE + i * RECORD_SIZE + RESULT_OFFSET));
        Int21Result result;
        // The order of these pointers is the layout of the result words; the flags come last, at
        // byte 32 of the record.
        uint16_t* fields[] = {&result.ax, &result.bx, &result.cx, &result.dx, &result.si,
            &result.di, &result.ds, &result.es, &result.flags};
        for (size_t r = 0; r < std::size(fields); ++r)
            *fields[r] = MEM_ReadWord(out + LinearAddress(2 * r));
        results.push_back(result);
    }
    return results;
}

std::vector<Int21Result> ExpectCalls(Int21Calls& program, const std::vector<Int21Expectation>& rows)
{
    std::vector<Int21Call> calls;
    for (const Int21Expectation& row : rows)
        calls.push_back(row.call);
    const std::vector<Int21Result> results = program.Run(calls);
    if (results.size() != rows.size()) {
        ADD_FAILURE() << "the calls did not all run";
        return results;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i << ": " << rows[i].why);
        EXPECT_EQ(results[i].Carry(), rows[i].carry);
        // The expected values are ints so that -1 differs from every 16-bit result; FFFFh is
        // expected as 65535.
        if (rows[i].ax >= 0) {
            EXPECT_EQ(results[i].ax, rows[i].ax);
        }
        if (rows[i].cx >= 0) {
            EXPECT_EQ(results[i].cx, rows[i].cx);
        }
    }
    return results;
}

} // namespace dos_machine
