/*
 * Three replace routines from the shared template, with the same case folding and the same
 * all-occurrence search, that hand back the source itself when nothing is found. Each differs from
 * the one before it in a single template argument.
 */
#include "contestants/qov/qov.h"
#include "contestants/qov/qov_replace.h"

namespace morvane {

void StringReplace_QOV_MMX_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  QOVStringReplace<LowerCaseQOV_IA32_1, PosEZ_QOV_Pas_9, Pos_QOV_MMX_1, MoveForward_QOV_IA32_2,
                   QOVNothingFound::SharedSource>(S, OldPattern, NewPattern, Flags, Result);
}

void StringReplace_QOV_MMX_13(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  // Only the first-occurrence search differs from the routine above, so with rfReplaceAll both run
  // the same steps.
  QOVStringReplace<LowerCaseQOV_IA32_1, PosEZ_QOV_Pas_9, Pos_QOV_MMX_2, MoveForward_QOV_IA32_2,
                   QOVNothingFound::SharedSource>(S, OldPattern, NewPattern, Flags, Result);
}

void StringReplace_QOV_MMX_14(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  // Only the copy routine differs from the routine above; matches are found the same way.
  QOVStringReplace<LowerCaseQOV_IA32_1, PosEZ_QOV_Pas_9, Pos_QOV_MMX_2, MoveForward_QOV_MMX_1,
                   QOVNothingFound::SharedSource>(S, OldPattern, NewPattern, Flags, Result);
}

MORVANE_BUILT_WITH(StringReplace_QOV_MMX_12);
MORVANE_BUILT_WITH(StringReplace_QOV_MMX_13);
MORVANE_BUILT_WITH(StringReplace_QOV_MMX_14);

}  // namespace morvane
