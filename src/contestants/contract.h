// The one operation every contestant implements, and how a family lists its
// contestants.
#pragma once

#include "platform/byte_string.h"
#include "platform/replace_flags.h"

namespace morvane {

// S, OldPattern and NewPattern are read-only; the result replaces whatever the
// caller's variable held before.
using TMorvaneFunction = void (*)(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                  TReplaceFlags Flags, ByteString& Result);

// A row of a family's table of contestants (k<Family>Contestants in its
// header); the build joins the tables in the order of the family list in
// contestants/CMakeLists.txt.
struct BuiltInContestant {
  const char* Name;            // display name, unique, without tabs
  TMorvaneFunction Routine;
  const char* InstructionSet;  // "portable", "IA32", "MMX", "SSE" or "SSE2"
};

// How one file that holds a contestant's code was compiled: the vector
// extensions its compiler flags left the compiler, as the compiler's own
// predefined macros say.
struct ContestantBuild {
  TMorvaneFunction Routine;
  const char* RoutineName;  // as the source names it
  const char* File;
  bool Mmx, Sse, Sse2;
};

}  // namespace morvane

#ifdef __MMX__
#define MORVANE_FILE_HAS_MMX true
#else
#define MORVANE_FILE_HAS_MMX false
#endif
#ifdef __SSE__
#define MORVANE_FILE_HAS_SSE true
#else
#define MORVANE_FILE_HAS_SSE false
#endif
#ifdef __SSE2__
#define MORVANE_FILE_HAS_SSE2 true
#else
#define MORVANE_FILE_HAS_SSE2 false
#endif

// Written at namespace morvane's scope in every file that holds code of the
// contestant routine: puts a ContestantBuild of this file into the program's
// section morvane_built_with, which holds a pointer per record (pointers, so
// that the records' own alignment leaves no gaps in it).
#define MORVANE_BUILT_WITH(routine)                                                                  \
  static const ::morvane::ContestantBuild kBuild_##routine{                                          \
      routine, #routine, __FILE__, MORVANE_FILE_HAS_MMX, MORVANE_FILE_HAS_SSE, MORVANE_FILE_HAS_SSE2}; \
  [[gnu::used, gnu::section("morvane_built_with")]] static const ::morvane::ContestantBuild* const \
      kBuildEntry_##routine = &kBuild_##routine
