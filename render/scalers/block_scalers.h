// render/scalers/block_scalers.h -- the line functions of the cache-based
// scalers, one per set, output depth and form (Linear for outputs that may
// only be written, Random otherwise), as the scaler table holds them. The
// functions named 16 serve 15-bit output too where the set treats the cells
// without regard to their colour layout (AdvMame) or reads them as 5-6-5 (hq).
#pragma once

void SCALER_AdvMame2xLinear8();
void SCALER_AdvMame2xRandom8();
void SCALER_AdvMame2xLinear16();
void SCALER_AdvMame2xRandom16();
void SCALER_AdvMame2xLinear32();
void SCALER_AdvMame2xRandom32();
void SCALER_AdvMame3xLinear8();
void SCALER_AdvMame3xRandom8();
void SCALER_AdvMame3xLinear16();
void SCALER_AdvMame3xRandom16();
void SCALER_AdvMame3xLinear32();
void SCALER_AdvMame3xRandom32();

void SCALER_AdvInterp2xLinear15();
void SCALER_AdvInterp2xRandom15();
void SCALER_AdvInterp2xLinear16();
void SCALER_AdvInterp2xRandom16();
void SCALER_AdvInterp2xLinear32();
void SCALER_AdvInterp2xRandom32();
void SCALER_AdvInterp3xLinear15();
void SCALER_AdvInterp3xRandom15();
void SCALER_AdvInterp3xLinear16();
void SCALER_AdvInterp3xRandom16();
void SCALER_AdvInterp3xLinear32();
void SCALER_AdvInterp3xRandom32();

void SCALER_Hq2xLinear16();
void SCALER_Hq2xRandom16();
void SCALER_Hq2xLinear32();
void SCALER_Hq2xRandom32();
void SCALER_Hq3xLinear16();
void SCALER_Hq3xRandom16();
void SCALER_Hq3xLinear32();
void SCALER_Hq3xRandom32();
