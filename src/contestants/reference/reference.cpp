/*
 * Runs the platform's concatenating replace with Pos as its search, handed over as a lambda that
 * takes the pattern first and the text second.
 */
#include "contestants/reference/reference.h"

#include "platform/string_replace.h"

namespace morvane {

void StringReplaceRef(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                      TReplaceFlags Flags, ByteString& Result) {
  ReplaceByConcatenation(S, OldPattern, NewPattern, Flags, Result,
                         [](const ByteString& pattern, const ByteString& text) { return Pos(pattern, text); });
}

MORVANE_BUILT_WITH(StringReplaceRef);

}  // namespace morvane
