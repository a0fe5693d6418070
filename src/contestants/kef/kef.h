// The KEF contestant: dispatches by flags and pattern lengths to a one-character
// substitution, a two-pass replace-all, or a single splice for replace-first.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"

namespace morvane {

void StringReplace_KEF_MMX_1(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                             TReplaceFlags Flags, ByteString& Result);

}  // namespace morvane
