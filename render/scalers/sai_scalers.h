// render/scalers/sai_scalers.h -- the line functions of the SaI family
// (2xSaI, Super2xSaI, SuperEagle), one per scaler, output depth (15, 16, 32
// bits) and form (Linear for outputs that may only be written, Random
// otherwise), as the scaler table holds them. There is no 8-bit form: the
// rules mix colours.
#pragma once

void SCALER_2xSaILinear15();
void SCALER_2xSaILinear16();
void SCALER_2xSaILinear32();
void SCALER_2xSaIRandom15();
void SCALER_2xSaIRandom16();
void SCALER_2xSaIRandom32();

void SCALER_Super2xSaILinear15();
void SCALER_Super2xSaILinear16();
void SCALER_Super2xSaILinear32();
void SCALER_Super2xSaIRandom15();
void SCALER_Super2xSaIRandom16();
void SCALER_Super2xSaIRandom32();

void SCALER_SuperEagleLinear15();
void SCALER_SuperEagleLinear16();
void SCALER_SuperEagleLinear32();
void SCALER_SuperEagleRandom15();
void SCALER_SuperEagleRandom16();
void SCALER_SuperEagleRandom32();
