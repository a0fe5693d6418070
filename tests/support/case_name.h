// Readable names for the cases of parameterised tests: each case has a
// `what`, its description.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace morvane {

// A test name from a case's description: its words run together.
template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool word_start = true;
  for (const char* c = info.param.what; *c; ++c) {
    const bool alphanumeric = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (alphanumeric) name += word_start && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    word_start = !alphanumeric;
  }
  return name;
}

}  // namespace morvane
