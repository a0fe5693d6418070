// The QOV family's eleven contestants: one replace algorithm (find every match,
// size the result exactly, fill it with block copies), each member plugging in
// its own case folding, searches and copy routine.
#pragma once

#include "contestants/contract.h"

namespace morvane {

// Gives its result through Result, not a return value. The size has to be exact before filling:
// replacing both X in "aXbXc" with "YY" needs 5 + 2 * (2 - 1) = 7 bytes. All eleven share this
// signature so that one table can hold pointers to them; a parameter changed here must change in
// the others too.
void StringReplace_QOV_Pas_6(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                             TReplaceFlags Flags, ByteString& Result);
// The table spells each name a second time as a string, so a rename has to touch the declaration,
// the string and the pointer.
void StringReplace_QOV_IA32_17(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_IA32_19(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_IA32_20(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
// MMX registers overlay the x87 stack, so the MMX state must be cleared before floating-point code
// runs. CharPosQOVMMX1 and MoveForward_QOV_MMX_1 each return with it cleared.
void StringReplace_QOV_MMX_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_MMX_13(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_MMX_14(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
// SSE and SSE2 are separate tags because a processor can have the first without the second; a
// helper that executes SSE2 instructions does not belong under this one.
void StringReplace_QOV_SSE_11(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_SSE_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_QOV_SSE2_21(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
// Every contestant must be declared above kQovContestants, whose initializers take their
// addresses.
void StringReplace_QOV_SSE2_22(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);

// The family's contestants, in the order of the window's list.
inline constexpr BuiltInContestant kQovContestants[] = {
    {"StringReplace_QOV_Pas_6", StringReplace_QOV_Pas_6, "portable"},
    {"StringReplace_QOV_IA32_17", StringReplace_QOV_IA32_17, "IA32"},
    {"StringReplace_QOV_IA32_19", StringReplace_QOV_IA32_19, "IA32"},
    {"StringReplace_QOV_IA32_20", StringReplace_QOV_IA32_20, "IA32"},
    {"StringReplace_QOV_MMX_12", StringReplace_QOV_MMX_12, "MMX"},
    {"StringReplace_QOV_MMX_13", StringReplace_QOV_MMX_13, "MMX"},
    {"StringReplace_QOV_MMX_14", StringReplace_QOV_MMX_14, "MMX"},
    {"StringReplace_QOV_SSE_11", StringReplace_QOV_SSE_11, "SSE"},
    {"StringReplace_QOV_SSE_12", StringReplace_QOV_SSE_12, "SSE"},
    {"StringReplace_QOV_SSE2_21", StringReplace_QOV_SSE2_21, "SSE2"},
    {"StringReplace_QOV_SSE2_22", StringReplace_QOV_SSE2_22, "SSE2"},
};

}  // namespace morvane
