// The KEF contestant: dispatches by flags and pattern lengths to a one-character
// substitution, a two-pass replace-all, or a single splice for replace-first.
#pragma once

#include "contestants/contract.h"

namespace morvane {

void StringReplace_KEF_MMX_1(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                             TReplaceFlags Flags, ByteString& Result);

// The family's contestants, in the order of the window's list.
inline constexpr BuiltInContestant kKefContestants[] = {
    {"StringReplace_KEF_MMX_1", StringReplace_KEF_MMX_1, "MMX"},
};

}  // namespace morvane
