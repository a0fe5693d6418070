/*
 * Flattens an invocation record into one CSV table in which validations, benchmarks and counts
 * share the same columns. ToCsv wraps each source record in a CsvRow, and Line runs that row
 * through the column table, where a helper gives null if the column does not apply to that kind of
 * row. CellText and CsvField then turn each value into a field, with null left empty. Heading and
 * lines both walk kColumns, so a new entry there extends both at once.
 */
#include "records/csv_record.h"

#include <nlohmann/json.hpp>

#include "harness/validate/failure_explanation.h"

namespace morvane {

namespace {

// A cell's value as the JSON record holds it, so that both print a number
// alike; null where the row has no such value.
using Cell = nlohmann::ordered_json;

// One line of the CSV: a contestant's record in a run, or its counts.
struct CsvRow {
  int Run = 0;  // 1-based; 0 for counts, which belong to no run
  // ToCsv sets exactly one of Validation, Benchmark and Counts, and the helpers tell the kind of
  // row by which is not null. The pointers own nothing and lead into the record being written.
  const ValidationRecord* Validation = nullptr;
  const BenchmarkRecord* Benchmark = nullptr;
  const ContestantCounts* Counts = nullptr;
  int CountedRuns = 0;                      // of the counts' plan
  const TContestant* Contestant = nullptr;  // where the record knows it
};

struct CsvColumn {
  const char* Name;
  // A plain function pointer, so the lambdas in the table can capture nothing and must find all
  // they need in the row.
  Cell (*Value)(const CsvRow& row);
};

// The value of one kind of row; null for the others.
template <class Value>
Cell OfValidation(const CsvRow& row, Value value) {
  return row.Validation ? Cell(value(*row.Validation)) : Cell();
}
template <class Value>
Cell OfBenchmark(const CsvRow& row, Value value) {
  // Holds for failed benchmarks too, so columns such as ticks1 are filled where the scores, which
  // go through OfMeasured, stay empty.
  return row.Benchmark ? Cell(value(*row.Benchmark)) : Cell();
}
// Scores exist only for a benchmark that was measured.
template <class Value>
Cell OfMeasured(const CsvRow& row, Value value) {
  return row.Benchmark && !row.Benchmark->Failed ? Cell(value(*row.Benchmark)) : Cell();
}
template <class Value>
Cell OfFailingCase(const CsvRow& row, Value value) {
  // A validation without a failing case leaves all failing_case columns empty; the test must come
  // before Case is dereferenced.
  return row.Validation && row.Validation->Case ? Cell(value(*row.Validation->Case)) : Cell();
}
template <class Value>
Cell OfContestant(const CsvRow& row, Value value) {
  return row.Contestant ? Cell(value(*row.Contestant)) : Cell();
}
// Counts of a contestant that was counted, with the runs of the plan.
template <class Value>
Cell OfCounts(const CsvRow& row, Value value) {
  // The value is called with the counts and the planned runs, so functions of that shape, such as
  // CountScore1, can stand in the table directly.
  return row.Counts && !row.Counts->Failed ? Cell(value(*row.Counts, row.CountedRuns)) : Cell();
}

// What a validation and a benchmark record both hold; null for counts.
template <class Value>
Cell OfRun(const CsvRow& row, Value value) {
  // The value is called with either record type, so it has to be a generic lambda using only
  // members that both have.
  if (row.Validation) return Cell(value(*row.Validation));
  return row.Benchmark ? Cell(value(*row.Benchmark)) : Cell();
}
// What every row's record holds.
template <class Value>
Cell OfAny(const CsvRow& row, Value value) {
  // Counts are tried first and the rest is left to OfRun, so the value passed in must compile for
  // all three record types.
  return row.Counts ? Cell(value(*row.Counts)) : OfRun(row, value);
}

// A negative number means no value here: -1 becomes an empty cell, while 0 is a real row or flags
// value and is printed.
Cell NullBelowZero(int64_t value) { return value < 0 ? Cell() : Cell(value); }
Cell TextOf(const CaseString& text) { return text ? Cell(CaseText(text)) : Cell(); }
Cell NonEmpty(const std::string& text) { return text.empty() ? Cell() : Cell(text); }

CountedCalls BothHalves(const ContestantCounts& counts) {
  // Adding the halves first lets a derived figure, such as the estimated cycles, be worked out
  // from the sums just as the JSON record's total is.
  return {counts.Sub1.Calls + counts.Sub2.Calls, counts.Sub1.Events + counts.Sub2.Events};
}

// The column of one counted event over both halves.
template <uint64_t EventCounts::*Event>
Cell TotalEvent(const CsvRow& row) {
  // The event is a template argument, not a capture, so each instance is an ordinary function that
  // fits CsvColumn::Value.
  return OfCounts(row, [](const ContestantCounts& c, int) { return BothHalves(c).Events.*Event; });
}

// The columns, in order, each with how its value comes from the record. The
// names are those of the JSON record's keys, nested ones joined by dots.
const CsvColumn kColumns[] = {
    {"run", [](const CsvRow& r) { return r.Run > 0 ? Cell(r.Run) : Cell(); }},
    {"kind",
     [](const CsvRow& r) {
       // "count" is what remains when neither run pointer is set.
       return Cell(r.Validation  ? RunKindText(TRunKind::Validation)
                   : r.Benchmark ? RunKindText(TRunKind::Benchmark)
                                 : "count");
     }},
    {"name", [](const CsvRow& r) { return OfAny(r, [](const auto& c) { return c.Name; }); }},
    {"index",
     [](const CsvRow& r) {
       // Counts call this member Index and the run records call it ContestantIndex, so one generic
       // lambda through OfAny would not compile.
       return r.Counts ? Cell(r.Counts->Index) : OfRun(r, [](const auto& c) { return c.ContestantIndex; });
     }},
    {"alignment_digit",
     [](const CsvRow& r) { return OfRun(r, [](const auto& c) { return std::string(1, c.AlignmentDigit); }); }},
    {"entry_address", [](const CsvRow& r) { return OfContestant(r, EntryAddress); }},
    {"origin", [](const CsvRow& r) { return OfContestant(r, OriginText); }},
    {"instruction_set",
     [](const CsvRow& r) { return OfContestant(r, [](const TContestant& c) { return c.InstructionSet; }); }},
    {"verdict", [](const CsvRow& r) { return OfAny(r, [](const auto& c) { return VerdictText(c); }); }},
    {"failed_check",
     [](const CsvRow& r) { return OfValidation(r, [](const ValidationRecord& v) { return v.FailedCheck; }); }},
    {"error", [](const CsvRow& r) { return OfAny(r, [](const auto& c) { return c.Error; }); }},
    {"score1", [](const CsvRow& r) { return OfMeasured(r, [](const BenchmarkRecord& b) { return b.Sub1.Score; }); }},
    {"score2", [](const CsvRow& r) { return OfMeasured(r, [](const BenchmarkRecord& b) { return b.Sub2.Score; }); }},
    {"total", [](const CsvRow& r) { return OfMeasured(r, [](const BenchmarkRecord& b) { return b.Total(); }); }},
    {"ticks1", [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Sub1.Ticks; }); }},
    {"ticks2", [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Sub2.Ticks; }); }},
    {"statistics.total.minimum",
     [](const CsvRow& r) {
       return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Statistics.Total.Minimum; });
     }},
    {"statistics.total.median",
     [](const CsvRow& r) {
       return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Statistics.Total.Median; });
     }},
    {"statistics.total.maximum",
     [](const CsvRow& r) {
       return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Statistics.Total.Maximum; });
     }},
    {"statistics.total.mad",
     [](const CsvRow& r) {
       return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Statistics.Total.MedianAbsoluteDeviation; });
     }},
    {"statistics.total.relative_spread",
     [](const CsvRow& r) {
       return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Statistics.Total.RelativeSpread; });
     }},
    {"unstable",
     [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Stability.Unstable; }); }},
    {"unstable_cause",
     [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Stability.Cause; }); }},
    {"verified", [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Verified(); }); }},
    {"wrong_row",
     [](const CsvRow& r) {
       // The lambda returns a cell of its own, so a benchmark row can still have an empty field
       // here.
       return OfBenchmark(r, [](const BenchmarkRecord& b) { return NullBelowZero(b.WrongRow); });
     }},
    {"wrong_flags",
     [](const CsvRow& r) {
       return OfBenchmark(r, [](const BenchmarkRecord& b) { return NullBelowZero(b.WrongFlags); });
     }},
    {"failing_case.source",
     [](const CsvRow& r) { return OfFailingCase(r, [](const FailingCase& c) { return TextOf(c.Source); }); }},
    {"failing_case.pattern",
     [](const CsvRow& r) { return OfFailingCase(r, [](const FailingCase& c) { return TextOf(c.Pattern); }); }},
    {"failing_case.replacement",
     [](const CsvRow& r) { return OfFailingCase(r, [](const FailingCase& c) { return TextOf(c.Replacement); }); }},
    {"failing_case.flags",
     [](const CsvRow& r) { return OfFailingCase(r, [](const FailingCase& c) { return c.Flags; }); }},
    {"failing_case.changed_input",
     [](const CsvRow& r) { return OfFailingCase(r, [](const FailingCase& c) { return NonEmpty(c.ChangedInput); }); }},
    // A call that raised returned nothing to compare.
    {"failing_case.expected",
     [](const CsvRow& r) {
       // When a fault is recorded, the expected text is left out as well as the actual one.
       return OfFailingCase(r, [](const FailingCase& c) { return c.Fault.empty() ? TextOf(c.Expected) : Cell(); });
     }},
    {"failing_case.actual",
     [](const CsvRow& r) {
       return OfFailingCase(r, [](const FailingCase& c) { return c.Fault.empty() ? TextOf(c.Actual) : Cell(); });
     }},
    {"failing_case.fault",
     [](const CsvRow& r) { return OfFailingCase(r, [](const FailingCase& c) { return NonEmpty(c.Fault); }); }},
    {"redone1", [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Sub1.Redone; }); }},
    {"redone2", [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Sub2.Redone; }); }},
    {"budget_exhausted1",
     [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Sub1.BudgetExhausted; }); }},
    {"budget_exhausted2",
     [](const CsvRow& r) { return OfBenchmark(r, [](const BenchmarkRecord& b) { return b.Sub2.BudgetExhausted; }); }},
    // The counted tier's rows (kind "count").
    {"counts.runs",
     [](const CsvRow& r) { return OfCounts(r, [](const ContestantCounts&, int runs) { return runs; }); }},
    {"counts.sub1.estimated_cycles_per_call",
     [](const CsvRow& r) {
       return OfCounts(r, [](const ContestantCounts& c, int) { return c.Sub1.PerCall(c.Sub1.EstimatedCycles()); });
     }},
    {"counts.sub2.estimated_cycles_per_call",
     [](const CsvRow& r) {
       return OfCounts(r, [](const ContestantCounts& c, int) { return c.Sub2.PerCall(c.Sub2.EstimatedCycles()); });
     }},
    {"counts.sub1.score", [](const CsvRow& r) { return OfCounts(r, CountScore1); }},
    {"counts.sub2.score", [](const CsvRow& r) { return OfCounts(r, CountScore2); }},
    {"counts.total.score",
     [](const CsvRow& r) {
       // The first score is widened so that the sum is taken in 64 bits and cannot overflow.
       return OfCounts(
           r, [](const ContestantCounts& c, int runs) { return int64_t{CountScore1(c, runs)} + CountScore2(c, runs); });
     }},
    {"counts.total.exact_score", [](const CsvRow& r) { return OfCounts(r, ExactCountTotal); }},
    {"counts.total.estimated_cycles",
     [](const CsvRow& r) {
       return OfCounts(r, [](const ContestantCounts& c, int) { return BothHalves(c).EstimatedCycles(); });
     }},
    {"counts.total.ir", TotalEvent<&EventCounts::Ir>},
    {"counts.total.i1mr", TotalEvent<&EventCounts::I1mr>},
    {"counts.total.d1mr", TotalEvent<&EventCounts::D1mr>},
    {"counts.total.d1mw", TotalEvent<&EventCounts::D1mw>},
    {"counts.total.ilmr", TotalEvent<&EventCounts::ILmr>},
    {"counts.total.dlmr", TotalEvent<&EventCounts::DLmr>},
    {"counts.total.dlmw", TotalEvent<&EventCounts::DLmw>},
};

// A cell as text: numbers as the JSON record prints them, lists space-separated.
std::string CellText(const Cell& value) {
  // Null becomes an empty field, so in the file it looks the same as an empty string.
  if (value.is_null()) return std::string();
  // Strings are taken out directly because dump() would add JSON quotes and escapes.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string joined;
    // Each item goes through CellText again, so strings in a list lose their JSON quotes too:
    // ["a","b"] becomes a b.
    for (const Cell& item : value) joined += (joined.empty() ? "" : " ") + CellText(item);
    return joined;
  }
  return value.dump();
}

std::string Line(const CsvRow& row) {
  std::string line;
  // The first column is known by its address, which works only because the loop variable is a
  // reference; a copy would never match, and the line would start with a comma.
  for (const CsvColumn& column : kColumns)
    line += (&column == kColumns ? "" : ",") + CsvField(CellText(column.Value(row)));
  return line + "\r\n";
}

}  // namespace

// Quotes a field only if it holds a comma, a quote or a line end, and doubles the quotes inside:
// a"b,c becomes "a""b,c". ParseCsv undoes exactly this.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The heading is written even for a record with no rows. Rows follow run by run, validations
// before benchmarks within a run, and the counts come last.
std::string ToCsv(const InvocationRecord& record) {
  std::string text;
  for (const CsvColumn& column : kColumns) text += (&column == kColumns ? "" : ",") + CsvField(column.Name);
  text += "\r\n";
  int run_number = 0;
  for (const RunRecord& run : record.Runs) {
    // Raised for each run before its rows are written, so numbers start at 1 and a run without
    // rows still uses one up.
    ++run_number;
    for (const ValidationRecord& validation : run.Validations)
      text += Line({.Run = run_number,
                    .Validation = &validation,
                    .Contestant = ContestantAt(record, validation.ContestantIndex)});
    for (const BenchmarkRecord& benchmark : run.Benchmarks)
      text += Line(
          {.Run = run_number, .Benchmark = &benchmark, .Contestant = ContestantAt(record, benchmark.ContestantIndex)});
  }
  // Run is not set for these rows and stays 0, which the "run" column turns into an empty cell.
  if (record.Counts)
    for (const ContestantCounts& counts : record.Counts->Contestants)
      text += Line({.Counts = &counts,
                    .CountedRuns = record.Counts->Plan.Runs,
                    .Contestant = ContestantAt(record, counts.Index)});
  return text;
}

void CsvRecordWriter::Write(const InvocationRecord& record, const OutputTarget& target) const {
  // The whole text is built before the target is called, so an exception while forming a cell
  // leaves the target untouched.
  target.Write(ToCsv(record));
}

}  // namespace morvane
