// The Report's line as it is made and as it is read back.
#include "harness/core/report_line.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(ReportLine, EveryLineMadeReadsBackAsWhatItSays) {
  struct Case {
    std::string line;
    ReportLineCells cells;
  };
  // Cells left out of an expectation keep the defaults of ReportLineCells. A validation line
  // therefore reads back with default scores, and so does the failure line, even though its text
  // carries 9999 twice.
  const Case cases[] = {
      {ValidationReportLine("StringReplace_REF_PAS_1", '0', true), {"StringReplace_REF_PAS_1", '0', false, false}},
      {ValidationReportLine("Mine", 'C', false), {"Mine", 'C', false, true}},
      {BenchmarkReportLine("Mine", '4', 120, 30, 150), {"Mine", '4', true, false, 120, 30, 150}},
      {FailureLine("Mine", '8'), {"Mine", '8', true, true}},
  };
  EXPECT_EQ(cases[0].line, "StringReplace_REF_PAS_1\t0\tPassed");
  EXPECT_EQ(cases[2].line, "Mine\t4\t120\t30\t150");
  // Five cells, like a benchmark line, where a validation line has three. That is how a failed
  // benchmark reads back with IsBenchmark set and a failed validation does not.
  EXPECT_EQ(cases[3].line, "Mine\t8\tFailed\t9999\t9999");
  for (const Case& c : cases) {
    const std::optional<ReportLineCells> read = ParseReportLine(c.line);
    // Fatal, since the checks below dereference the optional.
    ASSERT_TRUE(read) << c.line;
    EXPECT_EQ(read->Name, c.cells.Name) << c.line;
    EXPECT_EQ(read->AlignmentDigit, c.cells.AlignmentDigit) << c.line;
    EXPECT_EQ(read->IsBenchmark, c.cells.IsBenchmark) << c.line;
    EXPECT_EQ(read->Failed, c.cells.Failed) << c.line;
    EXPECT_EQ(read->Score1, c.cells.Score1) << c.line;
    EXPECT_EQ(read->Score2, c.cells.Score2) << c.line;
    EXPECT_EQ(read->Total, c.cells.Total) << c.line;
    EXPECT_EQ(ReportLineName(c.line), c.cells.Name) << c.line;
  }
}

// The parser is strict about form. The signed rows add up correctly (-1 + 2 = 1 and +1 + 2 = 3),
// so it is the sign alone that gets them rejected. A failure line must carry 9999 in both score
// cells, and Passed takes no scores.
TEST(ReportLine, ALineOfAnotherFormIsNoResult) {
  for (const char* line : {"", "Mine", "Mine\t0", "\t0\tPassed", "Mine\t00\tPassed", "Mine\t0\tpassed",
                           "Mine\t0\t1\t2", "Mine\t0\t1\t2\t3\t4", "Mine\t0\t-1\t2\t1", "Mine\t0\t+1\t2\t3",
                           "Mine\t0\t1 \t2\t3", "Mine\t0\tFailed\t9999\t9998", "Mine\t0\tPassed\t1\t2"})
    EXPECT_FALSE(ParseReportLine(line)) << line;
}

// Unlike ParseReportLine, these two accept any text. The name is what precedes the first tab, and
// is empty without one; the last cell is what follows the last tab, or the whole line without one.
TEST(ReportLine, TheAnalysisReadsTheNameAndTheLastCellOfAnyLine) {
  EXPECT_EQ(ReportLineName("no tab at all"), "");
  EXPECT_EQ(ReportLineName("\tleading"), "");
  EXPECT_EQ(ReportLineName("a b\tc\td"), "a b");
  EXPECT_EQ(ReportLineLastCell("no tab at all"), "no tab at all");
  EXPECT_EQ(ReportLineLastCell("a\tb\t150"), "150");
  EXPECT_EQ(ReportLineLastCell("a\t"), "");
}

}  // namespace
}  // namespace morvane
