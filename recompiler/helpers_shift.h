// recompiler/helpers_shift.h -- run-time helpers of the shift group (C0, C1,
// D0-D3) and of SHLD and SHRD, for translated code.
//
// The flag forms are the shared operations of cores/alu/shift.h: SHL, SHR,
// SAR, SHLD and SHRD record lazy flags; ROL, ROR, RCL and RCR write CF and OF
// into the flags word with the other flags made current. The NoFlags twins
// compute the same value and touch no flag state (RCL and RCR have none).
// Arguments: (value, count) or, for the double shifts, (destination, source,
// count); the count arrives reduced to 0-31, and a count of 0 returns the
// value with every flag left as it was. None of them can fail or throw.
#pragma once

#include <cstdint>

uint32_t DYNREC_Shl8(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shl16(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shl32(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shl8NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shl16NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shl32NoFlags(uint32_t value, uint32_t count) noexcept;

uint32_t DYNREC_Shr8(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shr16(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shr32(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shr8NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shr16NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Shr32NoFlags(uint32_t value, uint32_t count) noexcept;

uint32_t DYNREC_Sar8(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Sar16(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Sar32(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Sar8NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Sar16NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Sar32NoFlags(uint32_t value, uint32_t count) noexcept;

uint32_t DYNREC_Rol8(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rol16(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rol32(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rol8NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rol16NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rol32NoFlags(uint32_t value, uint32_t count) noexcept;

uint32_t DYNREC_Ror8(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Ror16(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Ror32(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Ror8NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Ror16NoFlags(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Ror32NoFlags(uint32_t value, uint32_t count) noexcept;

uint32_t DYNREC_Rcl8(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rcl16(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rcl32(uint32_t value, uint32_t count) noexcept;

uint32_t DYNREC_Rcr8(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rcr16(uint32_t value, uint32_t count) noexcept;
uint32_t DYNREC_Rcr32(uint32_t value, uint32_t count) noexcept;

uint32_t DYNREC_Shld16(uint32_t destination, uint32_t source, uint32_t count) noexcept;
uint32_t DYNREC_Shld32(uint32_t destination, uint32_t source, uint32_t count) noexcept;
uint32_t DYNREC_Shld16NoFlags(uint32_t destination, uint32_t source, uint32_t count) noexcept;
uint32_t DYNREC_Shld32NoFlags(uint32_t destination, uint32_t source, uint32_t count) noexcept;

uint32_t DYNREC_Shrd16(uint32_t destination, uint32_t source, uint32_t count) noexcept;
uint32_t DYNREC_Shrd32(uint32_t destination, uint32_t source, uint32_t count) noexcept;
uint32_t DYNREC_Shrd16NoFlags(uint32_t destination, uint32_t source, uint32_t count) noexcept;
uint32_t DYNREC_Shrd32NoFlags(uint32_t destination, uint32_t source, uint32_t count) noexcept;
