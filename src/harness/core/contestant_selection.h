// `--only PATTERN`: which contestants a run over all contestants takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/core/registry.h"

namespace morvane {

// The contestants whose names match at least one of the shell-style patterns
// ("*WEP*", "StringReplace_?OV*").
struct ContestantMatch {
  std::vector<int> Indices;              // registry indices, in registry order
  std::optional<std::string> Unmatched;  // the first pattern that matches no name
};
ContestantMatch MatchContestants(const ContestantRegistry& registry, const std::vector<std::string>& patterns);

// The indices of MatchContestants; a pattern that matches no name raises,
// listing every name there is.
std::vector<int> ContestantsMatching(const ContestantRegistry& registry, const std::vector<std::string>& patterns);

}  // namespace morvane
