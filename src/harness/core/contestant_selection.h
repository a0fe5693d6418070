// `--only PATTERN`: which contestants a run over all contestants takes.
#pragma once

#include <string>
#include <vector>

#include "harness/core/registry.h"

namespace morvane {

// The registry indices, in registry order, of the contestants whose names
// match at least one of the shell-style patterns ("*WEP*", "StringReplace_?OV*").
// A pattern that matches no name raises, listing every name there is.
std::vector<int> ContestantsMatching(const ContestantRegistry& registry, const std::vector<std::string>& patterns);

}  // namespace morvane
