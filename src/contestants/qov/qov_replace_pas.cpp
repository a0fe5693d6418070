/*
 * Fills the shared replace template with the runtime's Pos and Move; the fold routine is called
 * only when rfIgnoreCase is set.
 */
#include "contestants/qov/qov.h"
#include "contestants/qov/qov_replace.h"

namespace morvane {

void StringReplace_QOV_Pas_6(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                             TReplaceFlags Flags, ByteString& Result) {
  QOVStringReplace<UpperCaseQOVPas32, PosEZ_QOV_Pas_10, Pos, Move, QOVNothingFound::SharedSource>(
      S, OldPattern, NewPattern, Flags, Result);
}

MORVANE_BUILT_WITH(StringReplace_QOV_Pas_6);

}  // namespace morvane
