// recompiler/run_level.h -- entering translated code, and leaving it again when
// a function it called throws.
//
// Generated code has no unwind information, so no C++ exception may travel
// through its frames. Each call of the recompiler's run function opens a run
// level; translated code is entered only through DYNREC_EnterCode, which marks
// the innermost level as running generated code and remembers where to resume.
// A function called from generated code that may throw (a fatal error, the
// quit request, the nesting cap of the run loops) runs under DYNREC_Guard
// (helper_guard.h), which catches the exception, keeps it in the level and
// jumps back to DYNREC_EnterCode, which throws it again from there.
//
// Levels nest when a helper starts a nested run (a page fault, a callback):
// each level keeps the running block of the level around it and gives it back
// when it closes, and the code space of a block that an outer level is still
// running is never taken for a new translation.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <exception>

struct CacheBlock;

struct DynrecRunLevel {
    DynrecRunLevel* outer = nullptr;
    CacheBlock* outer_running_block = nullptr; // the block the outer level was running
    bool in_generated_code = false;
    std::exception_ptr error; // caught in generated code, thrown again on the way out
    std::jmp_buf resume;
};

// The innermost open level, or none.
extern DynrecRunLevel* dynrec_run_level;

// Opens a run level for its lifetime (one per call of the run function).
class DynrecRunScope {
public:
    DynrecRunScope();
    ~DynrecRunScope();
    DynrecRunScope(const DynrecRunScope&) = delete;
    DynrecRunScope& operator=(const DynrecRunScope&) = delete;

private:
    DynrecRunLevel m_level;
};

// Runs translated code at `code` through the entry thunk at the innermost run
// level (one must be open) and returns its BlockExit; throws what a guarded
// callee caught.
uint32_t DYNREC_EnterCode(const uint8_t* code);

// True when an outer run level is in the middle of running `block`.
bool DYNREC_RunByOuterLevel(const CacheBlock* block);
