// The VUD contestant: a single pass over the source with the processor's string
// scan instructions, writing into a buffer sized by an upper bound and trimmed
// at the end.
#pragma once

#include "contestants/contract.h"

namespace morvane {

void StringReplace_VUD_IA32_1(const ByteString& Source, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);

// The family's contestants, in the order of the window's list.
inline constexpr BuiltInContestant kVudContestants[] = {
    {"StringReplace_VUD_IA32_1", StringReplace_VUD_IA32_1, "IA32"},
};

}  // namespace morvane
