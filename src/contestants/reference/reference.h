// The reference contestant: the platform routine's algorithm with a
// length-counted search, so a zero byte is an ordinary character.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"

namespace morvane {

void StringReplaceRef(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                      TReplaceFlags Flags, ByteString& Result);

}  // namespace morvane
