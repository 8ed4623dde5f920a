// recompiler/helper_guard.h -- the one guard around functions generated code
// calls that may throw.
//
// The rule for everything generated code calls: it is noexcept (the ALU, shift,
// condition, flag and divide helpers), or it guards its own work with
// DYNREC_Guard (the checked memory, stack and string helpers), or generated
// code calls it through DynrecGuarded<F>::Call (CPU routines, port access,
// anything else of the machine).
//
// Outside generated code (a test, the run loop itself) the guard lets the
// exception pass as usual.
#pragma once

#include <utility>

// Inside a catch handler: keeps the exception in the innermost run level when
// that level is running generated code. False: not in generated code.
bool DYNREC_KeepForGeneratedCode();

// Returns to the innermost run level's DYNREC_EnterCode, which throws the kept
// exception. Only after DYNREC_KeepForGeneratedCode returned true.
[[noreturn]] void DYNREC_LeaveGeneratedCode();

// Runs `work` and returns its result; an exception it throws leaves the
// generated code that called us. Nothing with a destructor lives in this frame
// when it is left, so jumping over it is sound.
template <typename Work> inline auto DYNREC_Guard(Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (...) {
        if (!DYNREC_KeepForGeneratedCode())
            throw;
    }
    DYNREC_LeaveGeneratedCode();
}

// `Call` is F run under the guard, with F's own signature: the address to give
// generated code for a function of the machine that may throw.
template <auto F> struct DynrecGuarded;
template <typename R, typename... Args, R (*F)(Args...)> struct DynrecGuarded<F> {
    static R Call(Args... args)
    {
        return DYNREC_Guard([&]() -> R { return F(std::forward<Args>(args)...); });
    }
};
