/*
 * Checks how the text of a Callgrind dump becomes a record of request, process, creator and event
 * counts, and how a folder of such dumps is read. Counts are assigned by the names on the events
 * line, so that line must come before the summary. Malformed text must raise an error that tells
 * where it went wrong, and the folder reader passes that error on. The arithmetic on event counts,
 * by which a baseline is taken off a section, is tested separately.
 */
#include "count/callgrind_output.h"

#include <gtest/gtest.h>

#include "support/temporary_folder.h"

namespace morvane {
namespace {

// A dump as Callgrind 3.19 writes it for a client request, cut to its
// header and one function.
constexpr const char kRequestDump[] =
    "# callgrind format\n"
    "version: 1\n"
    "creator: callgrind-3.19.0\n"
    "pid: 27861\n"
    "cmd:  ./t\n"
    "part: 2\n"
    "\n\n"
    "desc: I1 cache: 32768 B, 64 B, 8-way associative\n"
    "desc: D1 cache: 32768 B, 64 B, 8-way associative\n"
    "desc: LL cache: 8388608 B, 64 B, 16-way associative\n"
    "\n"
    "desc: Timerange: Basic block 30097 - 30149\n"
    "desc: Trigger: Client Request: morvane 3 sub1 baseline\n"
    "\n"
    "positions: line\n"
    "events: Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw\n"
    "summary: 130 10 80 2 0 4 2 5 6\n"
    "\n\n"
    "ob=(5) /tmp/cgx/t\n"
    "fl=(139) ???\n"
    "fn=(540) empty()\n"
    "0 10 10\n"
    "\n"
    "totals: 60 10 20 1 0 0 1\n";

// The dump's summary starts with 130 and its totals with 60, so taking the wrong line would show
// at once. The request is the text that follows "Client Request: " in the trigger line.
TEST(ParseCallgrindOutput, ReadsTheRequestAndTheSummaryNotTheTotals) {
  const CallgrindDump dump = ParseCallgrindOutput(kRequestDump, "callgrind.out.27861.2");
  EXPECT_EQ(dump.Request, "morvane 3 sub1 baseline");
  EXPECT_EQ(dump.Pid, 27861);
  EXPECT_EQ(dump.Creator, "callgrind-3.19.0");
  EXPECT_TRUE(dump.HasCacheEvents);
  EXPECT_EQ(dump.Summary, (EventCounts{130, 10, 80, 2, 0, 4, 2, 5, 6}));
  // I1mr 2, D1mr 0 and D1mw 4 add up to 6 first-level misses.
  EXPECT_EQ(dump.Summary.L1Misses(), 6u);
  // ILmr 2, DLmr 5 and DLmw 6 add up to 13 last-level misses.
  EXPECT_EQ(dump.Summary.LLMisses(), 13u);
}

// Expected counts are in the order Ir, Dr, Dw, I1mr, D1mr, D1mw, ILmr, DLmr, DLmw, whatever the
// order in the text. So "D1mr Ir DLmw" with "7 99 3" puts 99 first, 7 fifth and 3 last. A summary
// may hold fewer counts than there are events, and the missing ones are zero.
TEST(ParseCallgrindOutput, ReadsEventsByNameInAnyOrderWithTheTrailingZerosLeftOut) {
  struct Case {
    const char* what;
    const char* text;
    EventCounts expected;
    // Reads of data alone do not make this true: "Ir Dr" still counts as a dump without cache
    // events.
    bool cache_events;
  };
  const Case cases[] = {
      {"trailing zeros left out", "# callgrind format\nevents: Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw\nsummary: 140 10 80 1\n",
       {140, 10, 80, 1, 0, 0, 0, 0, 0}, true},
      {"another order", "# callgrind format\nevents: D1mr Ir DLmw\nsummary: 7 99 3\n", {99, 0, 0, 0, 7, 0, 0, 0, 3}, true},
      {"Valgrind before 3.9 named the last level 2",
       "# callgrind format\nevents: Ir I1mr D1mr D1mw I2mr D2mr D2mw\nsummary: 50 1 2 3 4 5 6\n",
       {50, 0, 0, 1, 2, 3, 4, 5, 6}, true},
      {"without the cache simulator", "# callgrind format\nevents: Ir\nsummary: 1234\n", {1234}, false},
      {"events unknown here are skipped", "# callgrind format\nevents: Ir Bc Bcm\nsummary: 10 4 2\n", {10}, false},
      {"CR LF line ends", "# callgrind format\r\nevents: Ir Dr\r\nsummary: 8 9\r\n", {8, 9}, false},
      {"the end-of-program dump", "# callgrind format\ndesc: Trigger: Program termination\nevents: Ir\nsummary: 0\n",
       {}, false},
  };
  for (const Case& c : cases) {
    const CallgrindDump dump = ParseCallgrindOutput(c.text, "fixture");
    EXPECT_EQ(dump.Summary, c.expected) << c.what;
    EXPECT_EQ(dump.HasCacheEvents, c.cache_events) << c.what;
    // None of these texts has a client request, and the trigger of a dump at program end must not
    // be taken for one.
    EXPECT_EQ(dump.Request, "") << c.what;
  }
}

TEST(ParseCallgrindOutput, RefusesWhatIsNoDumpNamingTheFileAndLine) {
  struct Case {
    const char* what;
    const char* text;
    // Only a part of the error's text, so a row may leave out the file and line, as the negative
    // count does. Errors about something absent from the whole file name the file without a line.
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "out.1: empty"},
      {"another file", "Ir Dr\n1 2\n", "out.1, line 1: not a Callgrind output file"},
      {"no summary", "# callgrind format\nevents: Ir\n", "out.1: no summary line"},
      {"summary first", "# callgrind format\nsummary: 5\nevents: Ir\n", "out.1, line 2: a summary before the events"},
      {"too many counts", "# callgrind format\nevents: Ir Dr\nsummary: 1 2 3\n", "out.1, line 3: more counts than events"},
      {"not a number", "# callgrind format\nevents: Ir\nsummary: 12x\n", "out.1, line 3: a count that is no whole number: \"12x\""},
      {"negative", "# callgrind format\nevents: Ir\nsummary: -4\n", "a count that is no whole number"},
      {"no Ir", "# callgrind format\nevents: Dr\nsummary: 4\n", "out.1: no Ir among the events"},
      {"a bad pid", "# callgrind format\npid: twelve\nevents: Ir\nsummary: 4\n", "out.1, line 2: a pid that is no number"},
  };
  for (const Case& c : cases) {
    try {
      ParseCallgrindOutput(c.text, "out.1");
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const CallgrindOutputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
    }
  }
}

TEST(EventCounts, LessTakesEachEventOffAndStopsAtZero) {
  const EventCounts section{100, 20, 30, 1, 5, 0, 0, 2, 9};
  const EventCounts baseline{13, 1, 8, 2, 0, 1, 0, 0, 9};
  // I1mr 1 less 2 and D1mw 0 less 1 both give 0, while Ir 100 less 13 gives the plain difference,
  // 87.
  EXPECT_EQ(section.Less(baseline), (EventCounts{87, 19, 22, 0, 5, 0, 0, 2, 0}));
  EXPECT_EQ(section + baseline, (EventCounts{113, 21, 38, 3, 5, 1, 0, 2, 18}));
}

TEST(ReadCallgrindDumps, ReadsEveryCallgrindFileOfTheFolderAndNothingElse) {
  TemporaryFolder folder("morvane-dumps");
  WriteBytes(folder.PathOf("callgrind.out.27861.2"), kRequestDump);
  // A dump without a part number at the end of its name is read too, even though it carries no
  // request.
  WriteBytes(folder.PathOf("callgrind.out.27861"),
             "# callgrind format\ndesc: Trigger: Program termination\nevents: Ir\nsummary: 0\n");
  // Lies in the same folder but must be passed over by its name, since its content would be
  // refused as a dump.
  WriteBytes(folder.PathOf("valgrind.log.27861"), "==27861== a log line\n");
  std::vector<CallgrindDump> dumps = ReadCallgrindDumps(folder.Path().string());
  ASSERT_EQ(dumps.size(), 2u);
  // A folder's entries come in no fixed order. Sorting by request puts the dump with the empty one
  // first.
  std::sort(dumps.begin(), dumps.end(), [](const auto& a, const auto& b) { return a.Request < b.Request; });
  EXPECT_EQ(dumps[0].Request, "");
  EXPECT_EQ(dumps[1].Request, "morvane 3 sub1 baseline");
  EXPECT_EQ(dumps[1].Path, folder.PathOf("callgrind.out.27861.2"));

  // A file with a dump's name but broken content must make the whole read fail, so that counts
  // cannot go missing unnoticed.
  WriteBytes(folder.PathOf("callgrind.out.27861.3"), "cut sh");
  EXPECT_THROW(ReadCallgrindDumps(folder.Path().string()), CallgrindOutputError);
}

}  // namespace
}  // namespace morvane
