/*
 * Runs the shared concatenation loop with AnsiPos as its search, so matching stops at the first
 * zero byte of either string.
 */
#include "platform/string_replace.h"

namespace morvane {

void StringReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                   TReplaceFlags Flags, ByteString& Result) {
  ReplaceByConcatenation(S, OldPattern, NewPattern, Flags, Result,
                         [](const ByteString& pattern, const ByteString& text) { return AnsiPos(pattern, text); });
}

}  // namespace morvane
