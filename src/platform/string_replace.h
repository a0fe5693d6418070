// The runtime library's own replace routine and the concatenating loop it is
// built on, which the reference contestant shares with a length-counted search.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"
#include "platform/runtime.h"

namespace morvane {

// The result goes into a caller-owned variable, which may also be S itself.
void StringReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                   TReplaceFlags Flags, ByteString& Result);

// Builds the result by repeated concatenation: after each match the search
// resumes behind the matched text, so matches never overlap and the inserted
// replacement is never searched. Search(pattern, text) gives a 1-based position.
template <typename SearchFunction>
void ReplaceByConcatenation(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                            TReplaceFlags Flags, ByteString& Result, SearchFunction Search) {
  ByteString SearchStr;
  ByteString Pattern;
  if (Flags & rfIgnoreCase) {
    SearchStr = AnsiUpperCase(S);
    Pattern = AnsiUpperCase(OldPattern);
  } else {
    SearchStr = S;
    Pattern = OldPattern;
  }
  ByteString NewStr = S;
  // Cleared only now that the locals hold their references: Result may be S.
  ByteString Output;
  while (!SearchStr.IsEmpty()) {
    const int32_t Offset = Search(Pattern, SearchStr);
    if (Offset == 0) {
      Output += NewStr;
      break;
    }
    Output += Copy(NewStr, 1, Offset - 1) + NewPattern;
    NewStr = Copy(NewStr, Offset + OldPattern.Length(), MaxInt);
    if (!(Flags & rfReplaceAll)) {
      Output += NewStr;
      break;
    }
    SearchStr = Copy(SearchStr, Offset + Pattern.Length(), MaxInt);
  }
  Result = std::move(Output);
}

}  // namespace morvane
