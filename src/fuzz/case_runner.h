// Runs one contestant on one fuzz case and checks the call the way validation
// does: the result equals the expected one, the inputs are unchanged, the
// result is a sound block, and a fault or exception is the contestant's
// failure, not the fuzzer's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "contestants/contract.h"
#include "fuzz/fuzz_case.h"
#include "platform/byte_string.h"
#include "platform/guarded_arena.h"

namespace morvane {

// What a contestant's result is compared with: the reference, or for the
// platform routine a model of its zero-terminated search.
enum class OracleKind { kReference, kPlatformModel };

OracleKind OracleFor(TMorvaneFunction routine);
const char* OracleName(OracleKind oracle);
std::string ExpectedResult(OracleKind oracle, const FuzzCase& fuzz_case);

struct CallOutcome {
  bool Failed = false;
  std::string Failure;  // what went wrong, one line
  bool HasActual = false;
  std::string Actual;
};

// The memory one thread places its inputs in. Not shared between threads.
class CaseRunner {
 public:
  CaseRunner();

  // Calls routine once on the case under a fault guard and checks everything
  // but the content; the content is compared with expected.
  CallOutcome Run(TMorvaneFunction routine, const FuzzCase& fuzz_case, const std::string& expected);

 private:
  ByteString Materialize(const FuzzInput& input, const std::string& behind_empty_block, GuardedArena& region);

  // One per input: placing a string overwrites the one placed before.
  GuardedArena source_region_, pattern_region_, replacement_region_;
  ByteString earlier_result_;  // what the result variable holds before each call
};

}  // namespace morvane
