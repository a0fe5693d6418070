// The families' tables against what the build recorded of each contestant's
// files (MORVANE_BUILT_WITH): every instruction-set label is what the label's
// files were compiled for, and every recorded routine is in a table.
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <string>
#include <vector>

#include "contestants/families.h"

// The linker's bounds of the section the records' pointers are in.
extern "C" const morvane::ContestantBuild* const __start_morvane_built_with[];
extern "C" const morvane::ContestantBuild* const __stop_morvane_built_with[];

namespace morvane {

namespace {

std::span<const ContestantBuild* const> RecordedBuilds() {
  return {__start_morvane_built_with, __stop_morvane_built_with};
}

struct Extensions {
  bool Mmx = false, Sse = false, Sse2 = false;
  bool operator==(const Extensions&) const = default;
};

std::string Text(const Extensions& extensions) {
  std::string text;
  for (const auto& [has, name] : {std::pair{extensions.Mmx, "MMX"}, {extensions.Sse, "SSE"}, {extensions.Sse2, "SSE2"}})
    if (has) text += (text.empty() ? "" : " ") + std::string(name);
  return text.empty() ? "no vector extension" : text;
}

// What a label lets the compiler use: no vector registers in portable and
// IA32 code, MMX and SSE but not SSE2 in MMX and SSE code (so that MMX
// intrinsics stay in MM registers), all three in SSE2 code.
Extensions AllowedFor(const std::string& label) {
  if (label == "portable" || label == "IA32") return {};
  if (label == "MMX" || label == "SSE") return {true, true, false};
  if (label == "SSE2") return {true, true, true};
  ADD_FAILURE() << "unknown instruction-set label \"" << label << "\"";
  return {};
}

bool Within(const Extensions& used, const Extensions& allowed) {
  return (!used.Mmx || allowed.Mmx) && (!used.Sse || allowed.Sse) && (!used.Sse2 || allowed.Sse2);
}

std::vector<BuiltInContestant> AllBuiltIns() {
  std::vector<BuiltInContestant> all;
  for (const std::span<const BuiltInContestant> family : kContestantFamilies) all.insert(all.end(), family.begin(), family.end());
  return all;
}

TEST(ContestantFamilies, EachLabelIsWhatTheContestantsFilesWereCompiledFor) {
  for (const BuiltInContestant& contestant : AllBuiltIns()) {
    SCOPED_TRACE(contestant.Name);
    const Extensions allowed = AllowedFor(contestant.InstructionSet);
    Extensions compiled_together;
    int files = 0;
    for (const ContestantBuild* build : RecordedBuilds()) {
      if (build->Routine != contestant.Routine) continue;
      ++files;
      const Extensions compiled{build->Mmx, build->Sse, build->Sse2};
      EXPECT_TRUE(Within(compiled, allowed))
          << build->File << " is compiled for " << Text(compiled) << ", beyond the label " << contestant.InstructionSet;
      compiled_together = {compiled_together.Mmx || compiled.Mmx, compiled_together.Sse || compiled.Sse,
                           compiled_together.Sse2 || compiled.Sse2};
    }
    // The platform routine is the platform layer's, which the contestants'
    // instruction-set flags do not govern.
    if (contestant.Routine == StringReplace) {
      EXPECT_EQ(files, 0);
      continue;
    }
    EXPECT_GT(files, 0) << "no file records the contestant's code";
    EXPECT_EQ(compiled_together, allowed) << "its files together are compiled for " << Text(compiled_together)
                                          << "; the label " << contestant.InstructionSet << " asks for "
                                          << Text(allowed);
  }
}

TEST(ContestantFamilies, EveryRecordedRoutineIsTheTableRowOfItsName) {
  const std::vector<BuiltInContestant> all = AllBuiltIns();
  ASSERT_FALSE(RecordedBuilds().empty());
  for (const ContestantBuild* build : RecordedBuilds()) {
    SCOPED_TRACE(std::string(build->RoutineName) + " in " + build->File);
    const BuiltInContestant* row = nullptr;
    for (const BuiltInContestant& contestant : all)
      if (contestant.Routine == build->Routine) row = &contestant;
    ASSERT_NE(row, nullptr) << "no family's table lists the routine";
    // The reference's display name is not its routine's name.
    if (build->Routine != StringReplaceRef) {
      EXPECT_EQ(std::string(build->RoutineName), row->Name);
    }
  }
}

}  // namespace

}  // namespace morvane
