/*
 * Keeps baseline results in one list per check, indexed by the position of the call within that
 * check. Expected first drops everything if the active code page has changed, then returns the
 * entry at the ordinal if Matches confirms it; in every other case it runs the baseline. Entries
 * are only appended, so a check has to number its calls 0, 1, 2 and so on for its results to be
 * kept.
 */
#include "harness/validate/expected_results.h"

#include <string_view>

#include "platform/code_page.h"

namespace morvane {

namespace {

std::string_view Bytes(const ByteString& s) { return {s.Data(), static_cast<size_t>(s.Length())}; }

}  // namespace

bool ExpectedResults::Entry::Matches(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                     TReplaceFlags flags) const {
  const std::string_view inputs(Inputs);
  // The lengths come first because Inputs has no separators: "ab" with "c" and "a" with "bc" both
  // give "abc". They also keep the substr offsets below within the text, where substr would
  // otherwise throw.
  return flags == Flags && S.Length() == SourceLength && OldPattern.Length() == OldPatternLength &&
         static_cast<size_t>(SourceLength) + OldPatternLength + NewPattern.Length() == inputs.size() &&
         inputs.substr(0, SourceLength) == Bytes(S) && inputs.substr(SourceLength, OldPatternLength) == Bytes(OldPattern) &&
         inputs.substr(static_cast<size_t>(SourceLength) + OldPatternLength) == Bytes(NewPattern);
}

ByteString ExpectedResults::Expected(uint32_t check, std::size_t ordinal, TMorvaneFunction baseline,
                                     const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                     TReplaceFlags Flags) {
  // The baselines fold case by the active code page: results kept under
  // another one no longer hold.
  if (code_page_ != GetACP()) {
    Clear();
    code_page_ = GetACP();
  }
  if (checks_.size() <= check) checks_.resize(check + 1);
  std::vector<Entry>& entries = checks_[check];
  if (ordinal < entries.size()) {
    const Entry& kept = entries[ordinal];
    if (kept.Matches(S, OldPattern, NewPattern, Flags)) {
      switch (kept.Shared) {
        case TShared::Source: return S;
        case TShared::OldPattern: return OldPattern;
        case TShared::NewPattern: return NewPattern;
        case TShared::None: return kept.Result;
      }
    }
  }

  ByteString result;
  baseline(S, OldPattern, NewPattern, Flags, result);
  // Kept only when it extends the list by one. An entry whose inputs differed stays as it was, and
  // after a Clear in the middle of a check, say at ordinal 500, the rest of that check runs the
  // baseline without keeping anything.
  if (ordinal == entries.size()) {
    Entry entry;
    entry.Inputs.reserve(static_cast<size_t>(S.Length()) + OldPattern.Length() + NewPattern.Length());
    entry.Inputs.append(Bytes(S)).append(Bytes(OldPattern)).append(Bytes(NewPattern));
    entry.SourceLength = S.Length();
    entry.OldPatternLength = OldPattern.Length();
    entry.Flags = Flags;
    // A result that is one of the inputs is kept as a note of which: a kept
    // reference would raise that input's reference count while later calls
    // receive it.
    if (result.Pointer() && result.Pointer() == S.Pointer())
      entry.Shared = TShared::Source;
    else if (result.Pointer() && result.Pointer() == OldPattern.Pointer())
      entry.Shared = TShared::OldPattern;
    else if (result.Pointer() && result.Pointer() == NewPattern.Pointer())
      entry.Shared = TShared::NewPattern;
    else
      entry.Result = result;
    entries.push_back(std::move(entry));
  }
  return result;
}

void ExpectedResults::Clear() { checks_.clear(); }

std::size_t ExpectedResults::Size() const noexcept {
  std::size_t size = 0;
  for (const std::vector<Entry>& entries : checks_) size += entries.size();
  return size;
}

}  // namespace morvane
