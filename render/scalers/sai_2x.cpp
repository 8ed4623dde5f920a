// The 2xSaI line functions: the 2xSaI rule in the SaI frame, per output depth
// and form.
#include <cstdint>

#include "render/scalers/sai_frame.h"
#include "render/scalers/sai_rules.h"
#include "render/scalers/sai_scalers.h"

void SCALER_2xSaILinear15()
{
    SCALER_SaiLine<uint16_t, true, Sai2xStep<uint16_t, 15>>();
}
void SCALER_2xSaILinear16()
{
    SCALER_SaiLine<uint16_t, true, Sai2xStep<uint16_t, 16>>();
}
void SCALER_2xSaILinear32()
{
    SCALER_SaiLine<uint32_t, true, Sai2xStep<uint32_t, 32>>();
}
void SCALER_2xSaIRandom15()
{
    SCALER_SaiLine<uint16_t, false, Sai2xStep<uint16_t, 15>>();
}
void SCALER_2xSaIRandom16()
{
    SCALER_SaiLine<uint16_t, false, Sai2xStep<uint16_t, 16>>();
}
void SCALER_2xSaIRandom32()
{
    SCALER_SaiLine<uint32_t, false, Sai2xStep<uint32_t, 32>>();
}
