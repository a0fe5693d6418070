/*
 * Turns the history's UTC text into local time and back. Both directions parse through ReadTime,
 * which accepts a text only when the format consumes it to the end; the fields then go to timegm
 * when they are UTC and to mktime when they are local.
 */
#include "history/history_time.h"

#include "records/run_context.h"

namespace morvane {

namespace {

// Reads all of text in format; false when it does not fit.
bool ReadTime(const std::string& text, const char* format, std::tm& time) {
  time = std::tm{};
  const char* end = strptime(text.c_str(), format, &time);
  return end && *end == '\0';
}

}  // namespace

std::optional<std::time_t> ParseIsoUtc(const std::string& iso) {
  std::tm utc{};
  if (!ReadTime(iso, "%Y-%m-%dT%H:%M:%SZ", utc)) return std::nullopt;
  return timegm(&utc);
}

std::string LocalTimeText(const std::string& iso_utc) {
  const std::optional<std::time_t> time = ParseIsoUtc(iso_utc);
  if (!time) return "-";
  std::tm local{};
  localtime_r(&*time, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
  return text;
}

std::optional<std::string> LocalDateToIsoUtc(const std::string& text) {
  // At most one outcome counts: "2026-12-22 11:06" leaves " 11:06" unread under the first format
  // and fits the second. A date alone means local midnight.
  for (const char* format : {"%Y-%m-%d", "%Y-%m-%d %H:%M", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%dT%H:%M:%S"}) {
    std::tm local{};
    if (!ReadTime(text, format, local)) continue;
    local.tm_isdst = -1;  // whether summer time applies is the zone's to say
    const std::time_t time = std::mktime(&local);
    if (time == static_cast<std::time_t>(-1)) return std::nullopt;
    return IsoTimeUtc(time);
  }
  return std::nullopt;
}

}  // namespace morvane
