// The VUD contestant: a single pass over the source with the processor's string
// scan instructions, writing into a buffer sized by an upper bound and trimmed
// at the end.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"

namespace morvane {

void StringReplace_VUD_IA32_1(const ByteString& Source, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result);

}  // namespace morvane
