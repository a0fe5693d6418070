#include "harness/core/registry.h"

#include <cstdint>
#include <cstdio>

#include "contestants/kef/kef.h"
#include "contestants/qov/qov.h"
#include "contestants/reference/reference.h"
#include "contestants/vud/vud.h"
#include "contestants/wep/wep.h"
#include "contestants/xal/xal.h"
#include "contestants/zun/zun.h"
#include "platform/errors.h"
#include "platform/string_replace.h"

namespace morvane {

TMorvaneFunction MorvaneFunction = nullptr;

const ContestantRegistry& ContestantRegistry::BuiltIn() {
  static const ContestantRegistry built_in({
      {"StringReplace_RTL_PAS_1", StringReplace, "portable", ""},
      {"StringReplace_REF_PAS_1", StringReplaceRef, "portable", ""},
      {"StringReplace_VUD_IA32_1", StringReplace_VUD_IA32_1, "IA32", ""},
      {"StringReplace_ZUN_IA32_1", StringReplace_ZUN_IA32_1, "IA32", ""},
      {"StringReplace_KEF_MMX_1", StringReplace_KEF_MMX_1, "MMX", ""},
      {"StringReplace_XAL_IA32_2", StringReplace_XAL_IA32_2, "IA32", ""},
      {"StringReplace_QOV_Pas_6", StringReplace_QOV_Pas_6, "portable", ""},
      {"StringReplace_QOV_IA32_17", StringReplace_QOV_IA32_17, "IA32", ""},
      {"StringReplace_QOV_IA32_19", StringReplace_QOV_IA32_19, "IA32", ""},
      {"StringReplace_QOV_IA32_20", StringReplace_QOV_IA32_20, "IA32", ""},
      {"StringReplace_QOV_MMX_12", StringReplace_QOV_MMX_12, "MMX", ""},
      {"StringReplace_QOV_MMX_13", StringReplace_QOV_MMX_13, "MMX", ""},
      {"StringReplace_QOV_MMX_14", StringReplace_QOV_MMX_14, "MMX", ""},
      {"StringReplace_QOV_SSE_11", StringReplace_QOV_SSE_11, "SSE", ""},
      {"StringReplace_QOV_SSE_12", StringReplace_QOV_SSE_12, "SSE", ""},
      {"StringReplace_QOV_SSE2_21", StringReplace_QOV_SSE2_21, "SSE2", ""},
      {"StringReplace_QOV_SSE2_22", StringReplace_QOV_SSE2_22, "SSE2", ""},
      {"StringReplace_WEP_PAS_12", StringReplace_WEP_PAS_12, "portable", ""},
      {"StringReplace_WEP_IA32_12", StringReplace_WEP_IA32_12, "IA32", ""},
      {"StringReplace_WEP_IA32_17", StringReplace_WEP_IA32_17, "IA32", ""},
      {"StringReplace_WEP_IA32_18", StringReplace_WEP_IA32_18, "IA32", ""},
  });
  return built_in;
}

ContestantRegistry::ContestantRegistry(std::vector<TContestant> contestants) {
  contestants_.reserve(contestants.size());
  for (TContestant& contestant : contestants) Append(std::move(contestant));
}

void ContestantRegistry::Append(TContestant contestant) {
  if (contestant.Name.empty()) throw Exception("A contestant needs a name");
  if (contestant.Name.find_first_of("\t\r\n") != std::string::npos)
    throw Exception("The contestant name \"" + contestant.Name + "\" holds a tab or a line end");
  if (IndexOf(contestant.Name) >= 0) throw Exception("Two contestants are named \"" + contestant.Name + "\"");
  if (!contestant.Routine) throw Exception("The contestant \"" + contestant.Name + "\" has no routine");
  contestants_.push_back(std::move(contestant));
}

std::vector<int> ContestantRegistry::Indices() const {
  std::vector<int> indices(contestants_.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i);
  return indices;
}

int ContestantRegistry::IndexOf(const std::string& name) const noexcept {
  for (std::size_t i = 0; i < contestants_.size(); ++i)
    if (contestants_[i].Name == name) return static_cast<int>(i);
  return -1;
}

void SelectFunction(const ContestantRegistry& registry, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= registry.Size()) throw Exception("Invalid Function Number");
  MorvaneFunction = registry[static_cast<std::size_t>(index)].Routine;
}

std::string FunctionAddressString(TMorvaneFunction routine) {
  char digits[9];
  std::snprintf(digits, sizeof(digits), "%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(routine) & 0xFFFFFFFFu));
  return digits;
}

char AlignmentDigit(TMorvaneFunction routine) { return FunctionAddressString(routine)[7]; }

}  // namespace morvane
