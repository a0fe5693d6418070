// Every registered contestant against the reference implementation, on seeded
// random inputs over small alphabets that make matches likely and include the
// awkward bytes: the zero byte, the 1252 case pair 0x8A/0x9A, and both cases of
// ASCII letters. The platform routine (row 0) differs on zero bytes by design
// and is left out.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "contestants/reference/reference.h"
#include "harness/core/registry.h"
#include "platform/fault_guard.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

const char kAlphabet[] = {'\0', 'a', 'A', 'b', 'B', '\x8A', '\x9A', 'x'};

struct CaseGenerator {
  std::mt19937 engine{20261222};

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); }

  ByteString RandomText(int length, int alphabet_size) {
    std::string text;
    for (int i = 0; i < length; ++i) text += kAlphabet[Below(alphabet_size)];
    return FromStdString(text);
  }

  int SourceLength() {
    const int kind = Below(20);
    if (kind == 0) return 0;
    if (kind == 1) return 2000 + Below(6000);
    return Below(kind < 10 ? 16 : 400);
  }

  // Patterns are often cut from the source so that there is something to find.
  ByteString Pattern(const ByteString& source, int alphabet_size) {
    const int length = Below(5);
    if (Below(2) == 0 && source.Length() >= length && length > 0)
      return Copy(source, 1 + Below(source.Length() - length + 1), length);
    return RandomText(length, alphabet_size);
  }
};

TEST(Differential, EveryContestantMatchesTheReference) {
  InstallFaultGuard();
  const auto contestants = ContestantRegistry::BuiltIn().All();
  for (size_t index = 1; index < contestants.size(); ++index) {
    const TContestant& contestant = contestants[index];
    CaseGenerator cases;
    for (int n = 0; n < 1500; ++n) {
      const int alphabet_size = 2 + cases.Below(static_cast<int>(sizeof(kAlphabet)) - 1);
      const ByteString source = cases.RandomText(cases.SourceLength(), alphabet_size);
      const ByteString pattern = cases.Pattern(source, alphabet_size);
      const ByteString replacement = cases.RandomText(cases.Below(6), alphabet_size);
      const auto flags = static_cast<TReplaceFlags>(n % 4);
      ByteString expected, actual = "stale"_bs;
      StringReplaceRef(source, pattern, replacement, flags, expected);
      try {
        FaultGuard guard;
        contestant.Routine(source, pattern, replacement, flags, actual);
      } catch (const std::exception& error) {
        FAIL() << contestant.Name << " raised " << error.what() << " on case " << n;
      }
      ASSERT_EQ(ToStdString(actual), ToStdString(expected))
          << contestant.Name << " case " << n << " flags " << int(flags) << " source length "
          << source.Length() << " pattern length " << pattern.Length();
    }
  }
}

}  // namespace

}  // namespace morvane
