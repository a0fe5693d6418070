#include "records/csv_record.h"

#include "platform/text_file.h"
#include "records/json_record.h"

namespace morvane {

namespace {

// The columns, in order: every key a contestant's JSON row can have.
const char* const kColumns[] = {"run",     "kind",         "name",   "index", "alignment_digit", "entry_address",
                                "origin",  "instruction_set", "verdict", "failed_check", "error", "score1",
                                "score2",  "total",        "ticks1", "ticks2"};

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
  for (const nlohmann::ordered_json& run : document["runs"])
    for (const nlohmann::ordered_json& row : run["contestants"]) {
      std::string line;
      bool first = true;
      for (const char* column : kColumns) {
        if (!first) line += ",";
        first = false;
        line += CsvField(row.contains(column) ? CellText(row[column]) : std::string());
      }
      text += line + "\r\n";
    }
  return text;
}

void WriteCsvRecord(const std::string& path, const InvocationRecord& record) {
  try {
    SaveText(path, ToCsv(record));
  } catch (const std::exception& error) {
    throw RecordError(error.what());
  }
}

}  // namespace morvane
