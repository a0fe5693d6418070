// The reference contestant: the platform routine's algorithm with a
// length-counted search, so a zero byte is an ordinary character.
#pragma once

#include "contestants/contract.h"
#include "platform/string_replace.h"

namespace morvane {

void StringReplaceRef(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                      TReplaceFlags Flags, ByteString& Result);

// The two baselines, the platform routine first, as the window lists them.
inline constexpr BuiltInContestant kReferenceContestants[] = {
    {"StringReplace_RTL_PAS_1", StringReplace, "portable"},
    {"StringReplace_REF_PAS_1", StringReplaceRef, "portable"},
};

}  // namespace morvane
