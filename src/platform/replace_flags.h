// The two option flags of a replace, passed as one byte (values 0 to 3).
#pragma once

#include <cstdint>

namespace morvane {

using TReplaceFlags = uint8_t;
inline constexpr TReplaceFlags rfReplaceAll = 1;  // every non-overlapping occurrence, left to right
inline constexpr TReplaceFlags rfIgnoreCase = 2;  // compare after folding to upper case

}  // namespace morvane
