#include "harness/loaded/isolated_run.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "harness/core/loaded_call.h"
#include "harness/validate/validation.h"
#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/random.h"

namespace morvane {

namespace {

// AbandonLoadedCall's exit status: the reason is in the call state.
constexpr int kAbandonedStatus = 3;
// The child's harness ended the child: the cause is in the shared state.
constexpr int kEndedStatus = kChildGaveUpStatus;

// Where the child is; a fault, an exit or an abort is blamed by it.
enum TChildPhase : int {
  kStarting,  // the harness, before any library code
  kLoading,   // the library's constructors and entry function
  kWorking,   // the work: the harness around the routine's calls
  kSending,   // the work is done; the checks after it and the record
};

// Shared with the worker, which writes it; the parent reads it after the
// worker ended.
struct SharedChildState {
  LoadedCallState Call;
  volatile int Phase;
  volatile uint32_t Check;
  volatile int ExitCalled;  // exit() ran, with this status
  volatile int ExitStatus;
  volatile int HarnessAtFault;
  char Cause[512];
};

// ---- In the child ----------------------------------------------------------

SharedChildState* child_state = nullptr;
WorkerChannels channels;
uint32_t mxcsr_at_start = 0;
uint16_t x87_control_at_start = 0;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction guard_actions[4];

// The bits of MXCSR and of the x87 control word that say how the harness's
// floating point behaves (masks, rounding, flush to zero); the others are
// flags of what happened.
constexpr uint32_t kMxcsrControl = 0xFFC0;
constexpr uint32_t kMxcsrMasks = 0x1F80;
constexpr uint16_t kX87Control = 0x1F3F;
constexpr uint16_t kX87Masks = 0x003F;

uint16_t X87ControlWord() {
  uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

bool DirectionFlagSet() {
  uint64_t flags = 0;
  asm volatile("pushfq; popq %0" : "=r"(flags));
  return (flags & (1u << 10)) != 0;
}

const char* PhaseText(int phase, bool in_call) {
  if (phase == kLoading) return "while its library was loading";
  if (in_call) return "during its call";
  if (phase == kStarting) return "before its library was loaded";
  return "after its call";
}

// Ends the child with a cause the parent reports. Safe in a signal handler.
[[noreturn]] void EndChild(const char* cause, bool harness_at_fault = false) {
  if (child_state) {
    std::strncpy(child_state->Cause, cause, sizeof(child_state->Cause) - 1);
    child_state->HarnessAtFault = harness_at_fault;
  }
  _exit(kEndedStatus);
}

// A trap of the harness's own floating point after loaded code changed what
// traps; empty when the control state is the one the child started with.
std::string FloatingPointCause(uint32_t mxcsr, uint16_t x87_control) {
  char text[160];
  if ((mxcsr & kMxcsrMasks) != kMxcsrMasks)
    std::snprintf(text, sizeof(text), "left SSE exceptions unmasked (MXCSR 0x%04X)", mxcsr);
  else if ((x87_control & kX87Masks) != kX87Masks)
    std::snprintf(text, sizeof(text), "left x87 exceptions unmasked (control word 0x%04X)", x87_control);
  else if ((mxcsr & kMxcsrControl) != (mxcsr_at_start & kMxcsrControl))
    std::snprintf(text, sizeof(text), "changed the SSE rounding or denormal mode (MXCSR 0x%04X, 0x%04X before)", mxcsr,
                  mxcsr_at_start);
  else if ((x87_control & kX87Control) != (x87_control_at_start & kX87Control))
    std::snprintf(text, sizeof(text), "changed the x87 precision or rounding (control word 0x%04X, 0x%04X before)",
                  x87_control, x87_control_at_start);
  else
    return "";
  return text;
}

// A processor fault: during the loaded call or while loading it is the
// library's; after loaded code ran, the harness's own code faulting is a sign
// of what that code left behind. Before any of it, the fault guard takes it
// as it does in the parent.
void OnFaultInChild(int signal_number, siginfo_t* info, void* context) {
  static volatile sig_atomic_t handling = 0;
  if (child_state && info && info->si_code > 0 && (child_state->Call.InCall || child_state->Phase != kStarting)) {
    // Telling the cause in full needs the heap, which may be what is
    // damaged: a short one goes down first, and stands if that faults too.
    if (handling) _exit(kEndedStatus);
    handling = 1;
    const char* name = sigabbrev_np(signal_number);
    std::snprintf(child_state->Cause, sizeof(child_state->Cause), "SIG%s at address %p %s", name ? name : "?",
                  info->si_addr, PhaseText(child_state->Phase, child_state->Call.InCall));
    std::string cause;
    if (signal_number == SIGFPE && !child_state->Call.InCall && context) {
      const auto* fpu = static_cast<const ucontext_t*>(context)->uc_mcontext.fpregs;
      if (fpu) cause = FloatingPointCause(fpu->mxcsr, fpu->cwd);
      if (!cause.empty()) cause += ": the harness's floating point trapped after its call";
    }
    if (cause.empty()) cause = FaultMessage(signal_number, info) + " " + PhaseText(child_state->Phase, child_state->Call.InCall);
    EndChild(cause.c_str());
  }
  for (size_t i = 0; i < 4; ++i)
    if (kFaultSignals[i] == signal_number) {
      const struct sigaction& guard = guard_actions[i];
      if ((guard.sa_flags & SA_SIGINFO) && guard.sa_sigaction) {
        guard.sa_sigaction(signal_number, info, context);
        return;
      }
    }
  signal(signal_number, SIG_DFL);
}

void InstallChildFaultHandler() {
  InstallFaultGuard();
  struct sigaction action {};
  action.sa_sigaction = OnFaultInChild;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < 4; ++i) sigaction(kFaultSignals[i], &action, &guard_actions[i]);
}

// exit() in the worker ends it here, with what it printed: the rest of what
// exit does (destructors, a sanitizer's leak check) has nothing to give a
// process that is a copy of another, and may take longer than its time.
void OnExitInChild(int status, void*) {
  if (!child_state) return;
  child_state->ExitCalled = 1;
  child_state->ExitStatus = status;
  std::fflush(nullptr);
  _exit(status);
}

void WriteRecord(const std::string& message) {
  if (WriteRecordFrame(channels, message)) return;
  char cause[160];
  std::snprintf(cause, sizeof(cause), "closed or replaced the descriptor of its record (%s)",
                errno ? std::strerror(errno) : "nothing written");
  EndChild(cause);
}

// What the work left that the harness relies on, checked once it is done.
void CheckWhatTheWorkLeft() {
  std::fflush(nullptr);
  const std::string floating_point = FloatingPointCause(_mm_getcsr(), X87ControlWord());
  if (!floating_point.empty()) EndChild(floating_point.c_str());
  if (DirectionFlagSet()) EndChild("left the direction flag set");
}

// The worker, once the runner has left it its standard descriptors and its
// private ones: loads the library (in the work) and does the work.
[[noreturn]] void WorkerMain(const std::function<ChildMessage()>& work, SharedChildState* state,
                             const WorkerChannels& private_channels) {
  child_state = state;
  channels = private_channels;
  on_exit(OnExitInChild, nullptr);
  mxcsr_at_start = _mm_getcsr();
  x87_control_at_start = X87ControlWord();

  BindLoadedRoutine(nullptr, &state->Call);
  InstallChildFaultHandler();
  try {
    const ChildMessage message = work();
    state->Phase = kSending;
    CheckWhatTheWorkLeft();
    WriteRecord(message.Bytes());
    _exit(0);
  } catch (...) {
    const std::string cause = "raised in the harness of its process " +
                              std::string(PhaseText(state->Phase, state->Call.InCall)) + ": " +
                              CurrentExceptionMessage();
    EndChild(cause.c_str(), state->Phase == kStarting);
  }
}

// ---- In the parent ---------------------------------------------------------

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", seconds);
  return text;
}

// The last line the child wrote, for a cause that the C library explained
// before it aborted ("malloc(): invalid size (unsorted)").
std::string LastLine(const ChildResult& result) {
  const std::string& text = result.DuringWork.Bytes ? result.DuringWork.Text : result.WhileLoading.Text;
  const size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const size_t start = text.find_last_of("\r\n", end);
  const size_t first = start == std::string::npos ? 0 : start + 1;
  return EscapeControlBytes(text.substr(first, std::min<size_t>(end + 1 - first, 200)));
}

template <size_t Size>
std::string TextOf(const char (&text)[Size]) {
  return std::string(text, strnlen(text, Size));
}

// The cause the child's harness wrote down before it ended the process.
std::optional<ChildFailure> RecordedCause(int status, const SharedChildState& state) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == kAbandonedStatus && state.Call.Reason[0])
    return ChildFailure{true, TextOf(state.Call.Reason)};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kEndedStatus && state.Cause[0])
    return ChildFailure{!state.HarnessAtFault, TextOf(state.Cause)};
  return std::nullopt;
}

// The watcher ended before it could say how the worker ended.
ChildFailure WatcherEnding(const WatchedChildEnd& end, const SharedChildState& state) {
  if (end.WorkerNotStarted) return {false, "could not start its process (fork failed)"};
  const int status = end.WatcherStatus;
  // Only the loaded code is there to end it, once it runs.
  return {state.Phase != kStarting, "the process that watched its process " +
                                        (WIFSIGNALED(status) ? "was ended by " + SignalText(WTERMSIG(status))
                                                             : "ended with exit status " +
                                                                   std::to_string(WEXITSTATUS(status)))};
}

// Why a worker that did not deliver its record ended.
ChildFailure EndingOf(int status, const SharedChildState& state, const RecordReceiver& record,
                      const ChildResult& result) {
  if (const auto cause = RecordedCause(status, state)) return *cause;
  if (const std::string incomplete = record.Incomplete(); !incomplete.empty()) return {true, incomplete};
  const std::string when = PhaseText(state.Phase, state.Call.InCall);
  const bool blame = state.Phase != kStarting || state.Call.InCall;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) {
    // The C library says why it aborts on a heap it finds damaged.
    const std::string said = LastLine(result);
    const bool heap = said.find("alloc") != std::string::npos || said.find("free") != std::string::npos ||
                      said.find("corrupted") != std::string::npos || said.find("chunk") != std::string::npos;
    return {blame, std::string(heap ? "damaged the heap: " : "") + "the process aborted " + when +
                       (said.empty() ? "" : " (\"" + said + "\")")};
  }
  if (state.ExitCalled) return {blame, "called exit(" + std::to_string(state.ExitStatus) + ") " + when};
  // The harness sent its record and ended well, but not to the parent.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && state.Phase == kSending)
    return {true, "replaced the descriptor of its record, so that its record went elsewhere"};
  if (WIFEXITED(status))
    return {blame, "ended its process with _exit(" + std::to_string(WEXITSTATUS(status)) + ") " + when};
  return {blame, "was ended by " + SignalText(WTERMSIG(status)) + " " + when};
}

}  // namespace

ChildResult RunInOwnProcess(const std::function<ChildMessage()>& work, double time_limit_seconds) {
  SharedObjects<SharedChildState> shared(1);
  SharedChildState* const state = &shared[0];
  RecordReceiver record(DrawRecordNonce());
  const WatchedChildEnd end = RunWatchedChild(
      [&](const WorkerChannels& private_channels) { WorkerMain(work, state, private_channels); }, record,
      time_limit_seconds);
  // What is made of the child's end allocates: no other thread's fork comes
  // in between.
  const ForkPause pause;
  const bool in_time = end.InTime;
  ChildResult result;
  result.WhileLoading = end.SetUp;
  result.DuringWork = end.Work;

  result.Check = state->Check;
  result.InCall = state->Call.InCall != 0;
  if (state->Call.AlignmentDigit) result.AlignmentDigit = state->Call.AlignmentDigit;
  const int status = end.WorkerStatus;
  if (!in_time) {
    const bool telling = state->Call.InCall || state->Phase == kLoading;
    result.Failure = {true, "did not finish within the time limit of " + Seconds(time_limit_seconds) +
                                " s (--time-limit)" +
                                (telling ? std::string("; it was stopped ") + PhaseText(state->Phase, state->Call.InCall)
                                         : "")};
  } else if (record.Refused()) {
    result.Failure = {true, record.Fault()};
  } else if (!end.WorkerEnded) {
    result.Failure = WatcherEnding(end, *state);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && record.Complete() && !state->ExitCalled) {
    result.Delivered = true;
    result.Message = record.Message();
  } else {
    result.Failure = EndingOf(status, *state, record, result);
  }
  if (result.Delivered && end.LeftRunning > 0) {
    result.Delivered = false;
    result.Failure = {true, "left " + std::to_string(end.LeftRunning) + " child process" +
                                (end.LeftRunning == 1 ? "" : "es") + " running"};
  }
  if (result.Delivered && result.DuringWork.Bytes > 0) {
    result.Delivered = false;
    result.Failure = {true, "wrote " + std::to_string(result.DuringWork.Bytes) +
                                " bytes to standard output or standard error"};
  }
  return result;
}

void BeginLoadingInChild() {
  if (child_state) child_state->Phase = kLoading;
}

void EndLoadingInChild() {
  if (!child_state) return;
  if (DirectionFlagSet()) EndChild("left the direction flag set while its library was loading");
  // What the library printed while loading stays apart from what its calls print.
  std::fflush(nullptr);
  if (channels.WorkOutput >= 0) {
    dup2(channels.WorkOutput, 1);
    dup2(channels.WorkOutput, 2);
    close(channels.WorkOutput);
    channels.WorkOutput = -1;
  }
  child_state->Phase = kWorking;
}

volatile uint32_t* CheckInProgressInChild() { return child_state ? &child_state->Check : nullptr; }

void BindLoadedContestant(const TContestant& contestant) {
  BeginLoadingInChild();
  void* library = dlopen(contestant.Origin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) AbandonLoadedCall("could not load " + contestant.Origin + " again: " + dlerror());
  const auto entry = reinterpret_cast<morvane_entry>(dlsym(library, MORVANE_ENTRY_NAME));
  const morvane_contestant_list* list = entry ? CallLibraryEntry(entry) : nullptr;
  for (uint32_t i = 0; list && list->contestants && i < list->count; ++i) {
    const morvane_contestant& loaded = list->contestants[i];
    if (loaded.name && contestant.Name == loaded.name && loaded.routine) {
      BindLoadedRoutine(loaded.routine, &child_state->Call);
      EndLoadingInChild();
      return;
    }
  }
  AbandonLoadedCall(contestant.Origin + " no longer offers " + contestant.Name);
}

std::string OutputNotice(const std::string& who, const std::string& when, const CapturedOutput& output) {
  if (output.Bytes == 0) return "";
  std::string notice = who + " wrote " + std::to_string(output.Bytes) + " bytes to standard output or standard error " +
                       when + (output.Bytes > output.Text.size() ? ", the first " + std::to_string(output.Text.size()) + ":" : ":");
  std::string text = EscapeControlBytes(output.Text, true);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return notice + "\n" + text;
}

namespace {

// The record's digit is the loaded routine's, not that of the host's
// forwarding routine that MorvaneFunction holds.
template <typename Record>
Record FailedRecord(int index, const std::string& name, char digit, const std::string& reason) {
  Record record;
  record.ContestantIndex = index;
  record.Name = name;
  record.AlignmentDigit = digit;
  record.Error = reason;
  return record;
}

// The inputs of the validation call in progress, which the child writes
// before each call into memory it shares with the parent (SharedObjects): a
// call that hangs or ends its process is then shown with its case, as a call
// that returned.
struct SharedCallInputs {
  // Leaves the bytes as the fresh mapping has them, so that their pages are
  // only touched as far as a call's inputs reach.
  SharedCallInputs() noexcept {}

  // In the child. Inputs too long to fit leave the case unknown.
  void Note(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
            TReplaceFlags CallFlags) noexcept {
    __atomic_store_n(&Complete, 0, __ATOMIC_RELEASE);
    const ByteString* const inputs[] = {&S, &OldPattern, &NewPattern};
    int64_t total = 0;
    for (int i = 0; i < 3; ++i) {
      Lengths[i] = inputs[i]->Data() ? std::max<int64_t>(inputs[i]->Length(), 0) : -1;
      total += std::max<int64_t>(Lengths[i], 0);
    }
    if (total > static_cast<int64_t>(sizeof(Bytes))) return;
    char* bytes = Bytes;
    for (int i = 0; i < 3; ++i)
      if (Lengths[i] > 0) {
        std::memcpy(bytes, inputs[i]->Data(), static_cast<size_t>(Lengths[i]));
        bytes += Lengths[i];
      }
    Flags = CallFlags;
    __atomic_store_n(&Complete, 1, __ATOMIC_RELEASE);
  }

  // In the parent, once the child has ended: the inputs of the last call
  // noted, when there was one and they fitted.
  std::optional<FailingCase> Read() const {
    if (!Complete) return std::nullopt;
    FailingCase failing;
    failing.Flags = Flags;
    const char* bytes = Bytes;
    CaseString* const texts[] = {&failing.Source, &failing.Pattern, &failing.Replacement};
    for (int i = 0; i < 3; ++i) {
      if (Lengths[i] < 0) continue;
      *texts[i] = std::string(bytes, static_cast<size_t>(Lengths[i]));
      bytes += Lengths[i];
    }
    return failing;
  }

  int Complete = 0;
  uint8_t Flags = 0;
  int64_t Lengths[3] = {-1, -1, -1};  // -1 for the null reference
  // Room for the longest inputs of the checks (a 65536-byte source that is
  // also the replacement).
  char Bytes[(size_t{1} << 20) - 64];
};

// Capture the error trap's message boxes; the parent shows them.
class CapturingView : public IWorkbenchView {
 public:
  void Repaint() override {}
  void ShowMessageBox(const std::string& heading, const std::string& text) override {
    boxes.push_back(heading);
    boxes.push_back(text);
  }
  void ProcessMessages() override {}
  void PostToSelf(std::function<void()>) override {}
  void Show() override {}
  void SetEnabled(bool) override {}
  void EndProcess(int) override {}
  void ShowError(const std::string&) override {}
  void Notice(const std::string&) override {}
  void Beep() override {}
  void ShowProgress(const RunProgress&) override {}
  std::vector<std::string> boxes;
};

void ShowOutput(IWorkbenchView& view, const std::string& name, const char* run_kind, const ChildResult& child) {
  const std::string notice = OutputNotice(name, std::string("during its ") + run_kind, child.DuringWork);
  if (!notice.empty()) view.Notice(notice);
}

// Reads a delivered message; empty, or why it cannot be read (a record that
// passed the frame's checks but not this is the child's failure too).
template <typename Read>
std::string ReadMessage(const std::string& message, Read&& read) {
  try {
    ChildMessageReader reader(message);
    read(reader);
    return "";
  } catch (const Exception& error) {
    return std::string("sent a record this program cannot read (") + error.what() + ")";
  }
}

}  // namespace

ValidationRecord IsolatedRunner::Validate(const TContestant& contestant, int index, const TestSets& tests,
                                          const bool& error_trap_on, IWorkbenchView& view) const {
  SharedObjects<SharedCallInputs> shared_inputs(1);
  SharedCallInputs& call_inputs = shared_inputs[0];
  const ChildResult child = RunInOwnProcess(
      [&] {
        BindLoadedContestant(contestant);
        CapturingView boxes;
        Validator validator(tests, boxes, error_trap_on);
        validator.CheckInProgress = CheckInProgressInChild();
        validator.CallStarting = [&call_inputs](const ByteString& S, const ByteString& OldPattern,
                                                const ByteString& NewPattern, TReplaceFlags Flags) {
          call_inputs.Note(S, OldPattern, NewPattern, Flags);
        };
        ValidationRecord record = validator.Run(index, contestant.Name, contestant.Routine);
        EMMS();
        ChildMessage message;
        PutValidationOutcome(message, record);
        message.PutNumber(RandSeed);
        message.PutNumber(static_cast<int64_t>(boxes.boxes.size()));
        for (const std::string& text : boxes.boxes) message.PutText(text);
        return message;
      },
      TimeLimitSeconds);
  ShowOutput(view, contestant.Name, "validation", child);
  ValidationRecord record =
      FailedRecord<ValidationRecord>(index, contestant.Name, child.AlignmentDigit, child.Failure.Reason);
  record.FailedCheck = child.Check;
  if (!child.Delivered) {
    // A hang or a fault that ended the process during a call: that call is the case.
    if (child.InCall) record.Case = call_inputs.Read();
    if (record.Case) record.Case->Fault = child.Failure.Reason;
    return record;
  }
  ValidationRecord delivered = record;
  uint32_t seed = 0;
  std::vector<std::string> boxes;
  record.Error = ReadMessage(child.Message, [&](ChildMessageReader& reader) {
    ReadValidationOutcome(reader, delivered);
    seed = static_cast<uint32_t>(reader.Number());
    boxes.resize(reader.Count());
    for (std::string& text : boxes) text = reader.Text();
  });
  if (!record.Error.empty()) return record;
  RandSeed = seed;
  for (size_t i = 0; i + 1 < boxes.size(); i += 2) view.ShowMessageBox(boxes[i], boxes[i + 1]);
  return delivered;
}

BenchmarkRecord IsolatedRunner::Benchmark(const TContestant& contestant, int index, Benchmarker& benchmarker,
                                          std::string& destination, IWorkbenchView& view) const {
  const ChildResult child = RunInOwnProcess(
      [&] {
        BindLoadedContestant(contestant);
        // The child's memory is its own copy: the benchmarker may time here.
        const BenchmarkRecord record = benchmarker.Run(index, contestant.Name, contestant.Routine);
        EMMS();
        ChildMessage message;
        PutBenchmarkMeasurement(message, record);
        message.PutText(destination);
        message.PutNumber(benchmarker.Calibration.Best());
        return message;
      },
      TimeLimitSeconds);
  ShowOutput(view, contestant.Name, "benchmark", child);
  BenchmarkRecord record = FailedRecord<BenchmarkRecord>(index, contestant.Name, child.AlignmentDigit, child.Failure.Reason);
  record.Failed = true;
  if (!child.Delivered) return record;
  BenchmarkRecord delivered = record;
  std::string last_result;
  int64_t child_best_probe = -1;
  record.Error = ReadMessage(child.Message, [&](ChildMessageReader& reader) {
    ReadBenchmarkMeasurement(reader, delivered);
    last_result = reader.Text();
    child_best_probe = reader.Number();
  });
  if (!record.Error.empty()) return record;
  destination = last_result;
  // The child's probes belong to this process's calibration too.
  benchmarker.Calibration.Note(child_best_probe);
  if (!delivered.Failed) benchmarker.Judge(delivered);
  return delivered;
}

}  // namespace morvane
