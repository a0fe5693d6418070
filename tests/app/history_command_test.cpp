// The history sub-command and compare's history sides, in process, on stores
// made from fixture records.
#include <gtest/gtest.h>

#include <sstream>

#include "app/compare_command.h"
#include "app/history_command.h"
#include "support/history_fixtures.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

// Calls the two command functions directly, with string streams in place of the terminal, and
// checks the exit code and both texts. SetUp writes four runs with known dates, machines, totals
// and library digests, and closes the store; Run then points each command at that file and returns
// an Outcome. The expected words in the tests follow from those four records, so a change to SetUp
// reaches nearly every test. Charts are not drawn: charts_ notes the request in charted_ instead.
struct Outcome {
  int exit_code;
  std::string out, err;
};

class HistoryCommand : public TemporaryFolderTest {
 protected:
  // Three Benchmark Alls and a validation: two machines, and a loaded
  // contestant whose library changed before the third.
  void SetUp() override {
    // Local to SetUp, so the store is closed before a command opens the same file.
    HistoryStore store(Location(), HistoryStore::TAccess::Write);
    // The digest travels beside the record, in the list of libraries, and the id returned is the
    // one the commands take.
    const auto add = [&](const InvocationRecord& record, const std::string& digest) {
      return store.Add(Json(record), "run", {{"/lib/mine.so", digest}}).Id;
    };
    first_ = add(BenchmarkInvocation("2026-01-01T10:00:00Z", "alpha", {{"StringReplace_REF_PAS_1", 300}, {"Mine", 100, "/lib/mine.so"}}),
                 std::string(64, 'a'));
    // The beta run has no Mine, which leaves Mine a trend on one machine only and makes it "only
    // in new" when this run is the old side of a comparison.
    other_ = add(BenchmarkInvocation("2026-01-02T10:00:00Z", "beta", {{"StringReplace_REF_PAS_1", 350}}), "");
    // A digest other than the first run's, which is what the trend marks as changed.
    third_ = add(BenchmarkInvocation("2026-01-03T10:00:00Z", "alpha", {{"StringReplace_REF_PAS_1", 310}, {"Mine", 80, "/lib/mine.so"}}),
                 std::string(64, 'b'));
    // The newest run, but with no Benchmark All: @0 must pass over it and name third_.
    validation_ = add(ValidationInvocation("2026-01-04T10:00:00Z", "alpha", {{"Mine", 0, "/lib/mine.so"}}), "");
  }
  HistoryLocation Location() const { return {PathOf("history.sqlite"), "", false}; }
  Outcome Run(std::vector<std::string> arguments) const {
    // Appended at the end so that arguments[0] stays the sub-command.
    arguments.insert(arguments.end(), {"--history", PathOf("history.sqlite")});
    const CommandLine command_line(arguments);
    std::ostringstream out, err;
    const int exit_code = arguments[0] == "compare" ? RunCompareCommand(command_line, out, err)
                                                     : RunHistoryCommand(command_line, out, err, charts_);
    return {exit_code, out.str(), err.str()};
  }
  // Splits on any stretch of white space, so the expected words do not depend on column widths.
  static std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
  }
  // The first line that starts with start.
  static std::string LineOf(const std::string& text, const std::string& start) {
    // Callers pass the name with a blank after it, so "Mine " cannot match a longer name that
    // begins with Mine. No match gives an empty line, on which Words(...).at() throws and fails
    // the test.
    for (const std::string& line : Lines(text))
      if (line.rfind(start, 0) == 0) return line;
    return "";
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops the line end and adds no empty line after the last one: "a\nb\n" gives two
    // lines.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  int64_t first_ = 0, other_ = 0, third_ = 0, validation_ = 0;
  // Writes no file. It returns one path, so a test can check both what the command asked for and
  // that it prints what the writer returned.
  TrendChartWriter charts_ = [this](const std::string& folder, const std::string& name,
                                     const std::vector<ContestantTrend>& trends) {
    charted_ = name + " in " + folder + ": " + std::to_string(trends.size()) + " machines";
    return std::vector<std::string>{folder + "/trend.png"};
  };
  std::string charted_;
};

TEST_F(HistoryCommand, TheListShowsEveryRunNewestFirstInOneLineEach) {
  const Outcome outcome = Run({"history"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(outcome.out);
  // A heading and the four runs of SetUp.
  ASSERT_EQ(lines.size(), 5u) << outcome.out;
  EXPECT_EQ(lines[0].rfind("id  date", 0), 0u) << lines[0];
  const int64_t order[] = {validation_, third_, other_, first_};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Words(lines[i + 1])[0], std::to_string(order[i])) << lines[i + 1];
  EXPECT_NE(lines[2].find("benchmark   alpha/Blended_SSE2_Intel_F6_M85  2.0.2 libc"), std::string::npos) << lines[2];
  // The lowest total is the fastest: 80 for Mine against 310.
  EXPECT_NE(lines[2].find("fastest Mine 80"), std::string::npos) << lines[2];
  EXPECT_NE(lines[1].find("0 passed, 1 failed: Mine"), std::string::npos) << lines[1];
}

TEST_F(HistoryCommand, ShowGivesARunsFactsAndEveryContestantAndItsRecordOnRequest) {
  const Outcome outcome = Run({"history", "show", std::to_string(third_), "--json", PathOf("third.json")});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("machine      alpha/Blended_SSE2_Intel_F6_M85"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("benchmark (block 1)"), std::string::npos) << outcome.out;
  // The total is the sum of the two scores, 40 + 40 = 80, and the digest is cut to its first 12 of
  // 64 characters.
  EXPECT_EQ(Words(LineOf(outcome.out, "Mine ")),
            (std::vector<std::string>{"Mine", "Measured", "40", "40", "80", "81-90", "/lib/mine.so", "(sha256",
                                      "bbbbbbbbbbbb)"}));
  const nlohmann::json record = nlohmann::json::parse(Read(PathOf("third.json")));
  EXPECT_EQ(record["context"]["start_time_utc"], "2026-01-03T10:00:00Z");
  // The second contestant of the fixture is Mine. Its digest was given to the store only in the
  // list of libraries, so finding it here, at full length, shows that it is put into the record as
  // well.
  EXPECT_EQ(record["runs"][0]["contestants"][1]["library_sha256"], std::string(64, 'b'));

  // An @ before a positive number names the run with that id, while @0 and @-1 count back from the
  // newest.
  const Outcome validation = Run({"history", "show", "@" + std::to_string(validation_)});
  EXPECT_EQ(Words(LineOf(validation.out, "Mine ")),
            (std::vector<std::string>{"Mine", "Failed", "check", "3", "/lib/mine.so"}));
}

TEST_F(HistoryCommand, TheTrendIsPerMachineWithRangesAndMarksWhereTheLibraryChanged) {
  const Outcome outcome = Run({"history", "trend", "Mine", "--charts", PathOf("charts")});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(outcome.out);
  ASSERT_GE(lines.size(), 4u) << outcome.out;
  // The totals run from lowest to highest, not from first to last: the older run has the 100.
  EXPECT_EQ(lines[0], "Mine on alpha/Blended_SSE2_Intel_F6_M85: 2 runs, totals 80 to 100");
  // The third word is compared with itself, so it may be anything, yet the words around it must
  // keep their number and places.
  EXPECT_EQ(Words(lines[2]), (std::vector<std::string>{std::to_string(first_), "2026-01-01", Words(lines[2])[2],
                                                       "2.0.2", "libc", "100", "101-110", "aaaaaaaaaaaa"}));
  // Only this line is marked: its digest differs from that of the run before it, and the first run
  // has none before it.
  EXPECT_EQ(Words(lines[3]), (std::vector<std::string>{std::to_string(third_), "2026-01-03", Words(lines[3])[2],
                                                       "2.0.2", "libc", "80", "81-90", "bbbbbbbbbbbb", "(changed)"}));
  // One machine, since gamma is not in the store here and beta never ran Mine; the wording is that
  // of charts_.
  EXPECT_EQ(charted_, "Mine in " + PathOf("charts") + ": 1 machines");
  EXPECT_NE(outcome.out.find(PathOf("charts") + "/trend.png"), std::string::npos);

  const Outcome both = Run({"history", "trend", "StringReplace_REF_PAS_1"});
  EXPECT_NE(both.out.find("StringReplace_REF_PAS_1 on alpha/"), std::string::npos) << both.out;
  // A machine with a single run still gets a range, with both ends equal.
  EXPECT_NE(both.out.find("StringReplace_REF_PAS_1 on beta/Blended_SSE2_Intel_F6_M85: 1 run, totals 350 to 350"),
            std::string::npos)
      << both.out;
}

TEST_F(HistoryCommand, WrongRequestsExitWith2AndSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  // Some rows rest on the fixture: ref_pas finds its name in spite of the case, @-4 would need
  // five Benchmark Alls where there are three, and from 2026-01-02 on only third_ has a Benchmark
  // All with Mine, one too few to compare.
  const Case cases[] = {
      {{"history", "show", "99"}, "no run 99 in"},
      {{"history", "show", "latest"}, "\"latest\" names no run"},
      {{"history", "show"}, "usage: history show ID"},
      {{"history", "trend", "ref_pas"}, "history.sqlite; the names that contain it: StringReplace_REF_PAS_1"},
      {{"history", "remove", "1"}, "not \"remove\""},
      {{"history", "--histroy", "x"}, "did you mean --history?"},
      {{"history", "--no-history"}, "the history is off (--no-history)"},
      {{"compare", "@-4", "@0"}, "@-4: the history holds 3 runs with a Benchmark All"},
      {{"compare", "--since", "yesterday", "Mine"}, "--since takes a local date"},
      {{"compare", "--since", "2026-01-02", "Mine"}, "Mine has 1 Benchmark All in the history since 2026-01-02"},
      {{"compare", "--since", "2026-01-01", "Nobody"}, "no contestant \"Nobody\""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    // Each row needs at least two arguments, because the second one labels a failure.
    EXPECT_EQ(outcome.exit_code, 2) << c.arguments[1];
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  }
}

TEST_F(HistoryCommand, CompareTakesRunsOfTheHistoryByReferenceBesideFiles) {
  // The validation is the newest run but is not counted, so @0 is the third benchmark and @-1 the
  // one on beta.
  const Outcome relative = Run({"compare", "@-1", "@0"});
  ASSERT_EQ(relative.exit_code, 0) << relative.err;
  EXPECT_NE(relative.err.find("old: @-1 is run " + std::to_string(other_)), std::string::npos) << relative.err;
  EXPECT_NE(relative.err.find("new: @0 is run " + std::to_string(third_)), std::string::npos) << relative.err;
  // Single runs a side: the ratio, and no verdict.
  EXPECT_EQ(Words(LineOf(relative.out, "StringReplace_REF_PAS_1 ")).at(4), "needs") << relative.out;
  EXPECT_EQ(Words(LineOf(relative.out, "Mine ")), (std::vector<std::string>{"Mine", "-", "80", "-", "only", "in", "new"}));

  // A file as the old side and a stored run as the new one: the ratio is new over old, 100 / 200 =
  // 0.500.
  Write(PathOf("first.json"), Json(BenchmarkInvocation("t", "h", {{"Mine", 200}})).dump());
  const Outcome with_file = Run({"compare", PathOf("first.json"), "@" + std::to_string(first_)});
  ASSERT_EQ(with_file.exit_code, 0) << with_file.err;
  EXPECT_EQ(Words(LineOf(with_file.out, "Mine ")).at(1), "200") << with_file.out;
  EXPECT_EQ(Words(LineOf(with_file.out, "Mine ")).at(3), "0.500") << with_file.out;

  // Takes the first run with Mine since the date as old and the latest as new, 100 against 80. The
  // new total is lower, so --fail-on-slower leaves the exit code at 0.
  const Outcome since = Run({"compare", "--since", "2026-01-01", "Mine", "--fail-on-slower", "5"});
  EXPECT_EQ(since.exit_code, 0) << since.err;
  const std::vector<std::string> lines = Lines(since.out);
  // Heading, Mine and the summary: the other contestant is in both runs too, but only the named
  // one is compared.
  ASSERT_EQ(lines.size(), 3u) << since.out;
  EXPECT_EQ(Words(lines[1]).at(0), "Mine");
  EXPECT_EQ(Words(lines[1]).at(1), "100");
  EXPECT_EQ(Words(lines[1]).at(2), "80");
  EXPECT_EQ(Words(lines[1]).at(4), "needs");
  EXPECT_EQ(lines[2].rfind("1 compared over 1 and 1 run", 0), 0u) << lines[2];
  EXPECT_NE(since.err.find("old: first since 2026-01-01 is run " + std::to_string(first_)), std::string::npos);
}

TEST_F(HistoryCommand, ImportKeepsEachRunOnceAndGoesOnPastAFileItCannotRead) {
  Write(PathOf("old.json"), Json(BenchmarkInvocation("2025-06-01T00:00:00Z", "gamma", {{"Mine", 150}})).dump(2));
  Write(PathOf("notes.txt"), "nothing\n");
  // The unreadable file comes first, so the lines for the other two prove that the import went on;
  // the exit code still reports it.
  const Outcome outcome = Run({"history", "import", PathOf("notes.txt"), PathOf("old.json"), PathOf("old.json")});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.err.find(PathOf("notes.txt") + ": neither a JSON record nor a result file"), std::string::npos)
      << outcome.err;
  const std::vector<std::string> lines = Lines(outcome.out);
  ASSERT_EQ(lines.size(), 2u) << outcome.out;
  // SetUp took ids 1 to 4. Ids follow the order of keeping, so this run gets 5 although its date
  // is the oldest.
  EXPECT_EQ(lines[0], PathOf("old.json") + ": kept as run 5");
  // The second import of the same record finds the stored run and names its id instead of adding a
  // sixth.
  EXPECT_EQ(lines[1], PathOf("old.json") + ": already kept as run 5");
  const Outcome trend = Run({"history", "trend", "Mine"});
  EXPECT_NE(trend.out.find("Mine on gamma/"), std::string::npos) << trend.out;
}

}  // namespace
}  // namespace morvane
