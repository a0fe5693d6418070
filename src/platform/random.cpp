#include "platform/random.h"

namespace morvane {

uint32_t RandSeed = 0;

}  // namespace morvane
