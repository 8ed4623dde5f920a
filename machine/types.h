// machine/types.h -- address types shared by everything that touches guest memory.
#pragma once

#include <cstdint>

using LinearAddress = uint32_t; // guest linear address; physical while paging is off
using PhysAddress = uint32_t;   // guest physical address; 4 KB pages

// Real-mode far pointer: segment in the high 16 bits, offset in the low 16 bits
// (the layout of an interrupt-vector entry).
using FarPtr16 = uint32_t;

constexpr FarPtr16 FarPtr16Make(uint16_t segment, uint16_t offset)
{
    return (uint32_t(segment) << 16) | offset;
}
constexpr uint16_t FarPtr16Segment(FarPtr16 ptr)
{
    return uint16_t(ptr >> 16);
}
constexpr uint16_t FarPtr16Offset(FarPtr16 ptr)
{
    return uint16_t(ptr);
}
constexpr LinearAddress FarPtr16Linear(FarPtr16 ptr)
{
    return (LinearAddress(FarPtr16Segment(ptr)) << 4) + FarPtr16Offset(ptr);
}
