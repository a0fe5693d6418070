// The validation run: the checks of the selected contestant, in a fixed
// order, with the constants they are built from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "contestants/contract.h"
#include "harness/validate/expected_results.h"
#include "harness/core/run_record.h"
#include "harness/core/test_sets.h"
#include "harness/core/workbench_view.h"
#include "platform/byte_string.h"

namespace morvane {

// Character ranges, lengths and pass counts of the generated checks.
inline constexpr uint32_t VALIDATE4IMIN = 0;
inline constexpr uint32_t VALIDATE4IMAX = 20;
inline constexpr uint32_t VALIDATE5IMIN = 250;
inline constexpr uint32_t VALIDATE5IMAX = 255;
inline constexpr uint32_t VALIDATE8MAX = 24;
inline constexpr uint32_t VALIDATE9MAX = 30;
inline constexpr uint32_t VALIDATE10MAX1 = 4;
inline constexpr uint32_t VALIDATE10MAX2 = 10;
inline constexpr uint32_t VALIDATE11MAX = 22;
inline constexpr uint32_t VALIDATE12MAX = 35;
inline constexpr uint32_t VALIDATE16MAX1 = 5;
inline constexpr uint32_t VALIDATE16MAX2 = 5;

// The guard-page buffer spans three pages, so that a whole page of it starts
// at the second page boundary from its first character (12288 characters on
// 4096-byte pages).
inline constexpr int32_t VALIDATE6BUFFERPAGES = 3;

// Empties the MMX register state, so that floating-point code works again
// after a contestant that left MMX registers in use.
inline void EMMS() noexcept { asm volatile("emms" ::: "memory"); }

struct ValidationCheck;

// The checks of one contestant. A failing check reports its first failing
// case through the error trap, which shows it in a message box when the
// window's "ErrorTrapOn" switch (error_trap_on) is set.
class Validator {
 public:
  Validator(const TestSets& tests, IWorkbenchView& view, const bool& error_trap_on)
      : tests_(tests), view_(view), error_trap_on_(error_trap_on) {}

  // The checks of kValidationChecks of routine in order, stopping at the
  // first failure. An exception that no check caught fails the check it came
  // from; only running out of memory leaves, as EOutOfMemory.
  ValidationRecord Run(int contestant_index, const std::string& name, TMorvaneFunction routine);
  // The routine the checks call: Run's, or the one given to run single checks.
  TMorvaneFunction Contestant = nullptr;
  // Where Run puts the number of the check it starts, when not null: a
  // process that watches this one from outside learns where it ended.
  volatile uint32_t* CheckInProgress = nullptr;
  // Called with the inputs before each call of the contestant, when set: a
  // watching process learns the case a call that never returns was given.
  std::function<void(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                     TReplaceFlags Flags)>
      CallStarting;

  // The check of that number on its own; true when Contestant passed it (false for a number no check has). A check called directly
  // instead reports the number 0 to the error trap.
  bool RunCheck(uint32_t number);

  // While one lives, the checks that compare with a baseline compute each
  // expected result once and reuse it for every later contestant with the
  // same inputs; a run over all contestants keeps one for its duration. The
  // contestants' calls and the verdicts are those of a run without it.
  class [[nodiscard]] ExpectedResultsKept {
   public:
    explicit ExpectedResultsKept(Validator& validator) : validator_(validator) { validator_.keep_expected_ = true; }
    ~ExpectedResultsKept() {
      validator_.keep_expected_ = false;
      validator_.expected_.Clear();
    }
    ExpectedResultsKept(const ExpectedResultsKept&) = delete;
    ExpectedResultsKept& operator=(const ExpectedResultsKept&) = delete;

   private:
    Validator& validator_;
  };
  // Results kept so far.
  std::size_t KeptExpectedResults() const noexcept { return expected_.Size(); }

  // Calls Contestant; when the call raises, the call is noted as the run's
  // failing case before the exception goes on.
  void Call(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
            ByteString& Result);
  // Notes the failing case of a check: its inputs, the expected result and the
  // actual one (null actual: the call raised, and Call noted it already).
  // changed_input names the input that the call changed, when the check
  // compared an input rather than the result.
  void NoteFailingCase(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                       TReplaceFlags Flags, const ByteString& expected, const ByteString* actual,
                       const char* changed_input = "");
  // Notes the failing case, reports it through the error trap under the
  // running check's number, and returns false for the check to return.
  bool Fail(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
            const ByteString& expected, const ByteString* actual, const char* changed_input = "");

  // Calls the baseline (or takes its kept result) and Contestant with the
  // same inputs; on a difference reports the contestant's inputs
  // through the error trap and returns false.
  bool CompareWithBaseline(TMorvaneFunction baseline, const ByteString& S, const ByteString& OldPattern,
                           const ByteString& NewPattern, TReplaceFlags Flags);

  // The checks (kValidationChecks gives their numbers and order); each returns
  // true when Contestant passed it.
  bool Validate1();
  bool Validate2();
  bool Validate3();
  bool Validate4();
  bool Validate5();
  bool Validate6();
  bool Validate7();
  bool Validate8();
  bool Validate9();
  bool Validate10();
  bool Validate11();
  bool Validate12();
  bool Validate13();
  bool Validate14();
  bool Validate15();
  bool Validate16();

  // Reports a check's first failing case: calls Contestant once more with
  // the same inputs (an exception of that call goes on to the caller) and, if
  // the "ErrorTrapOn" switch is set, shows the inputs in a message box.
  void ErrorTrap(uint32_t ValidateFunction, const ByteString& SourceString, const ByteString& SearchString,
                 const ByteString& ReplaceString, TReplaceFlags ReplaceFlags);
  void ShowMessageBox(const std::string& Heading, const std::string& Text);

  // The guard-page check's buffer. With bit 0 of flags set: gives s its full
  // length, shortens its length field so that its terminator position is the
  // last byte before a page boundary, makes the page behind it inaccessible
  // and leaves the previous protection in flags. With bit 0 clear: restores
  // the full length and the protection given in flags (does not throw).
  void SetStringProtected(ByteString& s, uint32_t& flags);
  // Runs the contestant on sources of LengthToValidate characters written in
  // place at the very end of S, so that they end in front of the inaccessible
  // page. LengthToValidate must be 3 modulo 4, at least 3 and at most the
  // length of S minus 8; otherwise the result is false.
  bool ValidateStringProtected(ByteString& S, uint32_t LengthToValidate);

 private:
  const TestSets& tests_;
  IWorkbenchView& view_;
  const bool& error_trap_on_;
  // Runs check, which reports its number to the error trap meanwhile.
  bool RunCheck(const ValidationCheck& check);

  bool keep_expected_ = false;
  ExpectedResults expected_;
  // The number of the check that runs, 0 outside RunCheck.
  uint32_t running_check_ = 0;
  // The baseline comparisons made so far by the running check.
  std::size_t comparisons_ = 0;
  // The running validation's first failing call.
  std::optional<FailingCase> failing_case_;
};

// A check of the validation run: the number the error trap, the records and
// the contestant guide know it by, its name, the member that runs it, and the
// rule it enforces, in the words of a failure's explanation.
struct ValidationCheck {
  uint32_t Number;
  const char* Name;
  bool (Validator::*Check)();
  const char* Rule;
};

// Every check, in the order the run takes them.
extern const std::span<const ValidationCheck> kValidationChecks;

// The check of that number, or null.
const ValidationCheck* FindValidationCheck(uint32_t number);

// Calls routine with processor faults turned into exceptions.
void CallGuarded(TMorvaneFunction routine, const ByteString& S, const ByteString& OldPattern,
                 const ByteString& NewPattern, TReplaceFlags Flags, ByteString& Result);

// "1" followed by Len - 1 characters "2".
ByteString ZunString(int32_t Len);

}  // namespace morvane
