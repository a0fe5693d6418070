// The JSON form of an invocation's record (schema_version 1), written and read.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "records/record.h"
#include "records/record_writer.h"

namespace morvane {

nlohmann::ordered_json ToJson(const InvocationRecord& record);

// Adds to a contestant's row where it came from ("entry_address", "origin",
// "instruction_set"), when the record knows the contestant at index.
void AddOrigin(const InvocationRecord& record, int index, nlohmann::ordered_json& row);

// The record as ToJson's document, indented by two, with a line end.
class JsonRecordWriter final : public RecordWriter {
 public:
  void Write(const InvocationRecord& record, const OutputTarget& target) const override;
};

// A JSON record's text, parsed with its keys in their order; RecordError,
// naming name, for text that is no JSON, has no schema_version and runs, or
// whose schema is newer than this program's.
nlohmann::ordered_json ReadJsonRecord(const std::string& text, const std::string& name);

// The record a JSON record's text holds: written again, the same text. Keys
// that older records or imported result files leave out keep their
// defaults. RecordError, naming name, for what ReadJsonRecord refuses and for
// a value this program does not write.
InvocationRecord ReadInvocationRecord(const std::string& text, const std::string& name);

}  // namespace morvane
