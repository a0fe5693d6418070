// The history's times: kept in UTC as ISO 8601 (IsoTimeUtc), shown and asked
// for in local time.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace morvane {

std::optional<std::time_t> ParseIsoUtc(const std::string& iso);
// "2026-12-22 11:06" in local time; "-" for a time that is not one.
std::string LocalTimeText(const std::string& iso_utc);
// A local date "2026-12-22", or date and time "2026-12-22 11:06[:42]" (or
// with "T"), as ISO 8601 in UTC; nullopt for anything else.
std::optional<std::string> LocalDateToIsoUtc(const std::string& text);

}  // namespace morvane
