/*
 * Checks which calls are collected, in what order and under which dump name, by handing CountCalls
 * a collector that merely keeps a log. RecordingReplace takes the place of a contestant and writes
 * its calls to the same log through the global recorder, so calls, zeroings and dumps form one
 * sequence. The fixture sets recorder before a test and clears it afterwards. Section then cuts
 * out the stretch one dump covers, to be compared with the expected rotation. The DumpName tests
 * need none of this and only build names and take them apart.
 */
#include "count/counted_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "platform/errors.h"
#include "platform/runtime.h"

namespace morvane {
namespace {

// The contestant's name itself contains " of ", so parsing has to split at the first one.
// Splitting at the last would give a contestant called "name".
TEST(DumpName, NamesEachSectionAndTheContestantSoThatBothReadBack) {
  using K = CountSection::TKind;
  // The fields are kind, row, flags and baseline. Row and flags are -1 where they do not apply,
  // which includes the baseline that all rows share.
  const std::pair<CountSection, const char*> cases[] = {
      {{K::Sub1}, "morvane sub1 of My odd of name"},
      {{K::Sub1, -1, -1, true}, "morvane sub1 baseline of My odd of name"},
      {{K::Sub2}, "morvane sub2 of My odd of name"},
      {{K::Sub2, -1, -1, true}, "morvane sub2 baseline of My odd of name"},
      {{K::Row, 0, 0}, "morvane row 0 flags 0 of My odd of name"},
      {{K::Row, 53, 3}, "morvane row 53 flags 3 of My odd of name"},
      {{K::Row, -1, -1, true}, "morvane rows baseline of My odd of name"},
  };
  for (const auto& [section, name] : cases) {
    EXPECT_EQ(DumpName("My odd of name", section), name);
    const auto parsed = ParseDumpName(name);
    // Stops here on an empty result, because the lines below dereference it.
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->first, "My odd of name") << name;
    EXPECT_TRUE(parsed->second == section) << name;
  }
}

TEST(DumpName, OtherNamesAreNoSectionsOfOurs) {
  // Several of these lie just past a limit: row 54 where 53 is the last, flags 4 where 3 is the
  // highest, and nothing at all after "of ". Row -1 is refused as text, although a baseline
  // section holds that value.
  for (const char* name : {"", "morvane", "morvane sub1", "morvane sub1 of ", "other sub1 of X", "morvane sub3 of X",
                           "morvane sub1 extra of X", "morvane sub1 baseline again of X", "morvane row 54 flags 0 of X",
                           "morvane row 1 flags 4 of X", "morvane row 1 of X", "morvane rows of X",
                           "morvane row 1 flag 2 of X", "morvane row -1 flags 2 of X"})
    EXPECT_FALSE(ParseDumpName(name)) << name;
}

// What the counting did, in order: each call with whether it was collected,
// and each zeroing and dump.
struct Event {
  std::string What;  // "call ROW FLAGS", "idle", "zero", "dump NAME"
  // For a zeroing or a dump, whether collection was on at that moment.
  bool Collected = false;
};

// Besides logging, it fails the test when On and Off do not strictly alternate.
class RecordingCollector {
 public:
  void On() {
    EXPECT_FALSE(on_) << "collection switched on twice";
    on_ = true;
    // Cleared at each switch-on, so that "idle" describes this on-off pair and not an earlier
    // call.
    called_ = false;
  }
  // Collection switched on and off without a contestant call inside is "idle".
  void Off() {
    EXPECT_TRUE(on_) << "collection switched off twice";
    if (!called_) events.push_back({"idle", true});
    on_ = false;
  }
  bool IsOn() const { return on_; }
  void Zero() { events.push_back({"zero", on_}); }
  void Dump(const std::string& name) { events.push_back({"dump " + name, on_}); }
  void NoteCall(const std::string& what) {
    events.push_back({what, on_});
    called_ = true;
  }

  std::vector<Event> events;

 private:
  bool on_ = false, called_ = false;
};

// The signature of a replace routine has no room for a collector, so RecordingReplace finds it
// here.
RecordingCollector* recorder = nullptr;
// How many more calls go through before one throws. From -1 it only counts further down, away from
// 0, so nothing throws.
int calls_before_throw = -1;

// Rows whose sources are their numbers, so a call says which row it was.
std::vector<TTestSet> NumberedRows() {
  std::vector<TTestSet> rows(BENCHMARKTESTNOMAX);
  for (int row = 0; row < BENCHMARKTESTNOMAX; ++row) rows[static_cast<size_t>(row)].SourceString = FromStdString(std::to_string(row));
  return rows;
}

void RecordingReplace(const ByteString& S, const ByteString&, const ByteString&, TReplaceFlags Flags, ByteString&) {
  // Thrown before the call is noted, so the failing call leaves no entry of its own.
  if (calls_before_throw == 0) throw Exception("planted failure");
  --calls_before_throw;
  recorder->NoteCall("call " + ToStdString(S) + " " + std::to_string(Flags));
}

// The events between a zeroing and the dump of name.
std::vector<Event> Section(const std::vector<Event>& events, const std::string& name) {
  // Walking back from the dump stops at the nearest zeroing. Warm-up calls made before that
  // zeroing stay out, and so do the zeroing and the dump themselves.
  for (size_t dump = 0; dump < events.size(); ++dump) {
    if (events[dump].What != "dump " + name) continue;
    size_t zero = dump;
    while (zero > 0 && events[zero].What != "zero") --zero;
    return {events.begin() + static_cast<long>(zero) + 1, events.begin() + static_cast<long>(dump)};
  }
  // The empty result then fails the callers' size checks too, before they index into it.
  ADD_FAILURE() << "no dump " << name;
  return {};
}

class CountCallsTest : public ::testing::Test {
 protected:
  // calls_before_throw is global, so a count left by an earlier test would carry over without this
  // reset.
  void SetUp() override {
    recorder = &collector_;
    calls_before_throw = -1;
  }
  void TearDown() override { recorder = nullptr; }
  // Returns a copy of the log. If the routine throws there is no return value, and the test reads
  // collector_.events instead.
  std::vector<Event> Count(const CountPlan& plan) {
    CountCalls(collector_, RecordingReplace, "Seven", rows_, plan);
    return collector_.events;
  }

  RecordingCollector collector_;
  const std::vector<TTestSet> rows_ = NumberedRows();
};

TEST_F(CountCallsTest, EachHalfIsCountedInTheBenchmarksRotationAfterAnUncountedReRunThenItsBaseline) {
  const CountPlan plan{8, false};
  const std::vector<Event> events = Count(plan);
  std::vector<std::string> dumps;
  for (const Event& event : events)
    if (event.What.rfind("dump ", 0) == 0) dumps.push_back(event.What);
  EXPECT_EQ(dumps, (std::vector<std::string>{"dump morvane sub1 of Seven", "dump morvane sub1 baseline of Seven",
                                             "dump morvane sub2 of Seven", "dump morvane sub2 baseline of Seven"}));
  for (const auto& [name, first, end] : {std::tuple{"morvane sub1", 0, BENCHMARKTESTNOSPLIT},
                                         std::tuple{"morvane sub2", BENCHMARKTESTNOSPLIT, BENCHMARKTESTNOMAX}}) {
    std::vector<Event> expected;
    // A run goes through all rows of the half under one flag combination, and the flags depend on
    // the run's number, which starts at 1. Eight runs of 27 rows make 216 calls.
    for (int I1 = 1; I1 <= plan.Runs; ++I1)
      for (int row = first; row < end; ++row)
        expected.push_back({"call " + std::to_string(row) + " " + std::to_string(FlagsOfRun(I1)), true});
    const std::vector<Event> counted = Section(events, std::string(name) + " of Seven");
    // Equal sizes also show that no warm-up call and no idle switching slipped in between the
    // zeroing and the dump.
    ASSERT_EQ(counted.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(counted[i].What, expected[i].What) << name << " call " << i;
      EXPECT_TRUE(counted[i].Collected) << name << " call " << i;
    }
    // The baseline switches collection on as often, around a routine that does nothing.
    const std::vector<Event> baseline = Section(events, std::string(name) + " baseline of Seven");
    // Subtracting the baseline cancels the cost of switching only if both sections switch equally
    // often: 216 idle pairs against 216 calls.
    EXPECT_EQ(baseline.size(), expected.size()) << name;
    EXPECT_TRUE(std::all_of(baseline.begin(), baseline.end(), [](const Event& e) { return e.What == "idle"; })) << name;
  }
  // The warm-up re-run of each half is the same rotation, collected nowhere.
  const size_t all_calls = std::count_if(events.begin(), events.end(), [](const Event& e) { return e.What.rfind("call", 0) == 0; });
  const size_t uncounted = std::count_if(events.begin(), events.end(),
                                         [](const Event& e) { return e.What.rfind("call", 0) == 0 && !e.Collected; });
  // Both halves together make 8 x 54 = 432 warm-up calls and as many counted ones, 864 in all. The
  // baselines add none.
  EXPECT_EQ(all_calls, 2u * 8 * BENCHMARKTESTNOMAX);
  EXPECT_EQ(uncounted, 8u * BENCHMARKTESTNOMAX);
  EXPECT_FALSE(collector_.IsOn());
}

TEST_F(CountCallsTest, RowsAreCountedEachUnderEachFlagCombinationAfterOneUncountedCall) {
  const CountPlan plan{12, true};
  const std::vector<Event> events = Count(plan);
  // A sample of the rows: the first, the last and the two on either side of the split between the
  // halves, with each flag value used at least once.
  for (const auto& [row, flags] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{26, 1}, std::pair{27, 2}, std::pair{53, 3}}) {
    const std::string name = "morvane row " + std::to_string(row) + " flags " + std::to_string(flags) + " of Seven";
    const std::vector<Event> counted = Section(events, name);
    ASSERT_EQ(counted.size(), 3u) << name;  // 12 runs: 3 of each flag combination
    for (const Event& event : counted) {
      EXPECT_EQ(event.What, "call " + std::to_string(row) + " " + std::to_string(flags)) << name;
      EXPECT_TRUE(event.Collected) << name;
    }
  }
  const std::vector<Event> baseline = Section(events, "morvane rows baseline of Seven");
  // One baseline serves all the row sections, so it switches as often as a single one of them, 3
  // times, and not once for each row call.
  EXPECT_EQ(baseline.size(), 3u);
  EXPECT_TRUE(std::all_of(baseline.begin(), baseline.end(), [](const Event& e) { return e.What == "idle"; }));
  const size_t dumps = std::count_if(events.begin(), events.end(), [](const Event& e) { return e.What.rfind("dump", 0) == 0; });
  // Two halves and their baselines, 54 rows under 4 flag combinations, and the shared baseline: 4
  // + 216 + 1 = 221.
  EXPECT_EQ(dumps, 4u + 4 * BENCHMARKTESTNOMAX + 1);
}

// The first 216 + 5 = 221 calls succeed and the next one throws in the middle of a counted
// section. CountCalls has to switch collection off on the way out, or work done after the failure
// would be collected as well, and the caller must still receive the same exception.
TEST_F(CountCallsTest, AContestantThatRaisesLeavesCollectionOffAndItsErrorGoesOn) {
  calls_before_throw = 8 * BENCHMARKTESTNOSPLIT + 5;  // the warm-up re-run, then five counted calls
  try {
    Count({8, false});
    ADD_FAILURE() << "the planted failure did not come through";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "planted failure");
  }
  EXPECT_FALSE(collector_.IsOn());
  // Nothing of the cut-short section is dumped as if it were whole.
  EXPECT_TRUE(std::none_of(collector_.events.begin(), collector_.events.end(),
                           [](const Event& e) { return e.What.rfind("dump", 0) == 0; }));
}

}  // namespace
}  // namespace morvane
