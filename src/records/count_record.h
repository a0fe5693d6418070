// The counted tier in the JSON record: the key "counts" beside "runs", with
// how the counts were taken and one entry per contestant, whose own "counts"
// hold each sub-benchmark's events, estimated cycles and count score.
#pragma once

#include <nlohmann/json.hpp>

#include "records/record.h"

namespace morvane {

// record.Counts as JSON; record must hold counts.
nlohmann::ordered_json CountsJson(const InvocationRecord& record);

}  // namespace morvane
