// The validation run: sixteen checks of the selected contestant, in a fixed
// order, with the constants they are built from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "contestants/contract.h"
#include "harness/expected_results.h"
#include "harness/run_record.h"
#include "harness/test_sets.h"
#include "harness/workbench_view.h"
#include "platform/byte_string.h"

namespace morvane {

// The checks, run in the order of their numbers.
inline constexpr uint32_t kValidationChecks = 16;

// Rows of the hand-written validation test set.
inline constexpr uint32_t VALIDATETESTNOMAX = 41;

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

// The number each check reports to the error trap. The long-string check has
// none: it fails without the trap.
inline constexpr uint32_t VALIDATENO1 = 1;
inline constexpr uint32_t VALIDATENO2 = 2;
inline constexpr uint32_t VALIDATENO3 = 3;
inline constexpr uint32_t VALIDATENO4 = 4;
inline constexpr uint32_t VALIDATENO5 = 5;
inline constexpr uint32_t VALIDATENO6 = 6;
inline constexpr uint32_t VALIDATENO7 = 7;
inline constexpr uint32_t VALIDATENO8 = 8;
inline constexpr uint32_t VALIDATENO9 = 9;
inline constexpr uint32_t VALIDATENO10 = 10;
inline constexpr uint32_t VALIDATENO11 = 11;
inline constexpr uint32_t VALIDATENO12 = 12;
inline constexpr uint32_t VALIDATENO13 = 13;
inline constexpr uint32_t VALIDATENO14 = 14;
inline constexpr uint32_t VALIDATENO16 = 16;

// The guard-page buffer spans three pages, so that a whole page of it starts
// at the second page boundary from its first character (12288 characters on
// 4096-byte pages).
inline constexpr int32_t VALIDATE6BUFFERPAGES = 3;

// Empties the MMX register state, so that floating-point code works again
// after a contestant that left MMX registers in use.
inline void EMMS() noexcept { asm volatile("emms" ::: "memory"); }

// The checks of the selected contestant (MorvaneFunction). A failing check
// reports its first failing case through the error trap, which shows it in a
// message box when the window's "ErrorTrapOn" switch (error_trap_on) is set.
class Validator {
 public:
  Validator(const TestSets& tests, IWorkbenchView& view, const bool& error_trap_on)
      : tests_(tests), view_(view), error_trap_on_(error_trap_on) {}

  // The sixteen checks in order, stopping at the first failure. An exception
  // that no check caught fails the check it came from; only running out of
  // memory leaves, as EOutOfMemory.
  ValidationRecord Run(int contestant_index, const std::string& name);
  // Where Run puts the number of the check it starts, when not null: a
  // process that watches this one from outside learns where it ended.
  volatile uint32_t* CheckInProgress = nullptr;

  // Check number 1 to kValidationChecks; true when the selected contestant
  // passed it.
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

  // Calls the selected contestant; when the call raises, the call is noted as
  // the run's failing case before the exception goes on.
  void Call(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
            ByteString& Result);
  // Notes the failing case of a check: its inputs, the expected result and the
  // actual one (null actual: the call raised, and Call noted it already).
  // changed_input names the input that the call changed, when the check
  // compared an input rather than the result.
  void NoteFailingCase(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                       TReplaceFlags Flags, const ByteString& expected, const ByteString* actual,
                       const char* changed_input = "");
  // Notes the failing case, reports it through the error trap, and returns
  // false for the check to return.
  bool Fail(uint32_t ValidateFunction, const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
            TReplaceFlags Flags, const ByteString& expected, const ByteString* actual,
            const char* changed_input = "");

  // Calls the baseline (or takes its kept result) and the selected contestant
  // with the same inputs; on a difference reports the contestant's inputs
  // through the error trap and returns false.
  bool CompareWithBaseline(uint32_t ValidateFunction, TMorvaneFunction baseline, const ByteString& S,
                           const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags);

  // The checks; each returns true when the selected contestant passed it.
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

  // Reports a check's first failing case: calls the contestant once more with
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
  bool keep_expected_ = false;
  ExpectedResults expected_;
  // The baseline comparisons made so far by the running check.
  std::size_t comparisons_ = 0;
  // The running validation's first failing call.
  std::optional<FailingCase> failing_case_;
};

// Calls the selected contestant with processor faults turned into exceptions.
void CallMorvaneFunction(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                         TReplaceFlags Flags, ByteString& Result);

// "1" followed by Len - 1 characters "2".
ByteString ZunString(int32_t Len);

}  // namespace morvane
