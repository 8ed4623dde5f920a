// The Super2xSaI line functions: the Super2xSaI rule in the SaI frame, per output depth
// and form.
#include <cstdint>

#include "render/scalers/sai_frame.h"
#include "render/scalers/sai_rules.h"
#include "render/scalers/sai_scalers.h"

void SCALER_Super2xSaILinear15()
{
    SCALER_SaiLine<uint16_t, true, Super2xSaIStep<uint16_t, 15>>();
}
void SCALER_Super2xSaILinear16()
{
    SCALER_SaiLine<uint16_t, true, Super2xSaIStep<uint16_t, 16>>();
}
void SCALER_Super2xSaILinear32()
{
    SCALER_SaiLine<uint32_t, true, Super2xSaIStep<uint32_t, 32>>();
}
void SCALER_Super2xSaIRandom15()
{
    SCALER_SaiLine<uint16_t, false, Super2xSaIStep<uint16_t, 15>>();
}
void SCALER_Super2xSaIRandom16()
{
    SCALER_SaiLine<uint16_t, false, Super2xSaIStep<uint16_t, 16>>();
}
void SCALER_Super2xSaIRandom32()
{
    SCALER_SaiLine<uint32_t, false, Super2xSaIStep<uint32_t, 32>>();
}
