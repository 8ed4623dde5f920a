// dos/psp.h -- the program segment prefix: 256 bytes at the start of every
// program's memory (MS-DOS Programmer's Reference, "Program Segment Prefix";
// RBIL table 01378). The job file table maps a program's handles to entries
// of the kernel's open-file table.
#pragma once

#include <cstdint>

#include "dos/guest_record.h"

constexpr uint32_t PSP_SIZE = 0x100;
constexpr uint16_t PSP_BUILTIN_HANDLES = 20;
constexpr uint8_t PSP_FREE_HANDLE = 0xFF;

struct [[gnu::packed]] PspLayout {
    uint8_t int20[2];                            // 00h CD 20: INT 20h
    uint16_t memory_top;                         // 02h segment just past the program's memory
    uint8_t reserved_04;                         // 04h
    uint8_t dispatcher_call[5];                  // 05h EA and the dword DEADFFFFh
    uint32_t terminate_vector;                   // 0Ah saved int 22h
    uint32_t break_vector;                       // 0Eh saved int 23h
    uint32_t critical_error_vector;              // 12h saved int 24h
    uint16_t parent_psp;                         // 16h
    uint8_t job_file_table[PSP_BUILTIN_HANDLES]; // 18h open-file index per handle, FFh free
    uint16_t environment;                        // 2Ch segment
    uint32_t stack;                              // 2Eh SS:SP of the last int 21h entry
    uint16_t handle_count;                       // 32h size of the job file table
    uint32_t handle_table;                       // 34h far pointer to it
    uint32_t previous_psp;                       // 38h
    uint8_t reserved_3c[4];                      // 3Ch
    uint16_t version;                            // 40h DOS version reported to the program
    uint8_t reserved_42[14];                     // 42h
    uint8_t int21_retf[3];                       // 50h CD 21 CB: INT 21h, RETF
    uint8_t reserved_53[9];                      // 53h
    uint8_t fcb1[16];                            // 5Ch
    uint8_t fcb2[16];                            // 6Ch
    uint8_t reserved_7c[4];                      // 7Ch
    uint8_t command_tail[128];                   // 80h length, text, CR
};
static_assert(sizeof(PspLayout) == PSP_SIZE);
static_assert(
    offsetof(PspLayout, memory_top) == 0x02 && offsetof(PspLayout, dispatcher_call) == 0x05);
static_assert(
    offsetof(PspLayout, terminate_vector) == 0x0A && offsetof(PspLayout, parent_psp) == 0x16);
static_assert(
    offsetof(PspLayout, job_file_table) == 0x18 && offsetof(PspLayout, environment) == 0x2C);
static_assert(offsetof(PspLayout, stack) == 0x2E && offsetof(PspLayout, handle_count) == 0x32);
static_assert(
    offsetof(PspLayout, handle_table) == 0x34 && offsetof(PspLayout, previous_psp) == 0x38);
static_assert(offsetof(PspLayout, version) == 0x40 && offsetof(PspLayout, int21_retf) == 0x50);
static_assert(offsetof(PspLayout, fcb1) == 0x5C && offsetof(PspLayout, fcb2) == 0x6C);
static_assert(offsetof(PspLayout, command_tail) == 0x80);

// The first PSP ever initialised (the first shell's).
extern uint16_t dos_root_psp;

class GuestPsp : public GuestRecordView {
public:
    explicit GuestPsp(uint16_t segment)
        : GuestRecordView(DOS_Linear(segment, 0))
        , m_segment(segment)
    {
    }
    uint16_t Segment() const { return m_segment; }

    // A fresh PSP for a block of `size` paragraphs: zeroed, the entry
    // instructions, the current PSP as parent, the exit vectors saved, and the
    // 20 built-in handles, all free.
    void Initialise(uint16_t size) const;

    uint16_t MemoryTop() const { return Get(GUEST_FIELD(PspLayout, memory_top)); }
    void SetMemoryTop(uint16_t segment) const { Set(GUEST_FIELD(PspLayout, memory_top), segment); }
    uint16_t Parent() const { return Get(GUEST_FIELD(PspLayout, parent_psp)); }
    void SetParent(uint16_t psp) const { Set(GUEST_FIELD(PspLayout, parent_psp), psp); }
    uint16_t Environment() const { return Get(GUEST_FIELD(PspLayout, environment)); }
    void SetEnvironment(uint16_t segment) const
    {
        Set(GUEST_FIELD(PspLayout, environment), segment);
    }
    FarPtr16 Stack() const { return Get(GUEST_FIELD(PspLayout, stack)); }
    void SetStack(FarPtr16 stack) const { Set(GUEST_FIELD(PspLayout, stack), stack); }
    uint16_t HandleCount() const { return Get(GUEST_FIELD(PspLayout, handle_count)); }
    void SetHandleCount(uint16_t count) const { Set(GUEST_FIELD(PspLayout, handle_count), count); }
    FarPtr16 HandleTable() const { return Get(GUEST_FIELD(PspLayout, handle_table)); }
    void SetHandleTable(FarPtr16 table) const { Set(GUEST_FIELD(PspLayout, handle_table), table); }
    uint16_t Version() const { return Get(GUEST_FIELD(PspLayout, version)); }
    void SetVersion(uint16_t version) const { Set(GUEST_FIELD(PspLayout, version), version); }

    // The job file table, found through the pointer at 34h.
    uint8_t TranslateHandle(uint16_t handle) const; // FFh beyond the table
    void StoreHandle(uint16_t handle, uint8_t index) const;
    uint8_t FreeHandleSlot() const;            // lowest free handle, FFh when none
    uint8_t FindHandleOf(uint8_t index) const; // lowest handle naming the index, FFh when none
    // Copies handles 0-19 of the source PSP; with add_references every file so
    // inherited gains a reference, and entries that may not be inherited (no
    // file, or open mode bit 7) become free.
    void InheritHandles(const GuestPsp& source, bool add_references) const;
    // int 21h AH=67h: room for `count` handles. Up to 20 only sets the size to
    // 20; a table of count + 2 entries that the current one holds only sets the
    // size; a larger one is taken from the private area with the current
    // entries copied and the rest free, the PSP's own until its program ends
    // (a table it replaces goes back at once). False, after recording error 8,
    // when the area cannot hold it.
    bool GrowHandleTable(uint16_t count) const;
    // Closes every handle of the table (a program ends).
    void ReleaseAllHandles() const;

    // Vectors 22h-24h into the PSP and back.
    void KeepExitVectors() const;
    void ReinstateExitVectors() const;

    void StoreCommandTail(FarPtr16 tail) const; // 128 bytes; null: empty tail
    void StoreFcb1(FarPtr16 fcb) const;         // 16 bytes; null: nothing
    void StoreFcb2(FarPtr16 fcb) const;

private:
    uint16_t m_segment;
};
