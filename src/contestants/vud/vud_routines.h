// The VUD unit's private searches and its buffer bound, visible to its own
// tests. The searches work on counted ranges, so a zero byte is an ordinary
// character; "none" is the null pointer.
#pragma once

#include <cstdint>

namespace morvane {

// The longest result the contestant builds; longer ones fail as out of memory.
inline constexpr int64_t MAXRESULTLENGTH = 2147467247;

// First occurrence of Chr among the Len >= 1 characters at Str (REPNE SCASB).
const char* StrLScan(const char* Str, char Chr, int32_t Len);
// First occurrence of the Len2 characters at Str2 inside the Len1 characters at
// Str1 (REPNE SCASB for the first character, REPE CMPSB for the rest).
const char* StrLPos(const char* Str1, const char* Str2, int32_t Len1, int32_t Len2);
// Picks the character scan for one-character patterns, the substring scan
// otherwise; none when L1 is 0 or shorter than L2.
const char* AnsiStrLenPos(const char* Str, const char* SubStr, int32_t L1, int32_t L2);

// The buffer size for a replace whose first match starts MatchOffset characters
// into the source: room for as many non-overlapping matches as fit from there on
// when the replacement is longer, else the source length. Computed in 64 bits;
// it can exceed what a string can hold.
int64_t MaxResultLength(int32_t LengthSource, int32_t MatchOffset, int32_t LengthOldPattern,
                        int32_t LengthNewPattern) noexcept;

}  // namespace morvane
