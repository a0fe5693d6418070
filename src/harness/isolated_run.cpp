#include "harness/isolated_run.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "harness/loaded_call.h"
#include "harness/validation.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/random.h"

namespace morvane {

namespace {

// The exit status of a child that gave up on the loaded call; the reason is
// in the shared state.
constexpr int kAbandonedStatus = 3;
// The exit status of a child whose harness code raised; the message is what
// it sent.
constexpr int kHarnessErrorStatus = 4;

LoadedCallState* child_state = nullptr;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction guard_actions[4];

// In the child, a processor fault while loaded code runs ends the child with
// its reason; throwing would need unwind information the C code may lack.
// Any other fault goes on to the fault guard, as in the parent.
void OnFaultInChild(int signal_number, siginfo_t* info, void* context) {
  if (child_state && child_state->InCall && info && info->si_code > 0) {
    std::snprintf(child_state->Reason, sizeof(child_state->Reason), "%s during its call",
                  FaultMessage(signal_number, info).c_str());
    _exit(kAbandonedStatus);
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

void WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(kHarnessErrorStatus);
    written += static_cast<size_t>(n);
  }
}

[[noreturn]] void ChildMain(const std::function<ChildMessage()>& work, LoadedCallState* state, int fd) {
  child_state = state;
  BindLoadedRoutine(nullptr, state);
  InstallChildFaultHandler();
  try {
    const ChildMessage message = work();
    WriteAll(fd, message.Bytes());
    _exit(0);
  } catch (const std::exception& error) {
    WriteAll(fd, error.what());
  } catch (...) {
    WriteAll(fd, "unknown exception");
  }
  _exit(kHarnessErrorStatus);
}

// The shared state lives in a page of its own, mapped into both processes.
class SharedCallState {
 public:
  SharedCallState() {
    void* page = mmap(nullptr, sizeof(LoadedCallState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw EOSError(errno, "mmap");
    state_ = static_cast<LoadedCallState*>(page);
    std::memset(state_, 0, sizeof(LoadedCallState));
  }
  ~SharedCallState() { munmap(state_, sizeof(LoadedCallState)); }
  SharedCallState(const SharedCallState&) = delete;
  SharedCallState& operator=(const SharedCallState&) = delete;
  LoadedCallState* operator->() const noexcept { return state_; }
  LoadedCallState* Get() const noexcept { return state_; }

 private:
  LoadedCallState* state_;
};

// Reads the child's message until it closes the pipe; false when the
// deadline came first.
bool ReadUntilClosed(int fd, double time_limit_seconds, std::string& message) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time_limit_seconds));
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) throw EOSError(errno, "poll");
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    message.append(buffer, static_cast<size_t>(n));
  }
}

std::string SignalText(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  return std::string("signal ") + (name ? std::string("SIG") + name : std::to_string(signal_number)) + " (" +
         strsignal(signal_number) + ")";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", seconds);
  return text;
}

}  // namespace

void ChildMessage::PutNumber(int64_t value) { bytes_.append(reinterpret_cast<const char*>(&value), sizeof(value)); }

void ChildMessage::PutText(const std::string& text) {
  PutNumber(static_cast<int64_t>(text.size()));
  bytes_ += text;
}

int64_t ChildMessageReader::Number() {
  int64_t value = 0;
  if (bytes_.size() - at_ < sizeof(value)) throw Exception("The message of a loaded contestant's process is cut short");
  std::memcpy(&value, bytes_.data() + at_, sizeof(value));
  at_ += sizeof(value);
  return value;
}

std::string ChildMessageReader::Text() {
  const int64_t length = Number();
  if (length < 0 || static_cast<uint64_t>(length) > bytes_.size() - at_)
    throw Exception("The message of a loaded contestant's process is cut short");
  std::string text = bytes_.substr(at_, static_cast<size_t>(length));
  at_ += static_cast<size_t>(length);
  return text;
}

ChildResult RunInOwnProcess(const std::function<ChildMessage()>& work, double time_limit_seconds) {
  SharedCallState state;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw EOSError(errno, "pipe2");
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(fds[0]);
    close(fds[1]);
    throw EOSError(error, "fork");
  }
  if (pid == 0) {
    close(fds[0]);
    ChildMain(work, state.Get(), fds[1]);
  }
  close(fds[1]);
  ChildResult result;
  bool finished = false;
  try {
    finished = ReadUntilClosed(fds[0], time_limit_seconds, result.Message);
  } catch (...) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    throw;
  }
  close(fds[0]);
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (state->AlignmentDigit) result.AlignmentDigit = state->AlignmentDigit;
  if (!finished) {
    result.Failure = {true, "did not finish within " + Seconds(time_limit_seconds) +
                                " s (the time limit, see --time-limit)"};
    return result;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.Delivered = true;
    return result;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kAbandonedStatus) {
    result.Failure = {true, state->Reason};
    return result;
  }
  const std::string ending = WIFSIGNALED(status) ? "was ended by " + SignalText(WTERMSIG(status))
                                                 : "ended with exit status " + std::to_string(WEXITSTATUS(status));
  if (state->InCall) {
    result.Failure = {true, ending + " during its call"};
    return result;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHarnessErrorStatus) throw Exception(result.Message);
  throw Exception("The process that ran a loaded contestant " + ending + " outside the contestant's call");
}

void BindLoadedContestant(const TContestant& contestant) {
  void* library = dlopen(contestant.Origin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) AbandonLoadedCall("could not load " + contestant.Origin + " again: " + dlerror());
  const auto entry = reinterpret_cast<morvane_entry>(dlsym(library, MORVANE_ENTRY_NAME));
  const morvane_contestant_list* list = entry ? CallLibraryEntry(entry) : nullptr;
  for (uint32_t i = 0; list && list->contestants && i < list->count; ++i) {
    const morvane_contestant& loaded = list->contestants[i];
    if (loaded.name && contestant.Name == loaded.name && loaded.routine) {
      BindLoadedRoutine(loaded.routine, child_state);
      return;
    }
  }
  AbandonLoadedCall(contestant.Origin + " no longer offers " + contestant.Name);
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

// The failing case of a validation: a presence mark, then each string with a
// presence mark of its own (null strings are absent).
void PutFailingCase(ChildMessage& message, const std::optional<FailingCase>& failing) {
  message.PutNumber(failing.has_value());
  if (!failing) return;
  for (const CaseString* text : {&failing->Source, &failing->Pattern, &failing->Replacement, &failing->Expected,
                                 &failing->Actual}) {
    message.PutNumber(text->has_value());
    if (*text) message.PutText(**text);
  }
  message.PutNumber(failing->Flags);
  message.PutText(failing->ChangedInput);
  message.PutText(failing->Fault);
}

std::optional<FailingCase> ReadFailingCase(ChildMessageReader& reader) {
  if (!reader.Number()) return std::nullopt;
  FailingCase failing;
  for (CaseString* text : {&failing.Source, &failing.Pattern, &failing.Replacement, &failing.Expected,
                           &failing.Actual})
    if (reader.Number()) *text = reader.Text();
  failing.Flags = static_cast<uint8_t>(reader.Number());
  failing.ChangedInput = reader.Text();
  failing.Fault = reader.Text();
  return failing;
}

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

}  // namespace

ValidationRecord IsolatedRunner::Validate(const TContestant& contestant, int index, const TestSets& tests,
                                          const bool& error_trap_on, IWorkbenchView& view) const {
  const ChildResult child = RunInOwnProcess(
      [&] {
        BindLoadedContestant(contestant);
        CapturingView boxes;
        Validator validator(tests, boxes, error_trap_on);
        ValidationRecord record = validator.Run(index, contestant.Name);
        EMMS();
        ChildMessage message;
        message.PutNumber(record.Passed);
        message.PutNumber(record.FailedCheck);
        message.PutText(record.Error);
        PutFailingCase(message, record.Case);
        message.PutNumber(RandSeed);
        message.PutNumber(static_cast<int64_t>(boxes.boxes.size()));
        for (const std::string& text : boxes.boxes) message.PutText(text);
        return message;
      },
      TimeLimitSeconds);
  ValidationRecord record =
      FailedRecord<ValidationRecord>(index, contestant.Name, child.AlignmentDigit, child.Failure.Reason);
  if (!child.Delivered) return record;
  ChildMessageReader reader(child.Message);
  record.Passed = reader.Number() != 0;
  record.FailedCheck = static_cast<uint32_t>(reader.Number());
  record.Error = reader.Text();
  record.Case = ReadFailingCase(reader);
  RandSeed = static_cast<uint32_t>(reader.Number());
  const int64_t boxes = reader.Number();
  for (int64_t i = 0; i + 1 < boxes; i += 2) {
    const std::string heading = reader.Text();
    view.ShowMessageBox(heading, reader.Text());
  }
  return record;
}

BenchmarkRecord IsolatedRunner::Benchmark(const TContestant& contestant, int index, Benchmarker& benchmarker,
                                          std::string& destination) const {
  const ChildResult child = RunInOwnProcess(
      [&] {
        BindLoadedContestant(contestant);
        // The child's memory is its own copy: the benchmarker may time here.
        const BenchmarkRecord record = benchmarker.Run(index, contestant.Name);
        EMMS();
        ChildMessage message;
        message.PutNumber(record.Failed);
        message.PutText(record.Error);
        message.PutNumber(record.WrongRow);
        message.PutNumber(record.WrongFlags);
        for (const SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
          message.PutNumber(sub->Score);
          message.PutNumber(static_cast<int64_t>(sub->Ticks.size()));
          for (const int64_t ticks : sub->Ticks) message.PutNumber(ticks);
          message.PutNumber(static_cast<int64_t>(sub->ReRuns.size()));
          for (const ReRunRecord& rerun : sub->ReRuns) {
            message.PutNumber(rerun.Ticks);
            message.PutNumber(rerun.Conditions.StartProcessor);
            message.PutNumber(rerun.Conditions.EndProcessor);
            message.PutNumber(rerun.Conditions.InvoluntarySwitches);
            message.PutNumber(rerun.Conditions.WaitingNanoseconds);
            message.PutNumber(rerun.ProbeBeforeNanoseconds);
            message.PutNumber(rerun.ProbeAfterNanoseconds);
            message.PutNumber(rerun.Kept);
            message.PutNumber(static_cast<int64_t>(rerun.Discard));
          }
          message.PutNumber(sub->Redone);
          message.PutNumber(sub->BudgetExhausted);
        }
        message.PutText(destination);
        message.PutNumber(benchmarker.Calibration.Best());
        return message;
      },
      TimeLimitSeconds);
  BenchmarkRecord record = FailedRecord<BenchmarkRecord>(index, contestant.Name, child.AlignmentDigit, child.Failure.Reason);
  record.Failed = true;
  if (!child.Delivered) return record;
  ChildMessageReader reader(child.Message);
  record.Failed = reader.Number() != 0;
  record.Error = reader.Text();
  record.WrongRow = static_cast<int>(reader.Number());
  record.WrongFlags = static_cast<int>(reader.Number());
  for (SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
    sub->Score = static_cast<int32_t>(reader.Number());
    sub->Ticks.resize(static_cast<size_t>(reader.Number()));
    for (int64_t& ticks : sub->Ticks) ticks = reader.Number();
    sub->ReRuns.resize(static_cast<size_t>(reader.Number()));
    for (ReRunRecord& rerun : sub->ReRuns) {
      rerun.Ticks = reader.Number();
      rerun.Conditions.StartProcessor = static_cast<int>(reader.Number());
      rerun.Conditions.EndProcessor = static_cast<int>(reader.Number());
      rerun.Conditions.InvoluntarySwitches = reader.Number();
      rerun.Conditions.WaitingNanoseconds = reader.Number();
      rerun.ProbeBeforeNanoseconds = reader.Number();
      rerun.ProbeAfterNanoseconds = reader.Number();
      rerun.Kept = reader.Number() != 0;
      const int64_t discard = reader.Number();
      if (discard < 0 || discard > static_cast<int64_t>(TDiscard::Migrated))
        throw Exception("The message of a loaded contestant's process is damaged");
      rerun.Discard = static_cast<TDiscard>(discard);
    }
    sub->Redone = static_cast<int>(reader.Number());
    sub->BudgetExhausted = reader.Number() != 0;
  }
  destination = reader.Text();
  // The child's probes belong to this process's calibration too.
  benchmarker.Calibration.Note(reader.Number());
  if (!record.Failed) benchmarker.Judge(record);
  if (!record.Sub2.Ticks.empty()) benchmarker.NoOfTicksArray = record.Sub2.Ticks;
  return record;
}

}  // namespace morvane
