// The SuperEagle line functions: the SuperEagle rule in the SaI frame, per output depth
// and form.
#include <cstdint>

#include "render/scalers/sai_frame.h"
#include "render/scalers/sai_rules.h"
#include "render/scalers/sai_scalers.h"

void SCALER_SuperEagleLinear15()
{
    SCALER_SaiLine<uint16_t, true, SuperEagleStep<uint16_t, 15>>();
}
void SCALER_SuperEagleLinear16()
{
    SCALER_SaiLine<uint16_t, true, SuperEagleStep<uint16_t, 16>>();
}
void SCALER_SuperEagleLinear32()
{
    SCALER_SaiLine<uint32_t, true, SuperEagleStep<uint32_t, 32>>();
}
void SCALER_SuperEagleRandom15()
{
    SCALER_SaiLine<uint16_t, false, SuperEagleStep<uint16_t, 15>>();
}
void SCALER_SuperEagleRandom16()
{
    SCALER_SaiLine<uint16_t, false, SuperEagleStep<uint16_t, 16>>();
}
void SCALER_SuperEagleRandom32()
{
    SCALER_SaiLine<uint32_t, false, SuperEagleStep<uint32_t, 32>>();
}
