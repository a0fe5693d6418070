// docs/CONTESTANTS.md put to the test. The minimal example keeps each rule
// of the guide; small routines that break one rule each fail validation at
// the check the guide names for that rule, with a line that says what to
// change; the variations the guide allows pass.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness/failure_explanation.h"
#include "harness/loaded_call.h"
#include "harness/workbench.h"
#include "support/contestant_checks.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

// Binds the minimal example's routine in this process, as the process that
// runs a loaded contestant does, so that LoadedRoutine calls it through the
// host table and its checks.
class MinimalExample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* library = dlopen(MORVANE_MINIMAL_CONTESTANT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<morvane_entry>(dlsym(library, MORVANE_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);
    BindLoadedRoutine(nullptr, &state_);
    const morvane_contestant_list* list = CallLibraryEntry(entry);
    ASSERT_EQ(list->count, 1u);
    BindLoadedRoutine(list->contestants[0].routine, &state_);
  }
  static LoadedCallState state_;
};
LoadedCallState MinimalExample::state_{};

std::string Bytes(const char* text, size_t length) { return std::string(text, length); }

TEST_F(MinimalExample, KeepsEachRuleOfTheGuide) {
  const TEdgeCase cases[] = {
      {"a match gives a new string", "abc", "b", "X", 1, "aXc", TBlock::kCopy},
      {"nothing replaced gives the source itself", "abc", "z", "X", 3, "abc", TBlock::kSource},
      {"an empty pattern matches nothing", "abc", "", "X", 3, "abc", TBlock::kSource},
      {"an empty result is null", "aa", "a", "", 1, "", TBlock::kNull},
      {"an empty source gives null", "", "a", "b", 3, "", TBlock::kNull},
      {"a zero byte is a character", Bytes("a\0b", 3), Bytes("\0", 1), "-", 1, "a-b", TBlock::kCopy},
      {"ignore case folds by the host's table", "\x8A", "\x9A", "x", 2, "x", TBlock::kCopy},
      {"without replace all, the first match only", "aXaXa", "a", "b", 0, "bXaXa", TBlock::kCopy},
      {"replace all, left to right, no overlaps", "aaa", "aa", "b", 1, "ba", TBlock::kCopy},
      {"the search goes on after the match, not in the replacement", "aaa", "a", "aa", 1, "aaaaaa", TBlock::kCopy},
  };
  for (const TEdgeCase& c : cases) ExpectEdgeCase(LoadedRoutine, c);
  ExpectZeroLengthFieldsAreEmpty(LoadedRoutine);
}

TEST_F(MinimalExample, TakesAnOldResultThatIsAnInputAndInputsThatAreOneString) {
  const ByteString source = ByteString::FromCString("abc");
  ByteString result = source;  // a caller that calls again with its last result
  LoadedRoutine(source, "z"_bs, "X"_bs, rfReplaceAll, result);
  EXPECT_EQ(result.Data(), source.Data());
  EXPECT_EQ(source.RefCount(), 2);
  LoadedRoutine(source, "b"_bs, "X"_bs, rfReplaceAll, result);
  EXPECT_EQ(ToStdString(result), "aXc");
  EXPECT_EQ(ToStdString(source), "abc");
  EXPECT_EQ(source.RefCount(), 1);

  const ByteString same = ByteString::FromCString("ab");
  LoadedRoutine(same, same, same, rfReplaceAll, result);
  EXPECT_EQ(ToStdString(result), "ab");
}

// The text of the guide's rule that starts "- **heading**", up to the next
// item or empty line.
std::string RuleOfTheGuide(const std::string& heading) {
  std::ifstream guide(MORVANE_CONTESTANT_GUIDE);
  std::string line, rule;
  bool inside = false;
  while (std::getline(guide, line)) {
    if (inside && (line.empty() || line.rfind("- ", 0) == 0)) break;
    if (line.rfind("- **" + heading + "**", 0) == 0) inside = true;
    if (inside) rule += line + "\n";
  }
  return rule;
}

struct BrokenRule {
  const char* Library;  // rule_<name>.so
  const char* Rule;     // the heading of the guide's rule
  uint32_t Check;       // the check the guide names; 0 for a variation it allows
  const char* Said;     // in the line on standard error
  // A read past the source's end: the sanitizers' heap ends its mapped memory
  // right behind some blocks, so there the read may fault in an earlier check
  // than the one with the guard page.
  bool ReadsPastTheEnd = false;
};

uint32_t EarliestCheck(const BrokenRule& broken) {
#ifdef __SANITIZE_ADDRESS__
  if (broken.ReadsPastTheEnd) return 1;
#endif
  return broken.Check;
}
void PrintTo(const BrokenRule& broken, std::ostream* out) { *out << broken.Library; }

class RuleBreaker : public ::testing::TestWithParam<BrokenRule> {
 protected:
  RecordingView view_;
  TemporaryCurrentDirectory here_{"morvane-guide"};
};

TEST_P(RuleBreaker, FailsTheCheckTheGuideNames) {
  const BrokenRule& broken = GetParam();
  Workbench workbench(view_, ContestantRegistry());
  ASSERT_EQ(workbench.LoadContestantLibrary(std::string(MORVANE_RULE_BREAKER_DIR) + "/rule_" + broken.Library + ".so"),
            1);
  workbench.FormCreate({"-V"});
  view_.RunPosted();
  ASSERT_EQ(workbench.Runs.CompletedRuns().size(), 1u) << (view_.errors.empty() ? "" : view_.errors.back());
  const ValidationRecord& record = workbench.Runs.CompletedRuns().back().Validations.at(0);
  EXPECT_EQ(record.Passed, broken.Check == 0) << (view_.notices.empty() ? record.Error : view_.notices.back());
  EXPECT_GE(record.FailedCheck, EarliestCheck(broken)) << (view_.notices.empty() ? record.Error : view_.notices.back());
  EXPECT_LE(record.FailedCheck, broken.Check) << (view_.notices.empty() ? record.Error : view_.notices.back());
  if (broken.Check > 0) {
    ASSERT_FALSE(view_.notices.empty());
    EXPECT_NE(view_.notices.back().find(broken.Said), std::string::npos) << view_.notices.back();
  }
  const std::string rule = RuleOfTheGuide(broken.Rule);
  ASSERT_FALSE(rule.empty()) << "the guide has no rule \"" << broken.Rule << "\"";
  if (broken.Check > 0) {
    EXPECT_NE(rule.find("check " + std::to_string(broken.Check)), std::string::npos) << rule;
  }
}

const BrokenRule kBrokenRules[] = {
    {"keeps_every_rule", "Lengths come from the length field.", 0, ""},
    {"empty_source_shared", "Every empty result is null.", 13, CheckDescription(13)},
    {"length_from_terminator", "Lengths come from the length field.", 3, "source \"\\x00\" \"a\""},
    {"empty_pattern_matches", "An empty pattern matches nothing.", 3, "pattern null"},
    {"ascii_folding", "Ignore case folds with the host's table.", 3, "pattern \"\\x9A\""},
    {"overlapping_matches", "Matches do not overlap.", 3, "pattern \"aa\""},
    {"replaces_every_match", "Without replace all, only the first match is replaced.", 3, "flags 0"},
    {"old_result_kept", "Release the caller's old value.", 3, "release the caller's old value"},
    {"input_returned_unshared", "Every string you return comes from the host.", 3, "the host did not allocate"},
    {"malloc_result", "Every string you return comes from the host.", 1, "the host did not allocate"},
    {"pattern_folded_in_place", "Inputs are read-only.", 6, "Access violation"},  // into a constant
    {"reads_past_the_end", "Read nothing past the source's terminator.", 6, "Access violation", true},
    {"size_in_32_bits", "Compute sizes in 64 bits.", 15, "Access violation"},
    {"copy_when_unchanged", "Nothing replaced: return the source.", 0, ""},
    {"old_result_released_first", "Release the caller's old value.", 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Guide, RuleBreaker, ::testing::ValuesIn(kBrokenRules),
                         [](const auto& info) { return std::string(info.param.Library); });

TEST(Guide, ListsWhatEachCheckLooksForInTheWordsOfAFailure) {
  std::ifstream file(MORVANE_CONTESTANT_GUIDE);
  std::stringstream guide;
  guide << file.rdbuf();
  for (uint32_t check = 1; check <= kValidationChecks; ++check)
    EXPECT_NE(guide.str().find("| " + std::to_string(check) + " | " + CheckDescription(check) + " |\n"),
              std::string::npos)
        << "check " << check;
}

}  // namespace

}  // namespace morvane
