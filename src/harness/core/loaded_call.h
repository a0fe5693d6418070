// The call of a contestant loaded from a shared library, inside the process
// that runs it (see isolated_run.h): the host table the library receives, and
// the one routine the registry holds for every loaded contestant, which
// forwards to the bound C routine and checks what it did with the strings.
#pragma once

#include <string>

#include "contestants/contract.h"
#include "morvane/contestant.h"

namespace morvane {

// Shared with the parent process: whether loaded code is running right now
// (in a timed series, from its start to its end), and why the process gave
// up on it. The parent reads it after the child
// ended, so a fault or a broken promise is blamed only on the contestant's call.
struct LoadedCallState {
  volatile int InCall;
  char AlignmentDigit;  // of the bound routine, 0 before one is bound
  char Reason[480];
};

// The table every library's entry function receives; its case tables follow
// the active code page at the time of the first call.
const morvane_host& HostTable();

// Makes LoadedRoutine call routine, reporting into state (routine may be
// null: then only AbandonLoadedCall reports there). Only the process
// that runs one loaded contestant binds; elsewhere LoadedRoutine raises.
void BindLoadedRoutine(morvane_routine routine, LoadedCallState* state);

// Calls a library's entry function with the host table, marked as loaded
// code running.
const morvane_contestant_list* CallLibraryEntry(morvane_entry entry);

// Records reason in the bound state and ends this process at once: for what
// a loaded contestant did that leaves nothing to go on with.
[[noreturn]] void AbandonLoadedCall(const std::string& reason);

// The registry's routine for every loaded contestant. Raises when the result
// is not null, a block from the host table, or an input the routine added a
// reference to, and when the routine kept a reference it neither returned
// nor released (the caller's old value above all).
void LoadedRoutine(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                   TReplaceFlags Flags, ByteString& Result);

// What a call of a timed series needs inline (below); nothing else uses it.
namespace series_call {

// The references the running loaded call holds: the caller's old value, then
// every block it allocated or added a reference to (see loaded_call.cpp).
constexpr int kMaxOwned = 64;
struct OwnedReferences {
  int Count;
  char* Blocks[kMaxOwned];
};
extern OwnedReferences owned;
extern morvane_routine bound_routine;

// A call that behaved holds exactly its result when it returns (nothing, for
// null); the next call begins holding the same: the caller's old value.
// Tested without a branch on value: the first place is read in either case.
inline bool HoldsExactly(const char* value) {
  const bool null = value == nullptr;
  return (owned.Count == !null) & (null | (owned.Blocks[0] == value));
}

// Drops what a call that did not behave held and raises its verdict.
[[noreturn, gnu::cold, gnu::noinline]] void FinishTroubledCall(ByteString& Result);

// One call of the bound loaded routine in a series: the previous call's
// checks, then straight into the contestant's code. The direction flag is
// cleared first, before a verdict copies its message (the ABI wants it clear
// and the host's copies with rep movsb would run backwards); between two
// calls runs only the caller's loop, which copies nothing.
struct Call {
  void operator()(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                  TReplaceFlags Flags, ByteString& Result) const {
    asm volatile("cld" ::: "memory");
    static_assert(sizeof(ByteString) == sizeof(char*));
    char** result = reinterpret_cast<char**>(&Result);  // a ByteString is the pointer to its text
    if (!HoldsExactly(*result)) [[unlikely]]
      FinishTroubledCall(Result);
    bound_routine(S.Data(), OldPattern.Data(), NewPattern.Data(), Flags, result);
  }
};

}  // namespace series_call

// A series of calls of one routine into one result variable that nothing
// reads or changes between the calls: a timed loop. Run hands the loop the
// way to make each call: for the bound loaded contestant one that goes
// straight into the contestant's code, what LoadedRoutine checks after a
// call checked as the next call begins, and for the last call by Finish, so
// a misbehaving routine fails each way it fails there, before anything reads
// its result; the process counts as in the contestant's call from the start
// of the series to its end. Any other routine is handed out as it is.
class TimedCalls {
 public:
  TimedCalls(TMorvaneFunction routine, ByteString& result);
  ~TimedCalls();  // ends a series that an exception left unfinished
  TimedCalls(const TimedCalls&) = delete;
  TimedCalls& operator=(const TimedCalls&) = delete;

  // Calls loop(call) once; loop makes every call of the series as
  // call(S, OldPattern, NewPattern, Flags, result) with the result variable
  // given above. loop is compiled for both kinds of call.
  template <typename Loop>
  void Run(Loop&& loop) const {
    if (result_)
      loop(series_call::Call{});
    else
      loop(routine_);
  }
  // Ends the series, raising as LoadedRoutine does for the last call.
  void Finish();

 private:
  TMorvaneFunction routine_;
  ByteString* result_ = nullptr;  // while a series of the loaded routine runs
};

}  // namespace morvane
