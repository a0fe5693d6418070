// The one operation every contestant implements.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"

namespace morvane {

// S, OldPattern and NewPattern are read-only; the result replaces whatever the
// caller's variable held before.
using TMorvaneFunction = void (*)(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                  TReplaceFlags Flags, ByteString& Result);

}  // namespace morvane
