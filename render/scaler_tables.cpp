// The records of the cache-based scalers, with their block line functions by
// output depth (8, 15, 16, 32 bits) in both forms.
#include "render/scaler_tables.h"

#include "render/scalers/block_scalers.h"
#include "render/scalers/sai_scalers.h"

// Binds each cache-based scaler to its magnification and to the functions that draw its lines. The
// first function list serves outputs that may only be written, the second those that may also be
// read, and both are indexed by ScalerOutputDepth. AdvMame compares and copies whole cells without
// looking at colour fields, so one 16-bit function fills both the 15- and 16-bit slots.
const BlockScalerSet scaler_advmame_2x = {"AdvMame2x", SCALER_ANY_DEPTH, 2, 2,
    {SCALER_AdvMame2xLinear8, SCALER_AdvMame2xLinear16, SCALER_AdvMame2xLinear16,
        SCALER_AdvMame2xLinear32},
    {SCALER_AdvMame2xRandom8, SCALER_AdvMame2xRandom16, SCALER_AdvMame2xRandom16,
        SCALER_AdvMame2xRandom32}};
const BlockScalerSet scaler_advmame_3x = {"AdvMame3x", SCALER_ANY_DEPTH, 3, 3,
    {SCALER_AdvMame3xLinear8, SCALER_AdvMame3xLinear16, SCALER_AdvMame3xLinear16,
        SCALER_AdvMame3xLinear32},
    {SCALER_AdvMame3xRandom8, SCALER_AdvMame3xRandom16, SCALER_AdvMame3xRandom16,
        SCALER_AdvMame3xRandom32}};
// Blending needs colour fields, so the 8-bit slot is null and the flags ask for an RGB output. The
// 15- and 16-bit slots differ because their green masks do.
const BlockScalerSet scaler_advinterp_2x = {"AdvInterp2x", SCALER_RGB_DEPTHS, 2, 2,
    {nullptr, SCALER_AdvInterp2xLinear15, SCALER_AdvInterp2xLinear16, SCALER_AdvInterp2xLinear32},
    {nullptr, SCALER_AdvInterp2xRandom15, SCALER_AdvInterp2xRandom16, SCALER_AdvInterp2xRandom32}};
const BlockScalerSet scaler_advinterp_3x = {"AdvInterp3x", SCALER_RGB_DEPTHS, 3, 3,
    {nullptr, SCALER_AdvInterp3xLinear15, SCALER_AdvInterp3xLinear16, SCALER_AdvInterp3xLinear32},
    {nullptr, SCALER_AdvInterp3xRandom15, SCALER_AdvInterp3xRandom16, SCALER_AdvInterp3xRandom32}};
// Unlike AdvInterp, both 16-bit-wide depths share one function here.
const BlockScalerSet scaler_hq_2x = {"HQ2x", SCALER_RGB_DEPTHS, 2, 2,
    {nullptr, SCALER_Hq2xLinear16, SCALER_Hq2xLinear16, SCALER_Hq2xLinear32},
    {nullptr, SCALER_Hq2xRandom16, SCALER_Hq2xRandom16, SCALER_Hq2xRandom32}};
const BlockScalerSet scaler_hq_3x = {"HQ3x", SCALER_RGB_DEPTHS, 3, 3,
    {nullptr, SCALER_Hq3xLinear16, SCALER_Hq3xLinear16, SCALER_Hq3xLinear32},
    {nullptr, SCALER_Hq3xRandom16, SCALER_Hq3xRandom16, SCALER_Hq3xRandom32}};
// The SaI rules read two rows down and two cells right.
const BlockScalerSet scaler_2xsai = {"2xSaI", SCALER_RGB_DEPTHS, 2, 2,
    {nullptr, SCALER_2xSaILinear15, SCALER_2xSaILinear16, SCALER_2xSaILinear32},
    {nullptr, SCALER_2xSaIRandom15, SCALER_2xSaIRandom16, SCALER_2xSaIRandom32}, 2};
const BlockScalerSet scaler_super2xsai = {"Super2xSaI", SCALER_RGB_DEPTHS, 2, 2,
    {nullptr, SCALER_Super2xSaILinear15, SCALER_Super2xSaILinear16, SCALER_Super2xSaILinear32},
    {nullptr, SCALER_Super2xSaIRandom15, SCALER_Super2xSaIRandom16, SCALER_Super2xSaIRandom32}, 2};
const BlockScalerSet scaler_supereagle = {"SuperEagle", SCALER_RGB_DEPTHS, 2, 2,
    {nullptr, SCALER_SuperEagleLinear15, SCALER_SuperEagleLinear16, SCALER_SuperEagleLinear32},
    {nullptr, SCALER_SuperEagleRandom15, SCALER_SuperEagleRandom16, SCALER_SuperEagleRandom32}, 2};
