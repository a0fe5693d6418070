// The validation run and its checks (the table-driven check and its rows are in
// validation_test_set.cpp).
#include "harness/validation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "contestants/reference/reference.h"
#include "harness/registry.h"
#include "platform/fault_guard.h"
#include "platform/memory_protection.h"
#include "platform/random.h"
#include "platform/runtime.h"
#include "platform/string_replace.h"

namespace morvane {

namespace {

// Source lengths of the guard-page check: 3 modulo 4, so that a source ending in
// front of a page boundary starts on a multiple of 4 like every heap string.
constexpr uint32_t len[] = {3, 7, 11, 15, 83, 87, 91, 95};

// The corrupt-length checks overwrite the length field of these two, so each
// holds a private heap copy.
ByteString SourceStringGlobal;
ByteString SearchStringGlobal;

// A private heap copy of a literal.
ByteString OwnedCopy(const ByteString& text) { return ByteString::FromBytes(text.Data(), text.Length()); }

// The bytes of a string as its length field gives them; absent for null.
CaseString CaseBytes(const ByteString& s) {
  // Tests the pointer and not the length, so a block whose length field is 0, as checks 13 and 14
  // pass, is recorded as an empty string and not as null.
  if (!s.Data()) return std::nullopt;
  // A negative length would become a huge size in the cast, so it counts as 0.
  return std::string(s.Data(), static_cast<size_t>(std::max(s.Length(), 0)));
}

// The text as a zero-terminated reader sees it: up to its first zero byte.
std::string VisibleText(const ByteString& s) {
  if (s.IsEmpty()) return std::string();
  // The length bounds the search for the zero byte. A string that starts with one, like those of
  // check 9, shows as empty text.
  return std::string(s.Data(), strnlen(s.Data(), static_cast<size_t>(s.Length())));
}

// Every combination of a prefix of the ramp low..high as replacement, as
// pattern and as source, under the four flag values.
bool ValidateRamps(Validator& validator, uint32_t ValidateFunction, TMorvaneFunction baseline, uint32_t low,
                   uint32_t high) {
  // The three strings grow independently, so patterns shorter than, equal to and longer than the
  // source all occur. A ramp of n characters takes 4 * n * n * n comparisons: 37044 for the 21
  // characters of check 4, 864 for the 6 of check 5.
  for (TReplaceFlags flags = 0; flags <= 3; ++flags) {
    ByteString replacement;
    // The counter is wider than a character, since a byte could never exceed a high of 255 and the
    // loop would not end.
    for (uint32_t i = low; i <= high; ++i) {
      replacement += Chr(static_cast<unsigned char>(i));
      ByteString pattern;
      for (uint32_t j = low; j <= high; ++j) {
        pattern += Chr(static_cast<unsigned char>(j));
        ByteString source;
        for (uint32_t k = low; k <= high; ++k) {
          source += Chr(static_cast<unsigned char>(k));
          if (!validator.CompareWithBaseline(ValidateFunction, baseline, source, pattern, replacement, flags))
            return false;
        }
      }
    }
  }
  return true;
}

// The guard page stays inaccessible only while its check runs: this restores
// protection and length on every way out, exceptions included.
class ProtectedStringScope {
 public:
  // Expects flags with bit 0 set. The first call protects the page and leaves the old protection
  // in flags, which is what the destructor's identical call needs to undo it. Code inside the
  // scope must therefore leave flags alone, and must not move the block of s, because the page is
  // found again from its address.
  ProtectedStringScope(Validator& validator, ByteString& s, uint32_t& flags) : validator_(validator), s_(s), flags_(flags) {
    validator_.SetStringProtected(s_, flags_);
  }
  ~ProtectedStringScope() { validator_.SetStringProtected(s_, flags_); }
  ProtectedStringScope(const ProtectedStringScope&) = delete;
  ProtectedStringScope& operator=(const ProtectedStringScope&) = delete;

 private:
  Validator& validator_;
  ByteString& s_;
  uint32_t& flags_;
};

// A string whose block the caller laid out inside another string's text; it is
// never released through this wrapper.
class InPlaceString {
 public:
  // The header in front of first_character must be filled in before, since the wrapper takes over
  // a reference that the header already counts.
  explicit InPlaceString(char* first_character) : string_(ByteString::Adopt(first_character)) {}
  ~InPlaceString() { string_.Detach(); }
  InPlaceString(const InPlaceString&) = delete;
  InPlaceString& operator=(const InPlaceString&) = delete;
  const ByteString& String() const noexcept { return string_; }

 private:
  ByteString string_;
};

int32_t Check6BufferLength() { return VALIDATE6BUFFERPAGES * static_cast<int32_t>(GetPageSize()); }

// The first page boundary at least one page behind the buffer's first character.
char* GuardPage(const ByteString& s) {
  const uintptr_t page_size = GetPageSize();
  const auto first = reinterpret_cast<uintptr_t>(s.Pointer());
  // Rounds down to the start of the page and adds two pages. With 4096-byte pages and a first
  // character 8 bytes into its page, the boundary is 8184 bytes further. It is never more than two
  // pages away, so in a three-page buffer the whole guarded page belongs to the buffer and no
  // other heap data gets locked.
  return reinterpret_cast<char*>((first & ~(page_size - 1)) + 2 * page_size);
}

}  // namespace

void CallMorvaneFunction(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                         TReplaceFlags Flags, ByteString& Result) {
  // Lives for the length of the call, so a contestant that touches the guard page of check 6
  // raises an exception that the check can catch.
  FaultGuard guard;
  MorvaneFunction(S, OldPattern, NewPattern, Flags, Result);
}

ByteString ZunString(int32_t Len) {
  ByteString result = StringOfChar('2', Len);
  // A length of 0 has no first character to overwrite.
  if (Len > 0) result.Pointer()[0] = '1';
  return result;
}

void Validator::ShowMessageBox(const std::string& Heading, const std::string& Text) {
  view_.ShowMessageBox(Heading, Text);
}

void Validator::ErrorTrap(uint32_t ValidateFunction, const ByteString& SourceString, const ByteString& SearchString,
                          const ByteString& ReplaceString, TReplaceFlags ReplaceFlags) {
  EMMS();
  // Once more with the failing inputs, so that a debugger stopped here can step
  // into the failing call.
  {
    ByteString discarded;
    // Bypasses Call, as the failing case is already noted. If this second call raises, the
    // exception passes through Fail and the check up to Run, which stores its message in Error
    // beside that case.
    CallMorvaneFunction(SourceString, SearchString, ReplaceString, ReplaceFlags, discarded);
  }
  if (!error_trap_on_) return;
  ShowMessageBox("Validation Failure", "ValidateFunction: " + std::to_string(ValidateFunction) +
                                           " SourceString: " + VisibleText(SourceString) +
                                           " SearchString: " + VisibleText(SearchString) +
                                           " ReplaceString: " + VisibleText(ReplaceString));
}

void Validator::Call(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                     TReplaceFlags Flags, ByteString& Result) {
  try {
    CallMorvaneFunction(S, OldPattern, NewPattern, Flags, Result);
  } catch (...) {
    // Only the first failing call of a run is recorded. The strings are copied as bytes here
    // because the check's own strings are gone once the exception has left it.
    if (!failing_case_)
      failing_case_ = FailingCase{CaseBytes(S), CaseBytes(OldPattern), CaseBytes(NewPattern), Flags,
                                  {},           {},                    {},                    CurrentExceptionMessage()};
    throw;
  }
}

void Validator::NoteFailingCase(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                TReplaceFlags Flags, const ByteString& expected, const ByteString* actual,
                                const char* changed_input) {
  // A null actual means that Call has already recorded the case together with its fault.
  if (failing_case_ || !actual) return;
  failing_case_ = FailingCase{CaseBytes(S),    CaseBytes(OldPattern), CaseBytes(NewPattern), Flags,
                              changed_input, CaseBytes(expected),   CaseBytes(*actual),    {}};
}

bool Validator::Fail(uint32_t ValidateFunction, const ByteString& S, const ByteString& OldPattern,
                     const ByteString& NewPattern, TReplaceFlags Flags, const ByteString& expected,
                     const ByteString* actual, const char* changed_input) {
  // Noted before the error trap runs, because the trap's second call may raise and then the line
  // after it is never reached.
  NoteFailingCase(S, OldPattern, NewPattern, Flags, expected, actual, changed_input);
  ErrorTrap(ValidateFunction, S, OldPattern, NewPattern, Flags);
  return false;
}

ValidationRecord Validator::Run(int contestant_index, const std::string& name) {
  // Needed even after a case was handed to a record: an optional that was moved from still holds a
  // value, and the next contestant's case would then not be noted.
  failing_case_.reset();
  ValidationRecord record;
  record.ContestantIndex = contestant_index;
  record.Name = name;
  record.AlignmentDigit = AlignmentDigit(MorvaneFunction);
  // Declared outside the try block so that the handler can tell which check raised.
  uint32_t check = 0;
  try {
    for (check = 1; check <= kValidationChecks; ++check) {
      if (CheckInProgress) *CheckInProgress = check;
      if (!RunCheck(check)) {
        record.FailedCheck = check;
        record.Case = std::move(failing_case_);
        return record;
      }
    }
    record.Passed = true;
  } catch (...) {
    // A contestant's exception that no check caught: the contestant failed.
    RethrowIfOutOfMemory();
    record.FailedCheck = check;
    record.Error = CurrentExceptionMessage();
    // The case may come from Call, with the same message as its fault, or from Fail, when the
    // trap's second call raised. It is empty if the exception arose outside a contestant's call.
    record.Case = std::move(failing_case_);
  }
  return record;
}

// The baseline goes first, so a contestant that changes its inputs cannot make
// the two disagree here; the inputs check catches that.
bool Validator::CompareWithBaseline(uint32_t ValidateFunction, TMorvaneFunction baseline, const ByteString& S,
                                    const ByteString& OldPattern, const ByteString& NewPattern,
                                    TReplaceFlags Flags) {
  ByteString expected, result;
  // The running count is the ordinal under which the result is kept, so a comparison check has to
  // make its comparisons in the same order for each contestant. If one contestant fails at its
  // tenth comparison, ten results are kept and the next contestant adds the eleventh.
  if (keep_expected_)
    expected = expected_.Expected(ValidateFunction, comparisons_++, baseline, S, OldPattern, NewPattern, Flags);
  else
    baseline(S, OldPattern, NewPattern, Flags, expected);
  Call(S, OldPattern, NewPattern, Flags, result);
  if (result == expected) return true;
  return Fail(ValidateFunction, S, OldPattern, NewPattern, Flags, expected, &result);
}

bool Validator::RunCheck(uint32_t number) {
  // Restarts the ordinals, so that the first comparison of this check finds the result kept at
  // position 0.
  comparisons_ = 0;
  switch (number) {
    case 1: return Validate1();
    case 2: return Validate2();
    case 3: return Validate3();
    case 4: return Validate4();
    case 5: return Validate5();
    case 6: return Validate6();
    case 7: return Validate7();
    case 8: return Validate8();
    case 9: return Validate9();
    case 10: return Validate10();
    case 11: return Validate11();
    case 12: return Validate12();
    case 13: return Validate13();
    case 14: return Validate14();
    case 15: return Validate15();
    case 16: return Validate16();
    default: return false;
  }
}

bool Validator::Validate1() {
  // 255 characters with a single match at the third. Pattern and replacement are the same, so the
  // source must come back unchanged.
  const ByteString source = "hhab"_bs + StringOfChar('h', 251);
  const ByteString pattern = "ab"_bs;
  ByteString result;
  Call(source, pattern, pattern, rfReplaceAll, result);
  if (result == source) return true;
  return Fail(VALIDATENO1, source, pattern, pattern, rfReplaceAll, source, &result);
}

bool Validator::Validate2() {
  const ByteString A = StringOfChar('A', 2523);
  // 5050 characters, with matches at positions 2524 and 5049. The second one ends on the last
  // character, so a search that stops too early misses it.
  const ByteString source = A + "FF"_bs + A + "FF"_bs;
  ByteString result;
  Call(source, "FF"_bs, "XX"_bs, rfReplaceAll, result);
  const ByteString expected = A + "XX"_bs + A + "XX"_bs;
  if (result == expected) return true;
  return Fail(VALIDATENO2, source, "FF"_bs, "XX"_bs, rfReplaceAll, expected, &result);
}

// The ramps include the zero byte, which only the reference handles as a
// character; the platform routine serves for the high characters.
bool Validator::Validate4() { return ValidateRamps(*this, VALIDATENO4, StringReplaceRef, VALIDATE4IMIN, VALIDATE4IMAX); }

bool Validator::Validate5() { return ValidateRamps(*this, VALIDATENO5, StringReplace, VALIDATE5IMIN, VALIDATE5IMAX); }

void Validator::SetStringProtected(ByteString& s, uint32_t& flags) {
  if (flags & 1) {
    // Comes first because it gives s the block whose address decides the boundary. With the first
    // character 8 bytes into a 4096-byte page, the length then becomes 8184 - 1 = 8183, and index
    // 8183 is the last accessible byte.
    s.SetLength(Check6BufferLength());
    char* const q = GuardPage(s);
    *s.LengthField() = static_cast<int32_t>(q - s.Pointer() - 1);
    VirtualProtect(q, 1, PAGE_NOACCESS, &flags);
  } else {
    char* const q = GuardPage(s);
    // Access returns before the length again covers the page. VirtualProtect stores the protection
    // it replaced, PAGE_NOACCESS, in flags, so bit 0 is set again afterwards.
    VirtualProtect(q, 1, flags, &flags);
    *s.LengthField() = Check6BufferLength();
  }
}

bool Validator::ValidateStringProtected(ByteString& S, uint32_t LengthToValidate) {
  const auto L = static_cast<int32_t>(LengthToValidate);
  // The 8 characters kept free in front of the source hold its header. A length of 3 modulo 4 plus
  // the terminator is a multiple of 4, so a source of 3 starts 4 bytes before the boundary and one
  // of 95 starts 96 before it.
  if (LengthToValidate % 4 != 3 || L < 3 || L > S.Length() - 8) return false;

  char* const text = S.Pointer();
  const int32_t length = S.Length();
  // Rewrites the whole text each time, which also wipes the header left by the previous length.
  // The source is the tail of this text: "efg" for length 3, "xxxxabcdefg" for length 11.
  std::memset(text, 'x', static_cast<size_t>(length));
  std::memcpy(text + length - 7, "abcdefg", 7);
  // The source's own header goes into the 8 characters in front of it; its
  // terminator position is the buffer's, the last accessible byte, which is
  // left as it is.
  char* const first = text + length - L;
  auto* header = ByteString::Header(first);
  // The one reference is the wrapper's own. A contestant that balances its counting never brings
  // it to 0, which would release memory in the middle of the buffer.
  header->RefCount = 1;
  header->Length = L;
  const InPlaceString in_place(first);
  const ByteString& source = in_place.String();

  struct Phase {
    TReplaceFlags flags;
    const char* T;
  };
  constexpr Phase phases[] = {{rfReplaceAll, "abcdefg"}, {rfReplaceAll | rfIgnoreCase, "abcdefg"},
                              {rfReplaceAll | rfIgnoreCase, "ABCDEFG"}};
  ByteString result;  // released before the wrapper of the in-place source
  for (const Phase& phase : phases) {
    for (int32_t j = 1; j <= 7; ++j) {
      // The suffixes of T, from all seven letters at j = 1 down to the last one at j = 7. Each
      // occurs at the very end of the source if it fits into it.
      ByteString U = ByteString::FromCString(phase.T + j - 1);
      const int32_t u_length = U.Length();
      ByteString without_last = Copy(U, 1, u_length - 1) + "9"_bs;
      ByteString without_first = "9"_bs + Copy(U, 2, MaxInt);
      // Two near misses that differ from U in the last or first character, then U itself. For
      // "efg" these are "ef9", "9fg" and "efg". With length 11 the last removes the end and leaves
      // "xxxxabcd"; with length 3 a pattern of seven letters cannot match and the source is
      // expected back.
      const struct {
        const ByteString& pattern;
        ByteString expected;
      } calls[] = {{without_last, source},
                   {without_first, source},
                   {U, u_length <= L ? Copy(source, 1, L - u_length) : source}};
      for (const auto& call : calls) {
        bool raised = false;
        try {
          Call(source, call.pattern, ByteString(), phase.flags, result);
        } catch (...) {
          RethrowIfOutOfMemory();
          // Any other exception counts as a failure of this call, and result is then not compared.
          raised = true;
        }
        if (raised || !(result == call.expected))
          return Fail(VALIDATENO6, source, call.pattern, ByteString(), phase.flags, call.expected,
                      raised ? nullptr : &result);
      }
    }
  }
  return true;
}

bool Validator::Validate6() {
  ByteString s;
  uint32_t flags = 1;
  // Declared after s and flags and so destroyed before them: the page is accessible again when the
  // block of s is released.
  const ProtectedStringScope guard(*this, s, flags);
  for (const uint32_t L : len)
    if (!ValidateStringProtected(s, L)) return false;
  return true;
}

bool Validator::Validate7() {
  // All 65025 pairs of single characters without the zero byte, which shows a wrong case folding
  // for any of them.
  for (uint32_t a = 1; a <= 255; ++a) {
    const ByteString source = Chr(static_cast<unsigned char>(a));
    for (uint32_t b = 1; b <= 255; ++b)
      if (!CompareWithBaseline(VALIDATENO7, StringReplace, source, Chr(static_cast<unsigned char>(b)), Chr(1),
                               rfIgnoreCase))
        return false;
  }
  return true;
}

// Sources of 1 to 24 characters in which each one matches, so nothing is left over.
bool Validator::Validate8() {
  ByteString source;
  ByteString result;
  for (uint32_t n = 1; n <= VALIDATE8MAX; ++n) {
    source += "X"_bs;
    Call(source, "X"_bs, ByteString(), rfReplaceAll, result);
    // Every empty string is the null reference, not a block of length 0.
    if (result.Pointer() != nullptr) return Fail(VALIDATENO8, source, "X"_bs, ByteString(), rfReplaceAll, {}, &result);
  }
  return true;
}

bool Validator::Validate9() {
  ByteString T;
  ByteString result;
  for (uint32_t n = 1; n <= VALIDATE9MAX; ++n) {
    T += Chr(static_cast<unsigned char>(n - 1));
    // The same variable serves as all three inputs, and T starts with a zero byte. The pattern
    // covers the whole source, so the replacement must give T again.
    Call(T, T, T, rfReplaceAll, result);
    if (!(result == T)) return Fail(VALIDATENO9, T, T, T, rfReplaceAll, T, &result);
  }
  return true;
}

bool Validator::Validate10() {
  for (uint32_t c1 = 1; c1 <= VALIDATE10MAX2; ++c1) {
    ByteString source = Chr(static_cast<unsigned char>(c1));
    for (uint32_t c2 = 1; c2 <= 10; ++c2) {
      const ByteString pattern = Chr(static_cast<unsigned char>(c2));
      for (uint32_t c3 = 1; c3 <= 10; ++c3) {
        const ByteString replacement = Chr(static_cast<unsigned char>(c3));
        for (TReplaceFlags flags = 0; flags <= 3; ++flags) {
          for (uint32_t k = 1; k <= VALIDATE10MAX1; ++k) {
            if (!CompareWithBaseline(VALIDATENO10, StringReplace, source, pattern, replacement, flags))
              return false;
            // The source is not reset within a round of c1: it starts as that one character and
            // has 1600 in the last comparison, 16000 comparisons in all. The added characters are
            // 1 to 4, so a pattern from 5 to 10 can match only the very last character, when c2
            // equals c1.
            source = Chr(static_cast<unsigned char>(k)) + source;
          }
        }
      }
    }
  }
  return true;
}

bool Validator::Validate11() {
  ByteString source, pattern, replacement;
  ByteString result;
  for (uint32_t r = 1; r <= VALIDATE11MAX; ++r) {
    // Three draws a round, 66 for a contestant that passes. Changing their number also changes the
    // strings that check 12 draws afterwards.
    const int32_t a = Random(255);
    const int32_t b = Random(255);
    const int32_t c = Random(255);
    source = Chr(static_cast<unsigned char>(a)) + source;
    pattern = Chr(static_cast<unsigned char>(b)) + pattern;
    // Random strings would seldom match. Rounds 5, 10, 15 and 20 make the pattern equal to the
    // source, under flags 1, 2, 3 and 0.
    if (r % 5 == 0) pattern = source;
    replacement = Chr(static_cast<unsigned char>(c)) + replacement;
    const auto flags = static_cast<TReplaceFlags>(r % 4);
    // The kept values are private copies rather than shared references, so a
    // contestant that writes into the shared text is caught as well as one that
    // reassigns the caller's variables. The flags travel by value and cannot
    // change.
    const ByteString kept_source = OwnedCopy(source);
    const ByteString kept_pattern = OwnedCopy(pattern);
    const ByteString kept_replacement = OwnedCopy(replacement);
    Call(source, pattern, replacement, flags, result);
    const struct {
      const char* name;
      const ByteString& now;
      const ByteString& kept;
    } inputs[] = {{"source", source, kept_source},
                  {"pattern", pattern, kept_pattern},
                  {"replacement", replacement, kept_replacement}};
    // Only the inputs are compared here; what the contestant returned plays no part in this check.
    for (const auto& input : inputs)
      if (!(input.now == input.kept))
        return Fail(VALIDATENO11, kept_source, kept_pattern, kept_replacement, flags, input.kept, &input.now,
                    input.name);
  }
  return true;
}

bool Validator::Validate12() {
  ByteString S;
  ByteString result;
  for (uint32_t r = 1; r <= VALIDATE12MAX; ++r) {
    // S grows at both ends, from 2 to 70 characters. The upper-case source and the lower-case
    // pattern match in full when case is ignored, so the result must be the replacement with its
    // own mixed case.
    S = Chr(static_cast<unsigned char>(Random(255))) + S + Chr(static_cast<unsigned char>(r));
    const ByteString source = UpperCase(S);
    const ByteString pattern = LowerCase(S);
    constexpr TReplaceFlags flags = rfReplaceAll | rfIgnoreCase;
    Call(source, pattern, S, flags, result);
    if (!(result == S)) return Fail(VALIDATENO12, source, pattern, S, flags, S, &result);
  }
  return true;
}

bool Validator::Validate13() {
  // A new copy for each run. The Z stays in the block behind a length of 0, so a contestant that
  // goes by the text and not by the length finds a match and returns "G" where null is expected.
  SourceStringGlobal = OwnedCopy("Z"_bs);
  *SourceStringGlobal.LengthField() = 0;
  constexpr TReplaceFlags flags = rfReplaceAll | rfIgnoreCase;
  ByteString result;
  Call(SourceStringGlobal, "Z"_bs, "G"_bs, flags, result);
  if (result.Pointer() == nullptr) return true;
  return Fail(VALIDATENO13, SourceStringGlobal, "Z"_bs, "G"_bs, flags, {}, &result);
}

bool Validator::Validate14() {
  // The same for the pattern: an empty one matches nothing, so the source "Z" must come back.
  // Reading the text behind the length of 0 would give "H".
  SearchStringGlobal = OwnedCopy("Z"_bs);
  *SearchStringGlobal.LengthField() = 0;
  constexpr TReplaceFlags flags = rfReplaceAll | rfIgnoreCase;
  ByteString result;
  Call("Z"_bs, SearchStringGlobal, "H"_bs, flags, result);
  if (result == "Z"_bs) return true;
  return Fail(VALIDATENO14, "Z"_bs, SearchStringGlobal, "H"_bs, flags, "Z"_bs, &result);
}

bool Validator::Validate15() {
  try {
    const ByteString s1 = ZunString(65536);
    ByteString result;
    Call(s1, "1"_bs, s1, rfReplaceAll, result);
    // The single "1" gives way to all 65536 characters of s1, followed by the 65535 characters "2"
    // of the source: 131071 in all. The "1" that comes in with the replacement must not be
    // replaced again.
    const ByteString expected = ZunString(131071);
    if (result == expected) return true;
    // This check fails without the error trap.
    NoteFailingCase(s1, "1"_bs, s1, rfReplaceAll, expected, &result);
    return false;
  } catch (...) {
    // Any other exception ends as a plain failure. Call has noted its message in the failing case,
    // so the record carries it there and not in Error.
    RethrowIfOutOfMemory();
    return false;
  }
}

bool Validator::Validate16() {
  for (uint32_t c1 = 0; c1 <= VALIDATE16MAX1; ++c1) {
    for (uint32_t c2 = 0; c2 <= VALIDATE16MAX2; ++c2) {
      // The source starts with two characters and gains a pair after each comparison, up to 1440
      // characters in the last of 720. Pairs of equal characters put matches side by side, and
      // each match lengthens the result by one. The added pairs are 1 to 5, so a zero byte can
      // occur only in the first two places.
      ByteString source = Chr(static_cast<unsigned char>(c1)) + Chr(static_cast<unsigned char>(c2));
      for (uint32_t c3 = 0; c3 <= 5; ++c3) {
        const ByteString pattern = Chr(static_cast<unsigned char>(c3));
        for (uint32_t c4 = 0; c4 <= 5; ++c4) {
          const ByteString replacement = Chr(static_cast<unsigned char>(c4)) + Chr(static_cast<unsigned char>(c4));
          for (TReplaceFlags flags = 0; flags <= 3; ++flags) {
            for (uint32_t k = 1; k <= VALIDATE16MAX1; ++k) {
              if (!CompareWithBaseline(VALIDATENO16, StringReplaceRef, source, pattern, replacement, flags))
                return false;
              source += Chr(static_cast<unsigned char>(k)) + Chr(static_cast<unsigned char>(k));
            }
          }
        }
      }
    }
  }
  return true;
}

}  // namespace morvane
