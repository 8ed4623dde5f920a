// The records of the cache-based scalers. Their block line functions come
// with the scalers themselves; until a scaler is built its slots stay empty
// and the render pipeline uses the simple set alone.
#include "render/scaler_tables.h"

const BlockScalerSet scaler_advmame_2x = {"AdvMame2x", SCALER_ANY_DEPTH, 2, 2, {}, {}};
const BlockScalerSet scaler_advmame_3x = {"AdvMame3x", SCALER_ANY_DEPTH, 3, 3, {}, {}};
const BlockScalerSet scaler_advinterp_2x = {"AdvInterp2x", SCALER_RGB_DEPTHS, 2, 2, {}, {}};
const BlockScalerSet scaler_advinterp_3x = {"AdvInterp3x", SCALER_RGB_DEPTHS, 3, 3, {}, {}};
const BlockScalerSet scaler_hq_2x = {"HQ2x", SCALER_RGB_DEPTHS, 2, 2, {}, {}};
const BlockScalerSet scaler_hq_3x = {"HQ3x", SCALER_RGB_DEPTHS, 3, 3, {}, {}};
const BlockScalerSet scaler_2xsai = {"2xSaI", SCALER_RGB_DEPTHS, 2, 2, {}, {}};
const BlockScalerSet scaler_super2xsai = {"Super2xSaI", SCALER_RGB_DEPTHS, 2, 2, {}, {}};
const BlockScalerSet scaler_supereagle = {"SuperEagle", SCALER_RGB_DEPTHS, 2, 2, {}, {}};

bool SCALER_BlockSetComplete(const BlockScalerSet& set)
{
    for (uint32_t depth = 0; depth < 4; ++depth) {
        if ((set.flags & (1u << depth)) && (!set.linear[depth] || !set.random[depth]))
            return false;
    }
    return true;
}
