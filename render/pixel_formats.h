// render/pixel_formats.h -- the pixel formats between the adapter, the render
// pipeline and the output, and the conversion of a source pixel to the output
// format. 15-bit: red 10-14, green 5-9, blue 0-4 (bit 15 no colour); 16-bit:
// red 11-15, green 5-10, blue 0-4; 32-bit: 0x00RRGGBB. 8-bit sources are
// palette indices, converted through render_state.lookup.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "render/render_state.h"

template <ScalerSourceKind S>
using SourcePixel = std::conditional_t<S == SRC_32BIT, uint32_t,
    std::conditional_t<S == SRC_15BIT || S == SRC_16BIT, uint16_t, uint8_t>>;

template <ScalerOutputDepth O>
using OutputPixel = std::conditional_t<O == OUT_32BIT, uint32_t,
    std::conditional_t<O == OUT_8BIT, uint8_t, uint16_t>>;

// Fixed conversions between the RGB formats: fields keep their top bits; a
// field that grows gets zero low bits.
constexpr uint16_t RENDER_Rgb15To16(uint32_t p)
{
    return uint16_t(((p << 1) & 0xFFC0) | (p & 0x1F));
}
constexpr uint32_t RENDER_Rgb15To32(uint32_t p)
{
    return ((p << 9) & 0xF80000) | ((p << 6) & 0xF800) | ((p << 3) & 0xF8);
}
constexpr uint16_t RENDER_Rgb16To15(uint32_t p)
{
    return uint16_t(((p >> 1) & 0x7FE0) | (p & 0x1F));
}
constexpr uint32_t RENDER_Rgb16To32(uint32_t p)
{
    return ((p << 8) & 0xF80000) | ((p << 5) & 0xFC00) | ((p << 3) & 0xF8);
}
constexpr uint16_t RENDER_Rgb32To15(uint32_t p)
{
    return uint16_t(((p >> 9) & 0x7C00) | ((p >> 6) & 0x3E0) | ((p >> 3) & 0x1F));
}
constexpr uint16_t RENDER_Rgb32To16(uint32_t p)
{
    return uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x7E0) | ((p >> 3) & 0x1F));
}

// A source pixel at the output depth. SRC_8BIT_PALETTE converts as SRC_8BIT.
template <ScalerSourceKind S, ScalerOutputDepth O>
inline OutputPixel<O> RENDER_ConvertPixel(SourcePixel<S> p)
{
    if constexpr (S == SRC_8BIT || S == SRC_8BIT_PALETTE) {
        if constexpr (O == OUT_8BIT)
            return p;
        else if constexpr (O == OUT_32BIT)
            return render_state.lookup.b32[p];
        else
            return render_state.lookup.b16[p];
    } else if constexpr ((S == SRC_15BIT && O == OUT_15BIT) || (S == SRC_16BIT && O == OUT_16BIT)
        || (S == SRC_32BIT && O == OUT_32BIT)) {
        return p;
    } else if constexpr (S == SRC_15BIT) {
        static_assert(O != OUT_8BIT, "no 8-bit output of an RGB source");
        if constexpr (O == OUT_16BIT)
            return RENDER_Rgb15To16(p);
        else
            return RENDER_Rgb15To32(p);
    } else if constexpr (S == SRC_16BIT) {
        static_assert(O != OUT_8BIT, "no 8-bit output of an RGB source");
        if constexpr (O == OUT_15BIT)
            return RENDER_Rgb16To15(p);
        else
            return RENDER_Rgb16To32(p);
    } else {
        static_assert(O != OUT_8BIT, "no 8-bit output of an RGB source");
        if constexpr (O == OUT_15BIT)
            return RENDER_Rgb32To15(p);
        else
            return RENDER_Rgb32To16(p);
    }
}

// Unaligned loads and stores of pixels and 8-byte units: source lines may
// start anywhere in video memory.
template <typename T> inline T RENDER_Load(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
template <typename T> inline void RENDER_Store(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof(T));
}
