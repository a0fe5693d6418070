/*
 * Two replace routines from the shared template with the same fold, all-occurrence search and copy
 * routine. They differ only in the search for a first match, which the template calls when
 * rfReplaceAll is not set.
 */
#include "contestants/qov/qov.h"
#include "contestants/qov/qov_replace.h"

namespace morvane {

void StringReplace_QOV_SSE2_21(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result) {
  // The template reads the first-occurrence answer as a 1-based position, with 0 for none.
  QOVStringReplace<UpperCaseQOV_IA32_18, PosEZ_QOV_Pas_9, Pos_QOV_SSE_6, MoveForward_QOV_SSE2_3,
                   QOVNothingFound::SharedSource>(S, OldPattern, NewPattern, Flags, Result);
}

void StringReplace_QOV_SSE2_22(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result) {
  QOVStringReplace<UpperCaseQOV_IA32_18, PosEZ_QOV_Pas_9, Pos_QOV_SSE_7, MoveForward_QOV_SSE2_3,
                   QOVNothingFound::SharedSource>(S, OldPattern, NewPattern, Flags, Result);
}

MORVANE_BUILT_WITH(StringReplace_QOV_SSE2_21);
MORVANE_BUILT_WITH(StringReplace_QOV_SSE2_22);

}  // namespace morvane
