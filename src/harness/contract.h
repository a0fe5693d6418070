// The one operation every contestant implements, and the pointer through which
// the harness calls the selected one.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"

// S, OldPattern and NewPattern are read-only; the result replaces whatever the
// caller's variable held before.
using TMorvaneFunction = void (*)(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                  TReplaceFlags Flags, ByteString& Result);

// The selected contestant; null until the main window's creation selects one.
extern TMorvaneFunction MorvaneFunction;
