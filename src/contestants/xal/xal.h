// The XAL contestant: a first-character filter with a backward compare of the
// rest of the pattern, case folding through a 256-entry table, and three ways of
// sizing the output (a stack buffer for short replace-all results, a pre-sized
// growing result for long ones, an exactly sized result for replace-first).
// Plain 32-bit integer code only.
#pragma once

#include <cstdint>

#include "contestants/contract.h"

namespace morvane {

void StringReplace_XAL_IA32_2(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);

// The family's contestants, in the order of the window's list.
inline constexpr BuiltInContestant kXalContestants[] = {
    {"StringReplace_XAL_IA32_2", StringReplace_XAL_IA32_2, "IA32"},
};

// The unit's own routines, declared for the unit's tests. None is noexcept: a
// processor fault inside them must reach the caller's fault guard as an exception.
namespace Morvane_XAL2 {

// Replace-all results whose bound is at most this many characters are built in
// a stack buffer and copied into the result once.
inline constexpr int32_t kBufferSize = 512;

// 0 for the null string, else the length field.
int32_t GetStrLength(const ByteString& Str);
// Every character mapped through the upper-case table; Str must not be empty.
ByteString UpperCase_XAL(const ByteString& S);
// Whether characters 2..Length(Pattern) of Pattern equal Source from position
// SourceOffset + 1 on (the first character is the caller's test), compared from
// the last one backwards; with rfIgnoreCase the source side is upper-cased.
bool MatchPattern(const ByteString& Pattern, const ByteString& Source, int32_t SourceOffset, TReplaceFlags Flags);
// Copies Count bytes between ranges that do not overlap, from the end towards
// the start: 4-byte words first, then the Count mod 4 leading bytes.
void Move_NoOverlap(const void* Source, void* Dest, int32_t Count);
// LenSrc - LenOld + 2: the first position at which no match of LenOld >= 1
// characters can start in a source of LenSrc characters. 64 bits wide, since it
// passes MaxInt for the longest sources.
int64_t CalcChkEnd(int32_t LenSrc, int32_t LenOld);
// LenSrc + (LenSrc div LenOld) * (LenNew - LenOld), at least LenSrc: an upper
// bound of a replace-all result. 0 when the arithmetic overflows 32 bits.
int32_t CalcMaxResultLength(int32_t LenSrc, int32_t LenOld, int32_t LenNew);

}  // namespace Morvane_XAL2

}  // namespace morvane
