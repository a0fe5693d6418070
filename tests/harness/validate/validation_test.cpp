#include "harness/validate/validation.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "contestants/reference/reference.h"
#include "harness/core/registry.h"
#include "harness/workbench/workbench.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/memory_protection.h"
#include "platform/random.h"
#include "platform/runtime.h"
#include "platform/string_replace.h"
#include "support/recording_view.h"
#include "support/test_contestants.h"

namespace morvane {

namespace {

constexpr const char* kReferenceName = "StringReplace_REF_PAS_1";
constexpr const char* kPlatformName = "StringReplace_RTL_PAS_1";

// Records what the window showed at each repaint.
class SnapshotView : public RecordingView {
 public:
  struct Shown {
    std::string caption;
    TColor lamp;
  };
  void Repaint() override {
    RecordingView::Repaint();
    shown.push_back({workbench->Window.ValidateButtonCaption, workbench->Window.ValidationEdit.Color});
  }
  const Workbench* workbench = nullptr;
  std::vector<Shown> shown;
};

class Validation : public ::testing::Test {
 protected:
  Validation() {
    view.workbench = &workbench;
    workbench.Tests.FillValidateTestSetArray();
  }

  // Checks run on their own call Validation.Contestant: what is selected.
  void Select(const std::string& name) {
    workbench.Window.FunctionSelectionItemIndex = BuiltInIndex(name);
    workbench.FunctionSelectionRadioGroupClick();
    workbench.Validation.Contestant = MorvaneFunction;
  }
  // Test-only contestants are not registered: the report line carries the
  // selected item's name and the routine's own alignment digit.
  void SelectUnregistered(TMorvaneFunction routine) {
    Select(kReferenceName);
    MorvaneFunction = routine;
    workbench.Validation.Contestant = routine;
  }
  std::string LastLine() const {
    return workbench.Window.Report.Count() ? workbench.Window.Report[workbench.Window.Report.Count() - 1] : std::string();
  }

  SnapshotView view;
  Workbench workbench{view};
};

std::string Line(const std::string& name, TMorvaneFunction routine, const char* verdict) {
  return name + '\t' + AlignmentDigit(routine) + '\t' + verdict;
}

std::string TrapText(int check, const std::string& source, const std::string& search, const std::string& replace) {
  return "ValidateFunction: " + std::to_string(check) + " SourceString: " + source + " SearchString: " + search +
         " ReplaceString: " + replace;
}

// --- test-only contestants -------------------------------------------------

int calls = 0;

void CountingReference(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                       TReplaceFlags Flags, ByteString& Result) {
  ++calls;
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

void CountingPlatform(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                      TReplaceFlags Flags, ByteString& Result) {
  ++calls;
  StringReplace(S, OldPattern, NewPattern, Flags, Result);
}

// A plain replace loop with switchable mistakes in its matching.
struct Flaws {
  bool overlapping = false;            // resumes one character after a match's start
  bool rescans = false;                // resumes at the start of the inserted replacement
  bool empty_pattern_matches = false;  // an empty pattern matches at every position
  bool ascii_folding = false;          // folds only a-z when ignoring case
};

template <Flaws flaws>
void FlawedReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                   TReplaceFlags Flags, ByteString& Result) {
  std::string text = ToStdString(S);
  const std::string pattern = ToStdString(OldPattern);
  const std::string replacement = ToStdString(NewPattern);
  const auto fold = [Flags](std::string s) {
    if (Flags & rfIgnoreCase) {
      if (flaws.ascii_folding) {
        for (char& c : s)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      } else {
        CharUpperBuffA(s.data(), static_cast<uint32_t>(s.size()));
      }
    }
    return s;
  };
  const std::string folded_pattern = fold(pattern);
  const auto matches_at = [&](size_t i) {
    return i + pattern.size() <= text.size() && fold(text.substr(i, pattern.size())) == folded_pattern;
  };
  if (pattern.empty() && !flaws.empty_pattern_matches) {
    Result = S;
    return;
  }
  if (flaws.rescans) {
    // Bounded so that a replacement containing the pattern cannot loop forever.
    for (size_t i = 0, replaced = 0; i + pattern.size() <= text.size() && replaced <= text.size();) {
      if (!matches_at(i)) {
        ++i;
        continue;
      }
      text.replace(i, pattern.size(), replacement);
      ++replaced;
      if (!(Flags & rfReplaceAll)) break;
    }
  } else {
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i + pattern.size() <= text.size();) {
      if (!matches_at(i)) {
        ++i;
        continue;
      }
      if (i > copied) out.append(text, copied, i - copied);
      out += replacement;
      copied = std::max(copied, i + pattern.size());
      if (!(Flags & rfReplaceAll)) break;
      i += flaws.overlapping || pattern.empty() ? 1 : pattern.size();
    }
    out.append(text, std::min(copied, text.size()));
    text = out;
  }
  Result = FromStdString(text);
}

void EmptyResultAsBlockOfLengthZero(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                    TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  if (Result.IsEmpty()) {
    Result = ByteString::WithLength(1);
    Result.Pointer()[0] = '\0';
    *Result.LengthField() = 0;
  }
}

// Trusts the terminating zero whenever the length field reads 0.
void LengthFromTerminator(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                          TReplaceFlags Flags, ByteString& Result) {
  const auto measured = [](const ByteString& s) {
    return s.Pointer() && s.Length() == 0 ? ByteString::FromCString(s.Data()) : s;
  };
  StringReplaceRef(measured(S), measured(OldPattern), measured(NewPattern), Flags, Result);
}

// Leaves the folded pattern in the caller's variable.
void FoldsCallersPattern(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                         TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  if (Flags & rfIgnoreCase) const_cast<ByteString&>(OldPattern) = AnsiUpperCase(OldPattern);
}

// Folds the source's shared text in place.
void FoldsSourceText(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                     TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  Result.MakeUnique();
  if ((Flags & rfIgnoreCase) && !S.IsEmpty()) CharUpperBuffA(S.Pointer(), static_cast<uint32_t>(S.Length()));
}

// Loads the source's last bytes as one unaligned 8-byte word that reaches past
// the terminator, as a careless word-at-a-time scanner does. The allocator's
// heap is usually mapped behind a string, the guard page is not. The address
// sanitizer would object to the read itself, hence the exemption.
const char* last_word_address = nullptr;
volatile uint64_t word_sink;
using UnalignedWord = uint64_t __attribute__((aligned(1), may_alias));

__attribute__((no_sanitize("address"))) void ReadsWordPastTerminator(const ByteString& S,
                                                                     const ByteString& OldPattern,
                                                                     const ByteString& NewPattern,
                                                                     TReplaceFlags Flags, ByteString& Result) {
  if (S.Length() >= 3) {
    last_word_address = S.Data() + S.Length() - 3;
    word_sink = *reinterpret_cast<const UnalignedWord*>(last_word_address);
  }
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

void Raises(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {
  throw Exception("contestant gave up");
}

void RaisesOnLongSources(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                         TReplaceFlags Flags, ByteString& Result) {
  if (S.Length() > 60000) throw Exception("too long");
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

// Whether a byte can be read, asked of the kernel so that an inaccessible page
// gives an error instead of a fault.
bool Readable(const char* address) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return false;
  const long written = syscall(SYS_write, pipe_ends[1], address, 1);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  return written == 1;
}

// A read under the fault guard: true if it faulted.
bool ReadFaults(const char* address) {
  try {
    FaultGuard guard;
    word_sink = *reinterpret_cast<const volatile char*>(address);
    return false;
  } catch (const EProcessorFault&) {
    return true;
  }
}

// --- the run ---------------------------------------------------------------

TEST_F(Validation, ThePlatformRoutineFailsAtTheRowWithALeadingZeroByte) {
  for (const bool trap_on : {false, true}) {
    SCOPED_TRACE(trap_on ? "error trap on" : "error trap off");
    view.message_boxes.clear();
    Select(kPlatformName);
    workbench.Window.ErrorTrapOn = trap_on;
    workbench.ValidateButtonClick();

    EXPECT_EQ(workbench.Window.ValidationEdit.Color, RGB(255, 0, 0));
    EXPECT_EQ(workbench.Window.ValidateButtonCaption, "Validate");
    EXPECT_EQ(LastLine(), Line(kPlatformName, StringReplace, "Failed"));
    if (trap_on) {
      ASSERT_EQ(view.message_boxes.size(), 1u);
      EXPECT_EQ(view.message_boxes[0].heading, "Validation Failure");
      // Row 3's source is the zero byte and "a": it shows as nothing.
      EXPECT_EQ(view.message_boxes[0].text, "ValidateFunction: 3 SourceString:  SearchString: A ReplaceString: X");
    } else {
      EXPECT_TRUE(view.message_boxes.empty());
    }
  }
}

TEST_F(Validation, TheErrorTrapCallsTheContestantOnceMore) {
  SelectUnregistered(CountingPlatform);
  calls = 0;
  workbench.ValidateButtonClick();
  // Checks 1 and 2, rows 0 to 3 of check 3, and the repeated call for row 3.
  EXPECT_EQ(calls, 1 + 1 + 4 + 1);
  EXPECT_EQ(LastLine(), Line(kReferenceName, CountingPlatform, "Failed"));
}

// Every registered contestant passes, the reference among them, except the
// platform routine, which stumbles over zero bytes in check 3. One test per
// contestant, so that they can run side by side.
class EveryContestant : public Validation, public ::testing::WithParamInterface<TContestant> {};

TEST_P(EveryContestant, PassesExceptThePlatformRoutine) {
  const TContestant& contestant = GetParam();
  workbench.Window.ErrorTrapOn = true;
  Select(contestant.Name);
  const ValidationRecord record = workbench.ValidateSelected();

  // One repaint, before the checks, showing the run under way.
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.shown[0].caption, "Running");
  EXPECT_EQ(view.shown[0].lamp, RGB(0, 0, 255));
  EXPECT_EQ(workbench.Window.ValidateButtonCaption, "Validate");
  EXPECT_EQ(workbench.Window.Report.Count(), 1);
  if (contestant.Name == kPlatformName) {
    EXPECT_EQ(record.FailedCheck, 3u);
    EXPECT_EQ(workbench.Window.ValidationEdit.Color, RGB(255, 0, 0));
    EXPECT_EQ(LastLine(), Line(contestant.Name, contestant.Routine, "Failed"));
    ASSERT_EQ(view.message_boxes.size(), 1u);
    EXPECT_EQ(view.message_boxes[0].text.rfind("ValidateFunction: 3 ", 0), 0u);
  } else {
    EXPECT_EQ(record.FailedCheck, 0u);
    EXPECT_EQ(workbench.Window.ValidationEdit.Color, RGB(0, 128, 0));
    EXPECT_EQ(LastLine(), Line(contestant.Name, contestant.Routine, "Passed"));
    for (const auto& box : view.message_boxes) ADD_FAILURE() << box.text;
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, EveryContestant, ::testing::ValuesIn(ContestantRegistry::BuiltIn().All().begin(),
                                                                         ContestantRegistry::BuiltIn().All().end()),
                         [](const auto& info) { return info.param.Name; });

struct FaultyCase {
  const char* fault;
  TMorvaneFunction routine;
  std::string trap_text;  // the error trap's message; empty: a second fault or exception preempts it
};

TEST_F(Validation, FaultyContestantsFailWhereTheirFaultShows) {
  const std::vector<FaultyCase> cases = {
      {"finds overlapping matches", FlawedReplace<Flaws{.overlapping = true}>,
       TrapText(3, "aaaaabbbbbaaaaabbbbbaaaaabbbbb", "aa", "x")},
      {"re-scans the inserted replacement", FlawedReplace<Flaws{.rescans = true}>,
       TrapText(3, "    ", "  ", " ")},
      {"matches an empty pattern everywhere", FlawedReplace<Flaws{.empty_pattern_matches = true}>,
       TrapText(3, " a b c ", "", "X")},
      {"folds ASCII letters only", FlawedReplace<Flaws{.ascii_folding = true}>,
       TrapText(3, "\x8A", "\x9A", "\x01")},
      {"returns a block of length 0 for an empty result", EmptyResultAsBlockOfLengthZero, TrapText(8, "X", "X", "")},
      {"takes lengths from the terminating zero", LengthFromTerminator, TrapText(13, "", "Z", "G")},
      {"reads a word past the terminator", ReadsWordPastTerminator, ""},
      {"raises an exception of its own", Raises, ""},
  };
  workbench.Window.ErrorTrapOn = true;
  for (const FaultyCase& faulty : cases) {
    SCOPED_TRACE(faulty.fault);
    view.message_boxes.clear();
    SelectUnregistered(faulty.routine);
    EXPECT_NO_THROW(workbench.ValidateButtonClick());

    EXPECT_EQ(LastLine(), Line(kReferenceName, faulty.routine, "Failed"));
    EXPECT_EQ(workbench.Window.ValidationEdit.Color, RGB(255, 0, 0));
    EXPECT_EQ(workbench.Window.ValidateButtonCaption, "Validate");
    if (faulty.trap_text.empty()) {
      EXPECT_TRUE(view.message_boxes.empty());
    } else {
      ASSERT_EQ(view.message_boxes.size(), 1u);
      EXPECT_EQ(view.message_boxes[0].text, faulty.trap_text);
    }
  }
}

TEST_F(Validation, AContestantThatChangesItsInputsFailsTheInputsCheck) {
  const std::pair<const char*, TMorvaneFunction> cases[] = {
      {"reassigns the caller's pattern", FoldsCallersPattern},
      {"writes into the source's text", FoldsSourceText},
  };
  workbench.Window.ErrorTrapOn = true;
  for (const auto& [fault, routine] : cases) {
    SCOPED_TRACE(fault);
    view.message_boxes.clear();
    SelectUnregistered(routine);
    RandSeed = 0;
    EXPECT_FALSE(workbench.Validation.RunCheck(11));
    ASSERT_EQ(view.message_boxes.size(), 1u);
    EXPECT_EQ(view.message_boxes[0].text.rfind("ValidateFunction: 11 SourceString: ", 0), 0u)
        << view.message_boxes[0].text;
  }
  // Run from the start, the pattern's owner fails nowhere before this check.
  view.message_boxes.clear();
  SelectUnregistered(FoldsCallersPattern);
  RandSeed = 0;
  workbench.ValidateButtonClick();
  EXPECT_EQ(LastLine(), Line(kReferenceName, FoldsCallersPattern, "Failed"));
  ASSERT_EQ(view.message_boxes.size(), 1u);
  EXPECT_EQ(view.message_boxes[0].text.rfind("ValidateFunction: 11 ", 0), 0u) << view.message_boxes[0].text;
}

TEST_F(Validation, EachCheckMakesItsNumberOfCalls) {
  using Check = bool (Validator::*)();
  const std::pair<Check, int> checks[] = {
      {&Validator::Validate1, 1},       {&Validator::Validate2, 1},     {&Validator::Validate3, 41},
      {&Validator::Validate4, 37044},   {&Validator::Validate5, 864},   {&Validator::Validate6, 504},
      {&Validator::Validate7, 65025},   {&Validator::Validate8, 24},    {&Validator::Validate9, 30},
      {&Validator::Validate10, 16000},  {&Validator::Validate11, 22},   {&Validator::Validate12, 35},
      {&Validator::Validate13, 1},      {&Validator::Validate14, 1},    {&Validator::Validate15, 1},
      {&Validator::Validate16, 25920},
  };
  SelectUnregistered(CountingReference);
  int total = 0;
  for (size_t n = 0; n < std::size(checks); ++n) {
    SCOPED_TRACE("check " + std::to_string(n + 1));
    calls = 0;
    EXPECT_TRUE((workbench.Validation.*checks[n].first)());
    EXPECT_EQ(calls, checks[n].second);
    total += checks[n].second;
  }
  EXPECT_EQ(total, 145514);
  calls = 0;
  workbench.ValidateButtonClick();
  EXPECT_EQ(LastLine(), Line(kReferenceName, CountingReference, "Passed"));
  EXPECT_EQ(calls, 145514);
}

// A validation checks the routine it is given, whatever is selected.
TEST_F(Validation, RunChecksTheRoutineItIsGiven) {
  Select(kReferenceName);
  const ValidationRecord record = workbench.Validation.Run(7, "given", EmptyResultAsBlockOfLengthZero);
  EXPECT_EQ(record.ContestantIndex, 7);
  EXPECT_EQ(record.Name, "given");
  EXPECT_EQ(record.AlignmentDigit, AlignmentDigit(EmptyResultAsBlockOfLengthZero));
  EXPECT_FALSE(record.Passed);
  EXPECT_EQ(record.FailedCheck, 8u);
  EXPECT_EQ(MorvaneFunction, StringReplaceRef);
  EXPECT_EQ(workbench.Window.Report.Count(), 0);
}

// A check run by its number reports that number and makes that check's calls.
TEST_F(Validation, RunCheckRunsTheCheckOfItsNumberOnly) {
  const struct {
    uint32_t number;
    bool passes;
    int calls;
  } cases[] = {{0, false, 0}, {1, true, 1}, {3, true, 41}, {15, true, 1}, {17, false, 0}};
  SelectUnregistered(CountingReference);
  for (const auto& check : cases) {
    SCOPED_TRACE("check " + std::to_string(check.number));
    calls = 0;
    EXPECT_EQ(workbench.Validation.RunCheck(check.number), check.passes);
    EXPECT_EQ(calls, check.calls);
  }
  // The trap hears the number of the check that failed.
  workbench.Window.ErrorTrapOn = true;
  SelectUnregistered(EmptyResultAsBlockOfLengthZero);
  EXPECT_FALSE(workbench.Validation.RunCheck(8));
  ASSERT_EQ(view.message_boxes.size(), 1u);
  EXPECT_EQ(view.message_boxes[0].text, TrapText(8, "X", "X", ""));
}

// --- expected results kept over a run of all contestants --------------------

// Right everywhere but on the long growing sources of check 10 (their first
// character is 1 to 10), where it leaves the source as it is.
void WrongOnLongSources(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                        TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  if (S.Length() > 100 && S.Data()[0] >= 1 && S.Data()[0] <= 10) Result = S;
}

// Every call a logged contestant receives, in order: the inputs' bytes and
// reference counts and the flags, folded into one digest.
uint64_t call_digest = 0;
const Validator* observed_validator = nullptr;
std::size_t most_kept_seen = 0;

void Digest(const void* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) call_digest = (call_digest ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211u;
}

template <TMorvaneFunction routine>
void Logged(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
            ByteString& Result) {
  for (const ByteString* input : {&S, &OldPattern, &NewPattern}) {
    const int32_t length = input->Length(), references = input->RefCount();
    Digest(&length, sizeof length);
    Digest(input->Data(), static_cast<size_t>(length));
    Digest(&references, sizeof references);
  }
  Digest(&Flags, sizeof Flags);
  if (observed_validator) most_kept_seen = std::max(most_kept_seen, observed_validator->KeptExpectedResults());
  routine(S, OldPattern, NewPattern, Flags, Result);
}

// Validate All computes each baseline result once and reuses it. Checked
// against validating the same contestants one by one: the same calls (with
// the same reference counts on their inputs), verdicts, failing checks and
// error-trap texts. The sound contestant goes first, so the others meet kept
// results; the one that folds its source in place changes what later calls
// of its check receive, so kept results must not be used for it.
TEST(ValidateAll, KeepsExpectedResultsWithoutChangingACallOrAVerdict) {
  char pattern[] = "/tmp/morvane-validate-all-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(pattern);

  // The contestant that folds its source in place also folds the validation
  // test set's rows, so it goes last, and each pass has a workbench of its own.
  const ContestantRegistry registry({
      {"Reference", Logged<StringReplaceRef>, "portable", ""},
      {"WrongOnLongSources", Logged<WrongOnLongSources>, "portable", ""},
      {"Platform", Logged<StringReplace>, "portable", ""},
      {"FoldsSourceText", Logged<FoldsSourceText>, "portable", ""},
  });
  struct Pass {
    std::vector<ValidationRecord> records;
    std::vector<std::string> traps;
    uint64_t digest;
    std::size_t most_kept;
    std::size_t kept_after;
  };
  const auto run = [&](bool all_at_once) {
    RecordingView view;
    Workbench workbench(view, registry);
    workbench.FormCreate({});
    workbench.Window.ErrorTrapOn = true;
    observed_validator = &workbench.Validation;
    RandSeed = 0;  // checks 11 and 12 draw the same numbers in both passes
    call_digest = 14695981039346656037u;
    most_kept_seen = 0;
    Pass pass;
    if (all_at_once) {
      workbench.Runs.ValidateAllButtonClick();
      pass.records = workbench.Runs.CompletedRuns().back().Validations;
    } else {
      for (size_t i = 0; i < registry.Size(); ++i) {
        workbench.SelectContestant(static_cast<int>(i));
        pass.records.push_back(workbench.ValidateSelected());
      }
    }
    observed_validator = nullptr;
    for (const auto& box : view.message_boxes) pass.traps.push_back(box.text);
    pass.digest = call_digest;
    pass.most_kept = most_kept_seen;
    pass.kept_after = workbench.Validation.KeptExpectedResults();
    return pass;
  };
  const Pass one_by_one = run(false);
  const Pass all = run(true);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);

  EXPECT_EQ(one_by_one.most_kept, 0u);
  EXPECT_GT(all.most_kept, 100000u);  // the sound contestant filled the cache
  EXPECT_EQ(all.kept_after, 0u);  // and it went with the run
  ASSERT_EQ(all.records.size(), one_by_one.records.size());
  for (size_t i = 0; i < all.records.size(); ++i) {
    SCOPED_TRACE(all.records[i].Name);
    EXPECT_EQ(all.records[i].Passed, one_by_one.records[i].Passed);
    EXPECT_EQ(all.records[i].FailedCheck, one_by_one.records[i].FailedCheck);
    EXPECT_EQ(all.records[i].Error, one_by_one.records[i].Error);
  }
  EXPECT_EQ(all.traps, one_by_one.traps);
  EXPECT_EQ(all.digest, one_by_one.digest);
  // The faults show where they should.
  EXPECT_TRUE(one_by_one.records[0].Passed);
  EXPECT_EQ(one_by_one.records[1].FailedCheck, 10u);
  EXPECT_EQ(one_by_one.records[2].FailedCheck, 3u);
  EXPECT_EQ(one_by_one.records[3].FailedCheck, 5u);
}

// --- the guard-page check ----------------------------------------------------

TEST_F(Validation, TheGuardPageEndsTheBufferWhileProtectedAndIsGivenBack) {
  const auto page = static_cast<intptr_t>(GetPageSize());
  ByteString s;
  uint32_t flags = 1;
  workbench.Validation.SetStringProtected(s, flags);
  char* const p = s.Pointer();
  char* const q = p + s.Length() + 1;  // the first byte behind the terminator position
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % GetPageSize(), 0u);
  EXPECT_GT(q - p, page);
  EXPECT_LE(q + page, p + 3 * page);  // the whole guard page lies inside the buffer
  EXPECT_EQ(flags, PAGE_READWRITE);
  EXPECT_FALSE(ReadFaults(q - 1));
  EXPECT_TRUE(ReadFaults(q));
  EXPECT_TRUE(ReadFaults(q + page - 1));

  workbench.Validation.SetStringProtected(s, flags);
  EXPECT_EQ(s.Pointer(), p);
  EXPECT_EQ(s.Length(), 3 * page);
  EXPECT_FALSE(ReadFaults(q));
  EXPECT_FALSE(ReadFaults(q + page - 1));
}

// Run on its own, the check hands the contestant only sources that end in
// front of the guard page. (In a whole run the word reader may fault earlier
// under the address sanitizer, whose heap can end a mapping right behind a
// string; the run's outcome is the same.)
TEST_F(Validation, AFaultOnTheGuardPageLeavesTheCheckWithThePageAccessibleAgain) {
  SelectUnregistered(ReadsWordPastTerminator);
  workbench.Window.ErrorTrapOn = true;
  last_word_address = nullptr;
  EXPECT_THROW(workbench.Validation.Validate6(), EProcessorFault);
  EXPECT_TRUE(view.message_boxes.empty());  // the error trap's repeated call faulted too

  // The faulting word began 3 bytes before the shortest source's terminator
  // position, the last byte in front of the guard page.
  ASSERT_NE(last_word_address, nullptr);
  const char* const guard_page = last_word_address + 4;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(guard_page) % GetPageSize(), 0u);
  EXPECT_TRUE(Readable(guard_page));

  // The process goes on: the same check passes for a sound contestant.
  Select(kReferenceName);
  EXPECT_TRUE(workbench.Validation.Validate6());
}

TEST_F(Validation, SourceLengthsTheGuardPageCheckCannotPlaceAreRefused) {
  SelectUnregistered(CountingReference);
  // 3 characters short of a multiple of 4, like the guarded buffer, so that
  // the sources start on a multiple of 4.
  ByteString buffer = StringOfChar('-', 103);
  for (const uint32_t length : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 99u}) {
    SCOPED_TRACE(length);
    calls = 0;
    EXPECT_FALSE(workbench.Validation.ValidateStringProtected(buffer, length));
    EXPECT_EQ(calls, 0);
  }
  calls = 0;
  EXPECT_TRUE(workbench.Validation.ValidateStringProtected(buffer, 95));  // 103 - 8 leaves room for 95
  EXPECT_EQ(calls, 63);
  EXPECT_TRUE(view.message_boxes.empty());
}

// --- single checks -----------------------------------------------------------

TEST_F(Validation, TheLongStringCheckFailsWithoutTheTrapWhenTheContestantRaises) {
  SelectUnregistered(RaisesOnLongSources);
  workbench.Window.ErrorTrapOn = true;
  bool passed = true;
  EXPECT_NO_THROW(passed = workbench.Validation.Validate15());
  EXPECT_FALSE(passed);
  EXPECT_TRUE(view.message_boxes.empty());
}

TEST(ValidationHelpers, ZunStringIsAOneFollowedByTwos) {
  EXPECT_EQ(ZunString(1), "1"_bs);
  EXPECT_EQ(ZunString(4), "1222"_bs);
  const ByteString long_one = ZunString(131071);
  ASSERT_EQ(long_one.Length(), 131071);
  EXPECT_EQ(long_one.Data()[0], '1');
  EXPECT_EQ(std::count(long_one.Data(), long_one.Data() + long_one.Length(), '2'), 131070);
}

TEST(ValidationTestSet, RowsHoldTheirOwnCopiesAndTheLongRowIsComputed) {
  RecordingView view;
  Workbench workbench(view);
  workbench.Tests.FillValidateTestSetArray();
  ASSERT_EQ(workbench.Tests.ValidateTestSetArray.size(), VALIDATETESTNOMAX);
  for (const TTestSet& test : workbench.Tests.ValidateTestSetArray)
    for (const ByteString* s : {&test.DestinationString, &test.SourceString, &test.SearchString, &test.ReplaceString})
      if (!s->IsEmpty()) {
        EXPECT_EQ(s->RefCount(), 1);
      }
  const TTestSet& long_row = workbench.Tests.ValidateTestSetArray[24];
  EXPECT_EQ(long_row.SourceString, "xX"_bs + StringOfChar('r', 20000) + "xX"_bs);
  EXPECT_EQ(long_row.SearchString, "xX"_bs);
  EXPECT_TRUE(long_row.ReplaceString.IsEmpty());
  EXPECT_EQ(long_row.ReplaceFlags, rfReplaceAll | rfIgnoreCase);
  EXPECT_EQ(long_row.DestinationString, StringOfChar('r', 20000));
}

}  // namespace

}  // namespace morvane
