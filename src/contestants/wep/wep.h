// The WEP family: four replace routines that find every match first and then
// build the result in one block of its final size. Each unit keeps its own
// 256-entry upper-case table for the case-blind search.
#pragma once

#include <cstdint>

#include "contestants/contract.h"

namespace morvane {

// A search routine: the 1-based position of SubStr in S at or after Offset, or 0.
using TPosEx = int32_t (*)(const ByteString& SubStr, const ByteString& S, int32_t Offset);

void StringReplace_WEP_PAS_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);
void StringReplace_WEP_IA32_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_WEP_IA32_17(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);
void StringReplace_WEP_IA32_18(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result);

// The family's contestants, in the order of the window's list.
inline constexpr BuiltInContestant kWepContestants[] = {
    {"StringReplace_WEP_PAS_12", StringReplace_WEP_PAS_12, "portable"},
    {"StringReplace_WEP_IA32_12", StringReplace_WEP_IA32_12, "IA32"},
    {"StringReplace_WEP_IA32_17", StringReplace_WEP_IA32_17, "IA32"},
    {"StringReplace_WEP_IA32_18", StringReplace_WEP_IA32_18, "IA32"},
};

// The case-blind search of StringReplace_WEP_IA32_12, through that unit's table
// (built at start-up for the active code page). The first position at or after
// Offset where all Length(SubStr) characters of S equal those of SubStr once
// both are upper-cased; 0 if there is none, if either string is empty, if
// Offset < 1 or if fewer than Length(SubStr) characters remain from Offset.
// For characters that have no other case it gives the same as PosEx. Reads S
// at most up to its terminator.
int32_t AnsiPosExIC(const ByteString& SubStr, const ByteString& S, int32_t Offset);

}  // namespace morvane
