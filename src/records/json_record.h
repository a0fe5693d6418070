// The JSON form of an invocation's record (schema_version 1).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "records/record.h"

namespace morvane {

nlohmann::ordered_json ToJson(const InvocationRecord& record);
// Written like a result file: a temporary file in the same folder, flushed,
// renamed over the name. Raises RecordError naming the file.
void WriteJsonRecord(const std::string& path, const InvocationRecord& record);

}  // namespace morvane
