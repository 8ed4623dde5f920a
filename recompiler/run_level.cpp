// Run levels: entering translated code and leaving it by longjmp when a guarded
// callee caught an exception.
//
// Only frames of generated code and of the entry thunk lie between the guard
// and DYNREC_EnterCode when the jump is taken: the guard's C++ callers have
// been unwound by the exception itself, and the guard holds no object with a
// destructor. setjmp keeps the callee-saved registers, the thunk's saved rbx
// among them.
#include "recompiler/run_level.h"

#include <cstdlib>
#include <utility>

#include "config/fatal_error.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/helper_guard.h"

DynrecRunLevel* dynrec_run_level = nullptr;

DynrecRunScope::DynrecRunScope()
{
    m_level.outer = dynrec_run_level;
    m_level.outer_running_block = dynrec_cache.running_block;
    dynrec_run_level = &m_level;
}

DynrecRunScope::~DynrecRunScope()
{
    dynrec_run_level = m_level.outer;
    CacheBlock* const outer = m_level.outer_running_block;
    dynrec_cache.running_block = outer;
    // The nested run took the mark back at its own entries; the outer block
    // may have been cleared meanwhile (a fault handler rewrote its code).
    dynrec_cache.running_block_cleared = outer && !outer->page;
}

uint32_t DYNREC_EnterCode(const uint8_t* code)
{
    DynrecRunLevel* const level = dynrec_run_level;
    if (!level)
        UTIL_FatalError("DYNREC: translated code entered outside a run level");
    if (setjmp(level->resume) != 0) {
        level->in_generated_code = false;
        std::exception_ptr error = std::exchange(level->error, nullptr);
        std::rethrow_exception(error);
    }
    level->in_generated_code = true;
    const uint32_t exit = dynrec_cache.entry_thunk(code);
    level->in_generated_code = false;
    return exit;
}

bool DYNREC_RunByOuterLevel(const CacheBlock* block)
{
    for (const DynrecRunLevel* level = dynrec_run_level; level; level = level->outer) {
        if (level->outer && level->outer->in_generated_code && level->outer_running_block == block)
            return true;
    }
    return false;
}

bool DYNREC_KeepForGeneratedCode()
{
    DynrecRunLevel* const level = dynrec_run_level;
    if (!level || !level->in_generated_code)
        return false;
    level->error = std::current_exception();
    return true;
}

void DYNREC_LeaveGeneratedCode()
{
    std::longjmp(dynrec_run_level->resume, 1);
}
