/*
 * Three replace routines built from the shared template, which differ in how they fold case,
 * search and copy. The last two share everything but the all-occurrence search, so they take
 * different paths only under rfReplaceAll.
 */
#include "contestants/qov/qov.h"
#include "contestants/qov/qov_replace.h"

namespace morvane {

void StringReplace_QOV_IA32_17(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result) {
  // FreshCopy takes effect only after a search that found nothing; an empty OldPattern, or one
  // longer than S, still assigns S itself.
  QOVStringReplace<LowerCaseQOV_IA32_1, PosEZ_QOV_Pas_9, Pos_QOV_Pas_1, MoveForward_QOV_IA32_2,
                   QOVNothingFound::FreshCopy>(S, OldPattern, NewPattern, Flags, Result);
}

void StringReplace_QOV_IA32_19(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result) {
  QOVStringReplace<UpperCaseQOV_IA32_18, PosEZ_QOV_Pas_10, Pos, Move, QOVNothingFound::SharedSource>(
      S, OldPattern, NewPattern, Flags, Result);
}

void StringReplace_QOV_IA32_20(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result) {
  // PosEZ_QOV_Pas_11 restarts PosEx behind each match instead of running the shared occurrence
  // loop.
  QOVStringReplace<UpperCaseQOV_IA32_18, PosEZ_QOV_Pas_11, Pos, Move, QOVNothingFound::SharedSource>(
      S, OldPattern, NewPattern, Flags, Result);
}

MORVANE_BUILT_WITH(StringReplace_QOV_IA32_17);
MORVANE_BUILT_WITH(StringReplace_QOV_IA32_19);
MORVANE_BUILT_WITH(StringReplace_QOV_IA32_20);

}  // namespace morvane
