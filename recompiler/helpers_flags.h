// recompiler/helpers_flags.h -- run-time helpers of conditional jumps (the
// sixteen condition tests) and of the instructions that set single flags.
//
// The conditions are the shared ALU_ConditionOf of the interpreter cores: they
// read the lazy flags and change nothing, so one pending operation may be
// tested several times. Each returns 1 when its condition holds, else 0
// (generated code tests all 32 bits). STC, CLC and CMC make the flags word
// current first; SAHF keeps OF as the pending operation produced it. None of
// them can fail or throw; the flag-word helpers return 0.
#pragma once

#include <cstdint>

uint32_t DYNREC_ConditionO() noexcept;
uint32_t DYNREC_ConditionNO() noexcept;
uint32_t DYNREC_ConditionB() noexcept;
uint32_t DYNREC_ConditionNB() noexcept;
uint32_t DYNREC_ConditionZ() noexcept;
uint32_t DYNREC_ConditionNZ() noexcept;
uint32_t DYNREC_ConditionBE() noexcept;
uint32_t DYNREC_ConditionNBE() noexcept;
uint32_t DYNREC_ConditionS() noexcept;
uint32_t DYNREC_ConditionNS() noexcept;
uint32_t DYNREC_ConditionP() noexcept;
uint32_t DYNREC_ConditionNP() noexcept;
uint32_t DYNREC_ConditionL() noexcept;
uint32_t DYNREC_ConditionNL() noexcept;
uint32_t DYNREC_ConditionLE() noexcept;
uint32_t DYNREC_ConditionNLE() noexcept;

uint32_t DYNREC_Stc() noexcept;
uint32_t DYNREC_Clc() noexcept;
uint32_t DYNREC_Cmc() noexcept;
uint32_t DYNREC_Cld() noexcept;
uint32_t DYNREC_Std() noexcept;
// The argument is AX (AH in bits 8-15).
uint32_t DYNREC_Sahf(uint32_t ax) noexcept;
