/*
 * Checks the text helpers that read and write report cells, and the analysis that sorts, compares
 * and cleans the lines of the Report. A line is a row of cells separated by tabs: the first cell
 * is the name, the last one the result. The tests share a fixture that owns a Workbench; they fill
 * its Report, call one analysis method and then read back the lines and the edits. Fill appends,
 * so a loop over several cases has to clear the Report first. The edits can be marked beforehand,
 * which tells an edit that was emptied from one that was left alone.
 */
#include "harness/analysis.h"

#include "harness/workbench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "support/recording_view.h"

namespace morvane {

namespace {

using Lines = std::vector<std::string>;

// Positions count from 1, which leaves 0 free to mean that the character does not occur.
TEST(CharPos, FindsTheFirstOccurrence) {
  struct Case {
    char c;
    std::string text;
    int32_t position;
  };
  // "Name" has four characters, so its tab is at 5. The string with the zero character is built
  // with an explicit length; from the literal alone it would end after "a".
  for (const Case& test : {Case{'\t', "Name\t0\t1", 5}, Case{'\t', "\tx", 1}, Case{'\t', "no tab", 0},
                           Case{'\t', "", 0}, Case{'\0', std::string("a\0b", 3), 2}, Case{'x', "abx", 3}})
    EXPECT_EQ(CharPos(test.c, test.text), test.position) << test.text;
}

// Blanks around a number are accepted, but the rest of the text has to be a complete number with
// the given separator. Anything else must be reported by the return value.
TEST(Conversion, ReadsDecimalNumbersWithTheGivenSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    bool converts;
    double value;
  };
  // "Faile" is what remains of "Failed" when a cell is cut to five characters, as the spread
  // analysis does. "1e999" is too large for a double and counts as no number rather than as
  // infinity.
  const Case cases[] = {
      {"575", ".", true, 575},  {" 12 ", ".", true, 12}, {"-1.5e2", ".", true, -150}, {"+3", ".", true, 3},
      {"2.5", ".", true, 2.5},  {".5", ".", true, 0.5},  {"5.", ".", true, 5},        {"1E+2", ".", true, 100},
      {"2,5", ",", true, 2.5},  {"2,5", ".", false, 0},  {"2.5", ",", false, 0},      {"Passed", ".", false, 0},
      {"Faile", ".", false, 0}, {"", ".", false, 0},     {"  ", ".", false, 0},       {".", ".", false, 0},
      {"-", ".", false, 0},     {"1e", ".", false, 0},   {"1e+", ".", false, 0},      {"0x10", ".", false, 0},
      {"inf", ".", false, 0},   {"nan", ".", false, 0},  {"1 2", ".", false, 0},      {"12a", ".", false, 0},
      {"1e999", ".", false, 0}, {"--1", ".", false, 0},
  };
  for (const Case& test : cases) {
    // No row expects -7, so a conversion that reports success without writing its result is
    // noticed. After a refused text the value is not checked.
    double value = -7;
    EXPECT_EQ(TryStrToFloat(test.text, value, test.separator), test.converts) << test.text;
    if (test.converts) {
      EXPECT_EQ(value, test.value) << test.text;
    }
  }
}

// Without a separator argument the locale decides. A C++ program starts in the C locale, and the
// test depends on nothing having changed that before it runs.
TEST(Conversion, UsesTheLocalesSeparator) {
  EXPECT_EQ(DecimalSeparator(), ".");  // the C locale
  double value = 0;
  EXPECT_TRUE(TryStrToFloat("2.5", value));
  EXPECT_EQ(value, 2.5);
}

// The first two values are spreads that occur below: 100 against 103 gives 300 / 101.5 = 2.956,
// and 500 against 9999 gives 180.95. Both round up to a whole number that still shows its decimal.
TEST(Conversion, WritesOneDecimal) {
  EXPECT_EQ(FloatToStrF1(100 * 3 / 101.5, "."), "3.0");
  EXPECT_EQ(FloatToStrF1(180.95056672064007, "."), "181.0");
  EXPECT_EQ(FloatToStrF1(0, "."), "0.0");
  EXPECT_EQ(FloatToStrF1(2.5, ","), "2,5");
  EXPECT_EQ(FloatToStrF1(12.34), "12.3");  // the locale's separator: "." in the C locale
}

class Analysis : public ::testing::Test {
 protected:
  // Adds below the lines already there, in the given order and without sorting.
  void Fill(const Lines& lines) {
    for (const std::string& line : lines) workbench_.Window.Report.Add(line);
  }
  // Edits that show whether an analysis touched them.
  void MarkEdits() {
    // Neither the text nor the colour is a value an analysis writes in these tests, so an edit
    // that still has them was not touched.
    for (TEdit* edit :
         {&workbench_.Window.SpreadBench1Edit, &workbench_.Window.SpreadBench2Edit, &workbench_.Window.MaxSpreadBenchPercentageEdit,
          &workbench_.Window.FunctionNameEdit, &workbench_.Window.AlignSpreadBench1Edit, &workbench_.Window.AlignSpreadBench2Edit,
          &workbench_.Window.AlignMaxSpreadBenchPercentageEdit, &workbench_.Window.AlignFunctionName1Edit,
          &workbench_.Window.AlignFunctionName2Edit}) {
      edit->Text = "earlier";
      edit->Color = RGB(1, 2, 3);
    }
  }

  // Has to stay above workbench_: members are constructed in the order of their declaration, and
  // the workbench receives this view in its constructor.
  RecordingView view_;
  Workbench workbench_{view_};
};

// Stable means that equal results keep their order: with B and C both at 100, B stays above C
// while A with 200 moves below them.
TEST_F(Analysis, SortIsAscendingAndStableByTheLastCell) {
  struct Case {
    Lines in, out;
  };
  // In the third case the 5 has to pass 9999, 30, 20 and 10 to reach the top. For 123456 against
  // 99999, comparing five characters would see 12345 and wrongly leave A above B.
  const Case cases[] = {
      {{"A\t0\t1\t1\t30", "B\t0\t1\t1\t15"}, {"B\t0\t1\t1\t15", "A\t0\t1\t1\t30"}},
      {{"A\t0\t1\t1\t30", "B\t0\t1\t1\t30"}, {"A\t0\t1\t1\t30", "B\t0\t1\t1\t30"}},
      // The new last line climbs to its place past several lines.
      {{"A\t10", "B\t20", "C\t30", "D\t9999", "E\t5"}, {"E\t5", "A\t10", "B\t20", "C\t30", "D\t9999"}},
      {{"A\t3\t200", "B\t1\t100", "C\t2\t100"}, {"B\t1\t100", "C\t2\t100", "A\t3\t200"}},
      // The whole last cell counts, not its first characters.
      {{"A\t123456", "B\t99999"}, {"B\t99999", "A\t123456"}},
      // A line without a tab is its own last cell.
      {{"A\t20", "15"}, {"15", "A\t20"}},
      // Fewer than two lines are left alone, numbers or not.
      {{"A\t0\tPassed"}, {"A\t0\tPassed"}},
      {{}, {}},
  };
  for (const Case& test : cases) {
    // Fill appends, so without this the lines of the previous case would be sorted along with the
    // new ones.
    workbench_.Window.Report.Clear();
    Fill(test.in);
    workbench_.Analysis.SortRichEdit();
    EXPECT_EQ(workbench_.Window.Report.Lines(), test.out)
        << test.in.size() << " lines, first " << (test.in.empty() ? "" : test.in[0]);
  }
}

// Validation lines ("Passed", "Failed") among results: each keeps its place,
// and the results between two of them are sorted on their own, so no result
// moves past a validation line.
TEST_F(Analysis, SortLeavesLinesWhoseLastCellIsNoNumberWhereTheyAre) {
  struct Case {
    const char* what;
    Lines in, out;
  };
  // In the second case 30 and 20 swap above the validation line, and 10 and 5 swap below it. The 5
  // does not climb to the top although it is the smallest, because "Passed" separates the two
  // groups.
  const Case cases[] = {
      {"a validation, then a benchmark of the same contestant",
       {"A\t0\tPassed", "A\t0\t1\t1\t500"}, {"A\t0\tPassed", "A\t0\t1\t1\t500"}},
      {"results on both sides of a validation line",
       {"A\t30", "B\t20", "C\t0\tPassed", "D\t10", "E\t5"}, {"B\t20", "A\t30", "C\t0\tPassed", "E\t5", "D\t10"}},
      {"a new result below a block of validation lines",
       {"A\t30", "B\t40", "A\t0\tPassed", "B\t0\tFailed", "C\t10"},
       {"A\t30", "B\t40", "A\t0\tPassed", "B\t0\tFailed", "C\t10"}},
      {"a failure line sorts as 9999 next to a validation line",
       {"V\t0\tFailed", "A\t0\tFailed\t9999\t9999", "B\t0\t1\t1\t50"},
       {"V\t0\tFailed", "B\t0\t1\t1\t50", "A\t0\tFailed\t9999\t9999"}},
      {"a line without a tab that is no number", {"B\t20", "no tab", "A\t10"}, {"B\t20", "no tab", "A\t10"}},
  };
  for (const Case& test : cases) {
    workbench_.Window.Report.Clear();
    Fill(test.in);
    workbench_.Analysis.SortRichEdit();
    EXPECT_EQ(workbench_.Window.Report.Lines(), test.out) << test.what;
  }
}

// The texts are what the edits must show after the analysis. Empty texts together with clInfoBk
// describe a report in which no pair could be compared.
struct SpreadCase {
  const char* what;
  Lines lines;
  std::string value1, value2, percentage, name;
  TColor color;
};

// GoogleTest finds this through the namespace of SpreadCase and prints the case's description in a
// failure instead of the raw bytes of the struct.
void PrintTo(const SpreadCase& test, std::ostream* out) { *out << test.what; }

class Spreads : public Analysis, public ::testing::WithParamInterface<SpreadCase> {};

// The spread of two results is their difference in percent of their mean. For 100 and 104 that is
// 400 / 102 = 3.92, shown as "3.9". Up to 1 the colour is green, above 1 up to 3 yellow, and above
// 3 red. The colour comes from the unrounded value: 2.956 is shown as "3.0", as is an exact 3, and
// both are yellow.
TEST_P(Spreads, TheNoisiestPairOfOneNameIsShown) {
  const SpreadCase& test = GetParam();
  // Without the marks, an edit that was emptied because no pair was found would look the same as
  // one that was never written.
  MarkEdits();
  Fill(test.lines);
  workbench_.Analysis.BenchmarkTest();
  EXPECT_EQ(workbench_.Window.SpreadBench1Edit.Text, test.value1);
  EXPECT_EQ(workbench_.Window.SpreadBench2Edit.Text, test.value2);
  EXPECT_EQ(workbench_.Window.MaxSpreadBenchPercentageEdit.Text, test.percentage);
  EXPECT_EQ(workbench_.Window.FunctionNameEdit.Text, test.name);
  EXPECT_EQ(workbench_.Window.MaxSpreadBenchPercentageEdit.Color, test.color);
  // The analysis just reads the Report; the lines must come out unchanged and in their old order.
  EXPECT_EQ(workbench_.Window.Report.Lines(), test.lines);
}

// With 100 and 110 the spread is 1000 / 105, with 200 and 220 it is 2000 / 210, both 9.52; the
// later pair replaces the earlier one, so an equal spread is enough to be shown. That is also why
// two equal totals appear with "0.0". Cells are cut to five characters first, which makes 123456
// and 12345 equal.
INSTANTIATE_TEST_SUITE_P(
    Analysis, Spreads,
    ::testing::Values(
        SpreadCase{"100 and 103 on yellow: the colour follows the value, not the text",
                   {"X\t0\t50\t50\t100", "X\t0\t50\t53\t103"},
                   "100",
                   "103",
                   "3.0",
                   "X",
                   clYellow},
        SpreadCase{"100 and 104", {"X\t0\t50\t50\t100", "X\t0\t50\t54\t104"}, "100", "104", "3.9", "X", clRed},
        SpreadCase{"equal totals are still shown",
                   {"X\t0\t50\t50\t100", "X\t0\t50\t50\t100"},
                   "100",
                   "100",
                   "0.0",
                   "X",
                   clGreen},
        SpreadCase{"exactly 1 is not above 1", {"X\t0\t99.5", "X\t0\t100.5"}, "99.5", "100.5", "1.0", "X", clGreen},
        SpreadCase{"exactly 3 is not above 3", {"X\t0\t98.5", "X\t0\t101.5"}, "98.5", "101.5", "3.0", "X", clYellow},
        SpreadCase{"five characters of a total",
                   {"X\t0\t1\t1\t123456", "X\t0\t1\t1\t12345"},
                   "12345",
                   "12345",
                   "0.0",
                   "X",
                   clGreen},
        SpreadCase{"a result against a failure",
                   {"X\t0\t250\t250\t500", "X\t0\tFailed\t9999\t9999"},
                   "500",
                   "9999",
                   "181.0",
                   "X",
                   clRed},
        SpreadCase{"the largest spread wins",
                   {"X\t0\t100", "Y\t0\t100", "X\t0\t104", "Y\t0\t101", "X\t0\t101"},
                   "100",
                   "104",
                   "3.9",
                   "X",
                   clRed},
        SpreadCase{"of equal spreads the last pair is shown",
                   {"X\t0\t100", "X\t0\t110", "Y\t0\t200", "Y\t0\t220"},
                   "200",
                   "220",
                   "9.5",
                   "Y",
                   clRed},
        SpreadCase{"names are compared exactly", {"X\t0\t100", "x\t0\t200", "X \t0\t300"}, "", "", "", "", clInfoBk},
        SpreadCase{"two validation lines have no spread", {"X\t0\tPassed", "X\t0\tPassed"}, "", "", "", "", clInfoBk},
        SpreadCase{"a pair without spread does not hide the others",
                   {"X\t0\tPassed", "Y\t0\t100", "X\t0\tFailed", "Y\t0\t102"},
                   "100",
                   "102",
                   "2.0",
                   "Y",
                   clYellow},
        SpreadCase{"lines without a tab share the empty name", {"100", "102"}, "100", "102", "2.0", "", clYellow}),
    NameOf<SpreadCase>);

// Unlike a spread case this has two names, as the compared lines belong to different variants, and
// no colour, as this analysis sets none.
struct AlignmentCase {
  const char* what;
  Lines lines;
  std::string value1, value2, percentage, name1, name2;
};

void PrintTo(const AlignmentCase& test, std::ostream* out) { *out << test.what; }

class Alignments : public Analysis, public ::testing::WithParamInterface<AlignmentCase> {};

// Two lines form a pair when their names agree up to the last two characters and end in different
// alignment letters. 200 against 210 gives 1000 / 205 = 4.88, shown as "4.9".
TEST_P(Alignments, TheMostDifferentAlignmentVariantsAreShown) {
  const AlignmentCase& test = GetParam();
  MarkEdits();
  Fill(test.lines);
  workbench_.Analysis.AlignmentTest();
  EXPECT_EQ(workbench_.Window.AlignSpreadBench1Edit.Text, test.value1);
  EXPECT_EQ(workbench_.Window.AlignSpreadBench2Edit.Text, test.value2);
  EXPECT_EQ(workbench_.Window.AlignMaxSpreadBenchPercentageEdit.Text, test.percentage);
  EXPECT_EQ(workbench_.Window.AlignFunctionName1Edit.Text, test.name1);
  EXPECT_EQ(workbench_.Window.AlignFunctionName2Edit.Text, test.name2);
  EXPECT_EQ(workbench_.Window.AlignMaxSpreadBenchPercentageEdit.Color, RGB(1, 2, 3));  // never coloured
  // The edits of the other analysis must keep their marks, so both results can stand in the window
  // side by side.
  EXPECT_EQ(workbench_.Window.SpreadBench1Edit.Text, "earlier");
}

// Here a pair has to exceed the largest spread so far, the reverse of the spread analysis: of two
// pairs at 9.52 the first stays, and equal results with a spread of 0 are not shown at all. Names
// ending in "_1" have no alignment letter, so they form no pairs.
INSTANTIATE_TEST_SUITE_P(
    Analysis, Alignments,
    ::testing::Values(
        AlignmentCase{"final letters a and b", {"Fooa\t0\t200", "Foob\t0\t210"}, "200", "210", "4.9", "Fooa", "Foob"},
        AlignmentCase{"the two last characters may both differ",
                      {"Foo1a\t0\t200", "Foo2b\t0\t210"},
                      "200",
                      "210",
                      "4.9",
                      "Foo1a",
                      "Foo2b"},
        AlignmentCase{"e is no alignment letter", {"Fooa\t0\t200", "Fooe\t0\t210"}, "", "", "", "", ""},
        AlignmentCase{"nor is an upper-case letter", {"Fooa\t0\t200", "FooB\t0\t210"}, "", "", "", "", ""},
        AlignmentCase{"the stems must agree", {"Fooa\t0\t200", "Barb\t0\t210"}, "", "", "", "", ""},
        AlignmentCase{"equal results are never shown", {"Fooa\t0\t200", "Foob\t0\t200"}, "", "", "", "", ""},
        AlignmentCase{"of equal spreads the first pair wins",
                      {"Fooa\t0\t100", "Foob\t0\t110", "Bara\t0\t200", "Barb\t0\t220"},
                      "100",
                      "110",
                      "9.5",
                      "Fooa",
                      "Foob"},
        AlignmentCase{
            "two failed validations have no spread", {"Fooa\t0\tFailed", "Foob\t0\tFailed"}, "", "", "", "", ""},
        AlignmentCase{"the registry's names end in digits",
                      {"StringReplace_REF_PAS_1\t0\t200", "StringReplace_RTL_PAS_1\t0\t210"},
                      "",
                      "",
                      "",
                      "",
                      ""}),
    NameOf<AlignmentCase>);

// With fewer than two lines there is nothing to compare, and all four operations leave the window
// as it is. The edits keep their marks here, whereas a longer report without a pair empties them.
TEST_F(Analysis, AOneLineReportChangesNothing) {
  MarkEdits();
  Fill({"X\t0\t1\t1\t30"});
  workbench_.Analysis.SortRichEdit();
  workbench_.Analysis.BenchmarkTest();
  workbench_.Analysis.AlignmentTest();
  workbench_.Analysis.CleanResultsRichEdit();
  EXPECT_EQ(workbench_.Window.Report.Lines(), (Lines{"X\t0\t1\t1\t30"}));
  EXPECT_EQ(workbench_.Window.SpreadBench1Edit.Text, "earlier");
  EXPECT_EQ(workbench_.Window.MaxSpreadBenchPercentageEdit.Color, RGB(1, 2, 3));
  EXPECT_EQ(workbench_.Window.AlignSpreadBench1Edit.Text, "earlier");
}

// Position decides, not the result: a later line of the same name goes even if its number is
// smaller or the line kept is a validation. After an ascending sort the topmost numeric line is
// therefore the fastest one. Lines without a tab share the empty name, so "second" is removed
// because of "first".
TEST_F(Analysis, CleanUpKeepsTheTopmostLineOfEachName) {
  struct Case {
    Lines in, out;
  };
  const Case cases[] = {
      {{"X\t0\t30", "Y\t0\t40", "X\t0\t35", "Y\t0\t50", "X\t0\t60"}, {"X\t0\t30", "Y\t0\t40"}},
      {{"X\t0\t30", "X\t0\t30", "X\t0\t30"}, {"X\t0\t30"}},
      {{"B\t0\t1", "A\t0\t2", "C\t0\t3", "A\t0\t4"}, {"B\t0\t1", "A\t0\t2", "C\t0\t3"}},
      {{"first", "X\t0\t1", "second"}, {"first", "X\t0\t1"}},
      {{"X\t0\tPassed", "X\t0\t1\t1\t2"}, {"X\t0\tPassed"}},
  };
  for (const Case& test : cases) {
    workbench_.Window.Report.Clear();
    Fill(test.in);
    workbench_.Analysis.CleanResultsRichEdit();
    EXPECT_EQ(workbench_.Window.Report.Lines(), test.out) << test.in[0];
  }
}

TEST_F(Analysis, CleanResultsButtonCleansAndAnalysesWithoutSorting) {
  MarkEdits();
  // Y with 40 stands above X with 30, so a sort would swap them and show up in the next check. The
  // second Y line is the one to be removed.
  Fill({"Y\t0\t40", "X\t0\t30", "Y\t0\t45", "Fooa\t0\t200", "Foob\t0\t210"});
  workbench_.Analysis.CleanResultsButtonClick();
  EXPECT_EQ(workbench_.Window.Report.Lines(), (Lines{"Y\t0\t40", "X\t0\t30", "Fooa\t0\t200", "Foob\t0\t210"}));
  // No name repeats any more: the spread edits are emptied and reset.
  EXPECT_EQ(workbench_.Window.FunctionNameEdit.Text, "");
  EXPECT_EQ(workbench_.Window.MaxSpreadBenchPercentageEdit.Color, clInfoBk);
  // Fooa and Foob are different names and both survive the cleaning, so the alignment analysis
  // still finds 200 against 210.
  EXPECT_EQ(workbench_.Window.AlignMaxSpreadBenchPercentageEdit.Text, "4.9");
}

}  // namespace

}  // namespace morvane
