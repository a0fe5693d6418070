// The baselines' results for the checks that compare with them, kept while a
// run over several contestants lasts, so that each is computed once instead
// of once for every contestant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contestants/contract.h"
#include "platform/byte_string.h"

namespace morvane {

class ExpectedResults {
 public:
  // The baseline's result for call `ordinal` of check `check`. A kept result is
  // used only when these inputs and flags are byte for byte the ones it was
  // computed from, under the same code page; otherwise the baseline runs, and
  // the result is kept when it is the next one of its check. The result shares
  // an input exactly where the baseline's own result did, so the contestant
  // called next sees the same reference counts on its inputs either way.
  ByteString Expected(uint32_t check, std::size_t ordinal, TMorvaneFunction baseline, const ByteString& S,
                      const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags);
  void Clear();
  // Results kept, over all checks.
  std::size_t Size() const noexcept;

 private:
  enum class TShared : uint8_t { None, Source, OldPattern, NewPattern };
  struct Entry {
    std::string Inputs;  // S, OldPattern and NewPattern back to back
    int32_t SourceLength = 0;
    int32_t OldPatternLength = 0;
    TReplaceFlags Flags = 0;
    TShared Shared = TShared::None;
    ByteString Result;  // null unless Shared is None
    bool Matches(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                 TReplaceFlags Flags) const;
  };

  std::vector<std::vector<Entry>> checks_;
  int code_page_ = 0;
};

}  // namespace morvane
