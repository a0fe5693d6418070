/*
 * Runs a routine on one fuzz case and judges the call by its result, its inputs and its reference
 * counts. ExpectedResult computes the answer from the chosen oracle; Run then builds the inputs,
 * calls the routine under a fault guard, inspects and disposes of the result, and only then
 * compares counts and inputs. The first failure found is the one reported. A CaseRunner keeps its
 * guarded regions and the earlier result string from call to call, so one instance serves one call
 * at a time.
 */
#include "fuzz/case_runner.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

#include "contestants/reference/reference.h"
#include "fuzz/platform_model.h"
#include "harness/validate/validation.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/runtime.h"
#include "platform/string_replace.h"

namespace morvane {

namespace {

// Longer than any result a correct contestant gives the fuzzer; a larger length
// field is garbage that must not be read.
constexpr int32_t kLongestPlausibleResult = 1 << 28;

constexpr const char* kInputNames[] = {"source", "pattern", "replacement"};

CallOutcome Failure(std::string what) { return {true, std::move(what), false, ""}; }

// Reads the result block inside the caller's fault guard: a wild pointer faults
// here and is reported as the contestant's fault. An empty result is the null
// reference, except that a contestant may hand back an input of length 0 as it
// got it (a shared reference to a non-null block whose length field is 0).
CallOutcome InspectResult(ByteString& result, const ByteString (&inputs)[3]) {
  // The null reference is a valid empty result, and it has no header whose fields could be read.
  if (!result.Pointer()) return {false, "", true, ""};
  const int32_t count = result.RefCount();
  const int32_t length = *result.LengthField();
  if (count == 0 || count < kConstantRefCount) {
    result.Detach();  // not a block this program can release
    return Failure("the result's reference count is " + std::to_string(count));
  }
  const bool shared_input = std::any_of(std::begin(inputs), std::end(inputs),
                                        [&](const ByteString& input) { return input.Pointer() == result.Pointer(); });
  if (length == 0 && shared_input) return {false, "", true, ""};
  // This catches negative lengths as well as a fresh block of length 0 that is none of the inputs.
  if (length <= 0)
    return Failure("an empty result must be the null reference, not a block of length " + std::to_string(length));
  // The bound has to be tested before the copy below, which would otherwise trust a garbage
  // length.
  if (length > kLongestPlausibleResult) {
    result.Detach();
    return Failure("the result's length field holds " + std::to_string(length));
  }
  // The text is copied out because the block itself is released before Run compares it.
  CallOutcome outcome{false, "", true, std::string(result.Data(), static_cast<size_t>(length))};
  if (result.Data()[length] != '\0') {
    outcome.Failed = true;
    outcome.Failure = "the result has no zero byte behind its last character";
  }
  return outcome;
}

// Releases what the contestant left in the result variable without trusting it.
void DisposeResult(ByteString& result) noexcept {
  // The guard in Run has ended by now, and reading the count of a wild pointer can fault again. As
  // the function is noexcept, anything that escaped would end the program.
  try {
    FaultGuard guard;
    const int32_t count = result.RefCount();
    if (count == kConstantRefCount || count >= 1)
      result.Clear();
    else
      result.Detach();
  } catch (...) {
    result.Detach();
  }
}

// The length is compared first: memcmp runs only when the field still equals the original length,
// so it stays within the text that was placed.
bool InputIntact(const ByteString& string, const FuzzInput& input) {
  switch (input.Placement) {
    case InputPlacement::kNull:
      return string.Pointer() == nullptr;
    case InputPlacement::kEmptyBlock:
      return *string.LengthField() == 0;
    case InputPlacement::kHeap:
    case InputPlacement::kGuarded:
      break;
  }
  const size_t length = input.Text.size();
  return *string.LengthField() == static_cast<int32_t>(length) &&
         std::memcmp(string.Data(), input.Text.data(), length) == 0 && string.Data()[length] == '\0';
}

}  // namespace

OracleKind OracleFor(TMorvaneFunction routine) {
  return routine == &StringReplace ? OracleKind::kPlatformModel : OracleKind::kReference;
}

const char* OracleName(OracleKind oracle) {
  return oracle == OracleKind::kReference ? "the reference" : "the model of the platform routine's zero-terminated search";
}

// The reference gets fresh strings made from the text alone, so the placement of an input has no
// influence on the expected result.
std::string ExpectedResult(OracleKind oracle, const FuzzCase& fuzz_case) {
  if (oracle == OracleKind::kPlatformModel)
    return PlatformRoutineModel(fuzz_case.Source.Text, fuzz_case.Pattern.Text, fuzz_case.Replacement.Text,
                                fuzz_case.Flags);
  ByteString result;
  StringReplaceRef(FromStdString(fuzz_case.Source.Text), FromStdString(fuzz_case.Pattern.Text),
                   FromStdString(fuzz_case.Replacement.Text), fuzz_case.Flags, result);
  return ToStdString(result);
}

CaseRunner::CaseRunner() : earlier_result_(ByteString::FromCString("an earlier result")) {}

ByteString CaseRunner::Materialize(const FuzzInput& input, const std::string& behind_empty_block,
                                    GuardedArena& region) {
  switch (input.Placement) {
    case InputPlacement::kNull:
      return ByteString();
    case InputPlacement::kHeap:
      return FromStdString(input.Text);
    case InputPlacement::kGuarded:
      return region.Place(input.Text, GuardedEnd::kPadded);
    case InputPlacement::kEmptyBlock:
      break;
  }
  // What lies behind the zero length field is text that would match, so a
  // contestant that reads it gives itself away.
  ByteString block = FromStdString(behind_empty_block.empty() ? "Z" : behind_empty_block);
  *block.LengthField() = 0;
  // With the source "abcdefghij" and an empty pattern, the pattern's block holds "abcdefgh" under
  // a length field of 0.
  return block;
}

CallOutcome CaseRunner::Run(TMorvaneFunction routine, const FuzzCase& fuzz_case, const std::string& expected) {
  const FuzzInput* const inputs[] = {&fuzz_case.Source, &fuzz_case.Pattern, &fuzz_case.Replacement};
  const ByteString strings[] = {Materialize(fuzz_case.Source, fuzz_case.Pattern.Text, source_region_),
                                Materialize(fuzz_case.Pattern, fuzz_case.Source.Text.substr(0, 8), pattern_region_),
                                Materialize(fuzz_case.Replacement, fuzz_case.Pattern.Text, replacement_region_)};
  // Counts are compared with their value before the call rather than with a fixed number, since
  // the placements come from different makers.
  int32_t counts_before[3];
  for (int i = 0; i < 3; ++i) counts_before[i] = strings[i].RefCount();

  CallOutcome outcome;
  // The variable shares the earlier string, so that string's count is above 1 during the call. A
  // routine that never writes its result is found too, because "an earlier result" then fails the
  // comparison.
  ByteString result = earlier_result_;
  try {
    FaultGuard guard;
    routine(strings[0], strings[1], strings[2], fuzz_case.Flags, result);
    // Leaves the MMX state, which shares its registers with the x87 unit, before any further code
    // runs. The handlers repeat it because an exception skips this line.
    EMMS();
    outcome = InspectResult(result, strings);
  } catch (const EProcessorFault& fault) {
    EMMS();
    outcome = Failure(std::string("processor fault: ") + fault.what());
  } catch (const std::exception& error) {
    EMMS();
    outcome = Failure(std::string("raised an exception: ") + error.what());
  } catch (...) {
    EMMS();
    outcome = Failure("raised an exception of unknown type");
  }
  // This must come before the count checks. A routine may return an input itself as the result,
  // and until that reference is released the input's count is one higher than before.
  DisposeResult(result);

  if (!outcome.Failed && outcome.Actual != expected) {
    outcome.Failed = true;
    outcome.Failure = "wrong result";
  }
  // Checked even when the call has already failed, since the next call needs an earlier string
  // held by this object alone. A count still at 2 means the routine overwrote the variable without
  // releasing what it held.
  if (earlier_result_.RefCount() != 1) {
    if (!outcome.Failed) outcome = {true, "the string the result variable held before was not released", false, ""};
    earlier_result_ = ByteString::FromCString("an earlier result");  // the leaked reference stays leaked
  }
  // Stops at the first failure, so an outcome that already has a reason keeps it.
  for (int i = 0; i < 3 && !outcome.Failed; ++i) {
    if (!InputIntact(strings[i], *inputs[i])) {
      outcome.Failed = true;
      // Content is looked at before the count, so an input that suffered both is reported as
      // changed. A routine that keeps an extra reference to an intact source shows up as a count
      // that went from 1 to 2.
      outcome.Failure = std::string("the ") + kInputNames[i] + " was changed";
    } else if (strings[i].RefCount() != counts_before[i]) {
      outcome.Failed = true;
      outcome.Failure = std::string("the ") + kInputNames[i] + "'s reference count went from " +
                        std::to_string(counts_before[i]) + " to " + std::to_string(strings[i].RefCount());
    }
  }
  return outcome;
}

}  // namespace morvane
