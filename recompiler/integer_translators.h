// recompiler/integer_translators.h -- the translators of the integer
// instructions: data movement and the stack, the ALU and its immediate
// groups, multiply and divide, shifts and rotates, and the instructions that
// read or write the flags as a whole or one at a time; the control
// transfers, segment loads, system instructions, port I/O and the string
// moves.
//
// The transfers end their blocks; the others continue them unless they say
// otherwise. The arithmetic is done by the run-time helpers
// through the call generators of recompiler/flag_calls.h, which keep each
// call's flag recording only while something may still read it; data
// movement changes no flag and leaves the pending flag calls alone.
#pragma once

#include <cstdint>

#include "recompiler/translators.h"

// Data movement (translate_moves.cpp).
DynrecStep DYNREC_TranslateMoveEbGb(uint8_t opcode);             // 88
DynrecStep DYNREC_TranslateMoveEvGv(uint8_t opcode);             // 89
DynrecStep DYNREC_TranslateMoveGbEb(uint8_t opcode);             // 8A
DynrecStep DYNREC_TranslateMoveGvEv(uint8_t opcode);             // 8B
DynrecStep DYNREC_TranslateMoveEvSreg(uint8_t opcode);           // 8C
DynrecStep DYNREC_TranslateLea(uint8_t opcode);                  // 8D
DynrecStep DYNREC_TranslateMoveEbIb(uint8_t opcode);             // C6
DynrecStep DYNREC_TranslateMoveEvIv(uint8_t opcode);             // C7
DynrecStep DYNREC_TranslateMoveRegByteImmediate(uint8_t opcode); // B0-B7
DynrecStep DYNREC_TranslateMoveRegImmediate(uint8_t opcode);     // B8-BF
DynrecStep DYNREC_TranslateMoveOffset(uint8_t opcode);           // A0-A3
DynrecStep DYNREC_TranslateExchangeEbGb(uint8_t opcode);         // 86
DynrecStep DYNREC_TranslateExchangeEvGv(uint8_t opcode);         // 87
DynrecStep DYNREC_TranslateExchangeAccumulator(uint8_t opcode);  // 91-97
DynrecStep DYNREC_TranslateMoveExtendByte(uint8_t opcode);       // 0F B6, 0F BE
DynrecStep DYNREC_TranslateMoveExtendWord(uint8_t opcode);       // 0F B7, 0F BF
DynrecStep DYNREC_TranslateConvertAccumulator(uint8_t opcode);   // 98 CBW/CWDE
DynrecStep DYNREC_TranslateConvertDouble(uint8_t opcode);        // 99 CWD/CDQ

// The stack (translate_stack.cpp).
DynrecStep DYNREC_TranslatePushRegister(uint8_t opcode);      // 50-57
DynrecStep DYNREC_TranslatePopRegister(uint8_t opcode);       // 58-5F
DynrecStep DYNREC_TranslatePushImmediate(uint8_t opcode);     // 68
DynrecStep DYNREC_TranslatePushByteImmediate(uint8_t opcode); // 6A
DynrecStep DYNREC_TranslatePushSegment(uint8_t opcode);       // 06 0E 16 1E, 0F A0 0F A8
DynrecStep DYNREC_TranslatePopSegment(uint8_t opcode);        // 07 17 1F, 0F A1 0F A9
DynrecStep DYNREC_TranslatePopEv(uint8_t opcode);             // 8F
DynrecStep DYNREC_TranslatePushAll(uint8_t opcode);           // 60
DynrecStep DYNREC_TranslatePopAll(uint8_t opcode);            // 61
DynrecStep DYNREC_TranslateEnter(uint8_t opcode);             // C8
DynrecStep DYNREC_TranslateLeave(uint8_t opcode);             // C9
// FF /6, called by the group-5 translator after the ModRM byte.
DynrecStep DYNREC_TranslatePushEv();

// The ALU (translate_alu.cpp).
DynrecStep DYNREC_TranslateAluForms(uint8_t opcode);       // 00-05 ... 38-3D
DynrecStep DYNREC_TranslateTest(uint8_t opcode);           // 84, 85, A8, A9
DynrecStep DYNREC_TranslateGroup1(uint8_t opcode);         // 80-83
DynrecStep DYNREC_TranslateIncDecRegister(uint8_t opcode); // 40-4F
DynrecStep DYNREC_TranslateGroup4(uint8_t opcode);         // FE
DynrecStep DYNREC_TranslateGroup5(uint8_t opcode);         // FF
DynrecStep DYNREC_TranslateGroup3(uint8_t opcode);         // F6, F7
DynrecStep DYNREC_TranslateImulImmediate(uint8_t opcode);  // 69, 6B
DynrecStep DYNREC_TranslateImulGvEv(uint8_t opcode);       // 0F AF

// Relative jumps and loops (translate_jumps.cpp).
DynrecStep DYNREC_TranslateJumpShortIf(uint8_t opcode); // 70-7F
DynrecStep DYNREC_TranslateJumpNearIf(uint8_t opcode);  // 0F 80-0F 8F
DynrecStep DYNREC_TranslateJump(uint8_t opcode);        // E9, EB
DynrecStep DYNREC_TranslateLoop(uint8_t opcode);        // E0-E3
DynrecStep DYNREC_TranslateCall(uint8_t opcode);        // E8
DynrecStep DYNREC_TranslateReturn(uint8_t opcode);      // C2, C3
// FF /2 (call) and FF /4, after the ModRM byte.
DynrecStep DYNREC_TranslateNearIndirect(bool call);

// Transfers through the CPU module and the callback instruction
// (translate_far.cpp).
DynrecStep DYNREC_TranslateInterrupt(uint8_t opcode);       // CD
DynrecStep DYNREC_TranslateInterruptReturn(uint8_t opcode); // CF
DynrecStep DYNREC_TranslateReturnFar(uint8_t opcode);       // CA, CB
DynrecStep DYNREC_TranslateFarDirect(uint8_t opcode);       // 9A, EA
// FF /3 (call) and FF /5 with a memory operand, after the ModRM byte.
DynrecStep DYNREC_TranslateFarIndirect(bool call);
// FE /7, after the ModRM byte.
DynrecStep DYNREC_TranslateCallback();

// Segment loads, group 7 and the control registers (translate_system.cpp).
DynrecStep DYNREC_TranslateMoveSregEw(uint8_t opcode);          // 8E
DynrecStep DYNREC_TranslateLoadFarPointer(uint8_t opcode);      // C4 C5, 0F B4 0F B5
DynrecStep DYNREC_TranslateGroup7(uint8_t opcode);              // 0F 01
DynrecStep DYNREC_TranslateMoveControlRegister(uint8_t opcode); // 0F 20, 0F 22

// Port input and output (translate_ports.cpp).
DynrecStep DYNREC_TranslatePort(uint8_t opcode); // E4-E7, EC-EF

// String moves, stores and loads (translate_strings.cpp).
DynrecStep DYNREC_TranslateString(uint8_t opcode); // A4 A5 AA AB AC AD

// Shifts and rotates (translate_shifts.cpp).
DynrecStep DYNREC_TranslateGroup2(uint8_t opcode);      // C0, C1, D0-D3
DynrecStep DYNREC_TranslateDoubleShift(uint8_t opcode); // 0F A4 A5 AC AD

// The flags (translate_flags.cpp).
DynrecStep DYNREC_TranslateCarryFlag(uint8_t opcode);     // F5 CMC, F8 CLC, F9 STC
DynrecStep DYNREC_TranslateDirectionFlag(uint8_t opcode); // FC CLD, FD STD
DynrecStep DYNREC_TranslateCli(uint8_t opcode);           // FA
DynrecStep DYNREC_TranslateSti(uint8_t opcode);           // FB
DynrecStep DYNREC_TranslatePushFlags(uint8_t opcode);     // 9C
DynrecStep DYNREC_TranslatePopFlags(uint8_t opcode);      // 9D
DynrecStep DYNREC_TranslateSahf(uint8_t opcode);          // 9E
