/*
 * Feeds hand-made Callgrind dumps and counts to CountsFromDumps, the count scores and
 * FormatCountTable, and compares the results with figures worked out by hand. The helpers build
 * one dump for each section of a contestant, so a test can pass the whole list or take one dump
 * out. The later tests skip the dumps and fill ContestantCounts directly, as calls plus events, to
 * reach the scores and the order of the table. The input is plain data with no profiler run behind
 * it.
 */
#include "count/count_table.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A summary may give fewer counts than EventCounts holds: {777} sets the first, Ir, and the others
// stay zero. Cache events are flagged as present even then.
CallgrindDump Dump(const std::string& request, EventCounts summary) {
  CallgrindDump dump;
  dump.Request = request;
  dump.Summary = summary;
  dump.HasCacheEvents = true;
  return dump;
}

// Every section of the contestant "Two" with these counts, and a stray of "Five".
std::vector<CallgrindDump> DumpsOfContestantTwo(bool rows) {
  std::vector<CallgrindDump> dumps = {
      Dump("morvane sub1 of Two", {5000, 900, 800, 4, 20, 10, 1, 2, 3}),
      Dump("morvane sub1 baseline of Two", {1000, 100, 200, 1, 0, 0, 1, 0, 0}),
      Dump("morvane sub2 of Two", {9000, 1, 2, 0, 0, 0, 0, 0, 0}),
      Dump("morvane sub2 baseline of Two", {1000, 100, 200, 0, 0, 0, 0, 0, 0}),
      Dump("morvane sub1 of Five", {1, 1, 1, 1, 1, 1, 1, 1, 1}),
      Dump("", {777}),  // the end of the program
  };
  if (rows) {
    dumps.push_back(Dump("morvane rows baseline of Two", {30}));
    // Less the baseline of 30, row 10 under flags 2 leaves 10 x 4 + 2 = 42, which is also its
    // place in the list of row counts. Each entry can thus be checked against its own index.
    for (int row = 0; row < BENCHMARKTESTNOMAX; ++row)
      for (int flags = 0; flags < 4; ++flags)
        dumps.push_back(Dump("morvane row " + std::to_string(row) + " flags " + std::to_string(flags) + " of Two",
                             {static_cast<uint64_t>(30 + row * 4 + flags)}));
  }
  return dumps;
}

TEST(CountsFromDumps, EachSectionLessItsBaselineOverItsCalls) {
  // Eight runs spread over four flag combinations make two calls for a row entry, while a half
  // calls each of its rows once a run, so eight times.
  const CountPlan plan{8, true};
  const ContestantCounts counts = CountsFromDumps(2, "Two", DumpsOfContestantTwo(true), plan);
  ASSERT_FALSE(counts.Failed) << counts.Error;
  EXPECT_EQ(counts.Name, "Two");
  EXPECT_EQ(counts.Sub1.Calls, 8 * BENCHMARKTESTNOSPLIT);
  EXPECT_EQ(counts.Sub2.Calls, 8 * (BENCHMARKTESTNOMAX - BENCHMARKTESTNOSPLIT));
  // Subtracted field by field: 5000 - 1000, 900 - 100, 800 - 200, 4 - 1, and so on. The dump of
  // "Five" has a 1 in each field, so mixing it in would shift these figures.
  EXPECT_EQ(counts.Sub1.Events, (EventCounts{4000, 800, 600, 3, 20, 10, 0, 2, 3}));
  // A baseline above the section (data reads and writes here) leaves zero.
  EXPECT_EQ(counts.Sub2.Events, (EventCounts{8000}));
  // 4000 + 10 x (3 + 20 + 10) + 100 x (0 + 2 + 3)
  EXPECT_EQ(counts.Sub1.EstimatedCycles(), 4830u);
  ASSERT_EQ(counts.Rows.size(), 4u * BENCHMARKTESTNOMAX);
  for (size_t entry = 0; entry < counts.Rows.size(); ++entry) {
    EXPECT_EQ(counts.Rows[entry].Calls, 2) << entry;
    EXPECT_EQ(counts.Rows[entry].Events.Ir, entry) << entry;
  }
  // Entry 10 is row 2 under flags 2: 10 instructions over 2 calls.
  EXPECT_DOUBLE_EQ(counts.Rows[10].PerCall(counts.Rows[10].Events.Ir), 5);
}

// One dump is taken out of an otherwise full list, and the error must quote exactly its name. The
// row cases turn the rows on in the dumps and in the plan alike, since there is no row dump to
// take out otherwise.
TEST(CountsFromDumps, AMissingSectionFailsTheContestantNamingIt) {
  struct Case {
    const char* what;
    const char* left_out;
    bool rows;
  };
  const Case cases[] = {{"a half", "morvane sub2 of Two", false},
                        {"a baseline", "morvane sub1 baseline of Two", false},
                        {"a row", "morvane row 40 flags 1 of Two", true},
                        {"the rows' baseline", "morvane rows baseline of Two", true}};
  for (const Case& c : cases) {
    std::vector<CallgrindDump> dumps = DumpsOfContestantTwo(c.rows);
    std::erase_if(dumps, [&](const CallgrindDump& dump) { return dump.Request == c.left_out; });
    const ContestantCounts counts = CountsFromDumps(2, "Two", dumps, {8, c.rows});
    EXPECT_TRUE(counts.Failed) << c.what;
    EXPECT_EQ(counts.Error, std::string("Callgrind wrote no counts of \"") + c.left_out + "\"") << c.what;
  }
  // Another contestant's dumps are no counts of this one, whatever its index.
  EXPECT_TRUE(CountsFromDumps(2, "Five", DumpsOfContestantTwo(false), {8, false}).Failed);
}

TEST(CountScore, IsEstimatedCyclesPerRunAtTheCountedRateTimesTheTimedScale) {
  // 2 million estimated cycles a run: 10000 runs take 1 s at 2 x 10^10 a second.
  ASSERT_EQ(kEstimatedCyclesPerSecond, 2e10);
  ContestantCounts counts;
  counts.Sub1 = {4 * BENCHMARKTESTNOSPLIT, {8000000}};
  // The 40 in the last field are LL misses at 100 cycles each, so 1036000 + 4000. That is 260000 a
  // run, and 0.13 s at 750 points a second gives 97.5.
  counts.Sub2 = {4 * 27, {1036000, 0, 0, 0, 0, 0, 0, 0, 40}};  // 1040000 estimated cycles: 0.13 s
  EXPECT_DOUBLE_EQ(ExactCountScore(counts.Sub1, 4, SUBBENCH1SCALE), 5000);
  EXPECT_DOUBLE_EQ(ExactCountScore(counts.Sub2, 4, SUBBENCH2SCALE), 97.5);
  EXPECT_EQ(CountScore1(counts, 4), 5000);
  EXPECT_EQ(CountScore2(counts, 4), 98);  // halves to even, as the timed scores
  counts.Sub2.Events = {876000, 0, 0, 0, 0, 0, 0, 0, 40};  // 880000: 82.5
  // Rounding halves up would give 83 here but 98 for the 97.5 above, so it takes both values to
  // pin down rounding to even.
  EXPECT_EQ(CountScore2(counts, 4), 82);
  // The total adds the unrounded scores, 5000 + 82.5.
  EXPECT_DOUBLE_EQ(ExactCountTotal(counts, 4), 5082.5);
  EXPECT_DOUBLE_EQ(ExactCountTotal(counts, 8), 2541.25);  // per run: twice the runs, half the score
}

// "Broken" has zero counts and would come first by its total, so its place at the end rests on
// Failed alone. "Fast" and "Middle" tie in half 1, which leaves half 2 to decide between them.
TEST(FormatCountTable, ListsTheLowestCountTotalFirstAndTheFailedLast) {
  CountTable table;
  table.Plan = {4, false};
  table.Tool = "callgrind-3.19.0";
  // With Ir alone set, the estimated cycles equal ir1 and ir2.
  const auto counted = [](const char* name, uint64_t ir1, uint64_t ir2) {
    ContestantCounts counts;
    counts.Name = name;
    counts.Sub1 = {4 * BENCHMARKTESTNOSPLIT, {ir1}};
    counts.Sub2 = {4 * 27, {ir2}};
    return counts;
  };
  table.Contestants = {counted("Slow", 1200000, 9), counted("Broken", 0, 0), counted("Fast", 600000, 12),
                       counted("Middle", 600000, 1200000)};
  table.Contestants[1].Failed = true;
  table.Contestants[1].Error = "raised at row 3";
  const std::string text = FormatCountTable(table);
  const size_t fast = text.find("\nFast "), middle = text.find("\nMiddle "), slow = text.find("\nSlow "),
               broken = text.find("\nBroken ");
  // A name that is not found gives npos, the largest size_t. The comparisons below catch that for
  // the other three, but slow < npos would pass, so the last name needs its own check.
  ASSERT_NE(broken, std::string::npos) << text;
  EXPECT_LT(fast, middle) << text;   // 375 + 0
  EXPECT_LT(middle, slow) << text;   // 375 + 112.5 against 750 + 0
  EXPECT_LT(slow, broken) << text;
  EXPECT_NE(text.find("Broken     failed: raised at row 3"), std::string::npos) << text;
  EXPECT_NE(text.find("callgrind-3.19.0"), std::string::npos) << text;
  EXPECT_NE(text.find("Ir + 10 x L1 misses + 100 x LL misses"), std::string::npos) << text;
  EXPECT_NE(text.find("4 runs of each half"), std::string::npos) << text;
  // Fast: 600000 / 108 calls = 5555.6 estimated cycles a call in half 1, scores 375, 0, 375.
  EXPECT_NE(text.find("5555.6"), std::string::npos) << text;
  // The 12 instructions of half 2 score far below 1 and are printed as 0.
  EXPECT_NE(text.find("    375       0     375\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace morvane
