// The JSON form of an invocation's record (schema_version 1), written and read.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "records/record.h"

namespace morvane {

nlohmann::ordered_json ToJson(const InvocationRecord& record);

// A JSON record's text, parsed with its keys in their order; RecordError,
// naming name, for text that is no JSON, has no schema_version and runs, or
// whose schema is newer than this program's.
nlohmann::ordered_json ReadJsonRecord(const std::string& text, const std::string& name);

}  // namespace morvane
