/*
 * Formats the current local time with the format string that the user's locale supplies for a date
 * or a time.
 */
#include "platform/regional.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>

namespace morvane {

namespace {

std::string FormatNow(nl_item format_item) {
  // The user's locale from the environment, without changing the process's.
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  // The environment may name a locale that is not installed; "C" then takes its place.
  if (!user) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128] = {};
  // The format belongs to the locale object, so that is freed only afterwards.
  strftime_l(text, sizeof(text), nl_langinfo_l(format_item, user), &local, user);
  freelocale(user);
  return text;
}

}  // namespace

std::string FormatShortDateNow() { return FormatNow(D_FMT); }
std::string FormatLongTimeNow() { return FormatNow(T_FMT); }

}  // namespace morvane
