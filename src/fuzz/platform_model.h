// What the platform routine (contestant 0) returns, zero bytes included. Its
// search reads the remaining text and the pattern only up to their first zero
// byte, while its loop advances by their full lengths; without zero bytes it
// gives the reference's result.
#pragma once

#include <string>

#include "platform/replace_flags.h"

namespace morvane {

std::string PlatformRoutineModel(const std::string& source, const std::string& pattern,
                                 const std::string& replacement, TReplaceFlags flags);

}  // namespace morvane
