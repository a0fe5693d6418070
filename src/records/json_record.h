// The JSON form of an invocation's record (schema_version 1).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "records/record.h"

namespace morvane {

nlohmann::ordered_json ToJson(const InvocationRecord& record);

}  // namespace morvane
