/*
 * Splits CSV text into records of fields in one pass over the characters; the quoted state decides
 * whether a comma or line end is data or a separator.
 */
#include "records/csv_reader.h"

#include "records/record.h"

namespace morvane {

std::vector<std::vector<std::string>> ParseCsv(std::string_view text, const std::string& file_name) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  // Tells a blank line, which gives no record, from a line holding only "", which gives a record
  // with one empty field.
  bool record_started = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote stands for one: "a""b" reads as a"b. The index skips the second so that
        // it does not close the field.
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      record_started = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      record_started = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (record_started || !field.empty()) {
        fields.push_back(std::move(field));
        records.push_back(std::move(fields));
      }
      field.clear();
      fields.clear();
      record_started = false;
    } else {
      field += c;
      record_started = true;
    }
  }
  if (quoted) throw RecordError(file_name + ": a quoted CSV field is not closed");
  // Keeps a last record that has no line end after it.
  if (record_started || !field.empty()) {
    fields.push_back(std::move(field));
    records.push_back(std::move(fields));
  }
  return records;
}

}  // namespace morvane
