// The ZUN contestant: two passes. The first finds the matches with a search
// anchored on the pattern's last character and records where each ends; the
// second allocates the result once, at its exact length, and fills it from the
// back. Case-blind searching folds source characters through a table inside the
// search, so no string is ever upper-cased but the pattern. Plain 32-bit integer
// code only.
#pragma once

#include <cstdint>

#include "contestants/contract.h"

namespace morvane {

void StringReplace_ZUN_IA32_1(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);

// The family's contestants, in the order of the window's list.
inline constexpr BuiltInContestant kZunContestants[] = {
    {"StringReplace_ZUN_IA32_1", StringReplace_ZUN_IA32_1, "IA32"},
};

// The unit's own routines, declared for the unit's tests. None is noexcept: a
// processor fault inside them must reach the caller's fault guard as an exception.
namespace MorvaneZUNUnit {

// Match positions up to this count are kept in the replace routine's stack
// frame (16 KiB); every input of the workbench stays far below it. Beyond it the
// list continues on the heap.
inline constexpr int32_t kStackMatches = 4096;

// The two-pass replace; ZunReplaceSpec searches with ZunPosExSpec and expects
// OldPattern in upper case already.
void ZunReplace(const ByteString& s, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
                ByteString& Result);
void ZunReplaceSpec(const ByteString& s, const ByteString& OldPattern, const ByteString& NewPattern,
                    TReplaceFlags Flags, ByteString& Result);

// 1-based position of the leftmost SubStr in Str starting at Offset or later
// (Offset <= 0 counts as 1); 0 if there is none. Reads Str up to its terminator
// at most. ZunPosExSpec folds Str's characters to upper case first; SubStr must
// be in upper case.
int32_t ZunPosEx(const ByteString& SubStr, const ByteString& Str, int32_t Offset);
int32_t ZunPosExSpec(const ByteString& SubStr, const ByteString& Str, int32_t Offset);

// Copies count bytes front to back: 4-byte words, then the count mod 4 last bytes.
void ZunMoveSpec(const void* Source, void* Dest, int32_t count);

}  // namespace MorvaneZUNUnit

}  // namespace morvane
