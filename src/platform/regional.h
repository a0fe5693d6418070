// The current date and time in the user's regional formats.
#pragma once

#include <string>

namespace morvane {

// The short date format and the long time format of the user's locale (LC_TIME),
// each reading the clock itself.
std::string FormatShortDateNow();
std::string FormatLongTimeNow();

}  // namespace morvane
