#include "records/csv_record.h"

#include "records/json_record.h"

namespace morvane {

namespace {

// The columns, in order: every key a contestant's JSON row can have.
// Nested keys are joined by dots ("statistics.total.median").
const char* const kColumns[] = {"run",
                                "kind",
                                "name",
                                "index",
                                "alignment_digit",
                                "entry_address",
                                "origin",
                                "instruction_set",
                                "verdict",
                                "failed_check",
                                "error",
                                "score1",
                                "score2",
                                "total",
                                "ticks1",
                                "ticks2",
                                "statistics.total.minimum",
                                "statistics.total.median",
                                "statistics.total.maximum",
                                "statistics.total.mad",
                                "statistics.total.relative_spread",
                                "unstable",
                                "unstable_cause",
                                "verified",
                                "wrong_row",
                                "wrong_flags",
                                "failing_case.source",
                                "failing_case.pattern",
                                "failing_case.replacement",
                                "failing_case.flags",
                                "failing_case.changed_input",
                                "failing_case.expected",
                                "failing_case.actual",
                                "failing_case.fault",
                                "redone1",
                                "redone2",
                                "budget_exhausted1",
                                "budget_exhausted2",
                                // The counted tier's rows (kind "count").
                                "counts.runs",
                                "counts.sub1.estimated_cycles_per_call",
                                "counts.sub2.estimated_cycles_per_call",
                                "counts.sub1.score",
                                "counts.sub2.score",
                                "counts.total.score",
                                "counts.total.exact_score",
                                "counts.total.estimated_cycles",
                                "counts.total.ir",
                                "counts.total.i1mr",
                                "counts.total.d1mr",
                                "counts.total.d1mw",
                                "counts.total.ilmr",
                                "counts.total.dlmr",
                                "counts.total.dlmw"};

// The value at a dotted key, null when the row has none.
const nlohmann::ordered_json& Lookup(const nlohmann::ordered_json& row, const std::string& column) {
  static const nlohmann::ordered_json kNone;
  const nlohmann::ordered_json* value = &row;
  size_t start = 0;
  for (;;) {
    const size_t dot = column.find('.', start);
    const std::string key = column.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!value->is_object() || !value->contains(key)) return kNone;
    value = &(*value)[key];
    if (dot == std::string::npos) return *value;
    start = dot + 1;
  }
}

std::string CellText(const nlohmann::ordered_json& value) {
  if (value.is_null()) return std::string();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string joined;
    for (const nlohmann::ordered_json& item : value) joined += (joined.empty() ? "" : " ") + CellText(item);
    return joined;
  }
  return value.dump();
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string ToCsv(const InvocationRecord& record) {
  std::string text;
  for (const char* column : kColumns) text += (text.empty() ? "" : ",") + CsvField(column);
  text += "\r\n";
  const nlohmann::ordered_json document = ToJson(record);
  const auto add_line = [&text](const nlohmann::ordered_json& row) {
    std::string line;
    bool first = true;
    for (const char* column : kColumns) {
      if (!first) line += ",";
      first = false;
      line += CsvField(CellText(Lookup(row, column)));
    }
    text += line + "\r\n";
  };
  for (const nlohmann::ordered_json& run : document["runs"])
    for (const nlohmann::ordered_json& row : run["contestants"]) add_line(row);
  if (document.contains("counts"))
    for (const nlohmann::ordered_json& row : document["counts"]["contestants"]) add_line(row);
  return text;
}

}  // namespace morvane
