#include "harness/isolated_run.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "harness/loaded_call.h"
#include "harness/validation.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/file_replacement.h"
#include "platform/random.h"

namespace morvane {

namespace {

// AbandonLoadedCall's exit status: the reason is in the call state.
constexpr int kAbandonedStatus = 3;
// The child's harness ended the child: the cause is in the shared state.
constexpr int kEndedStatus = 4;

// Where the child is; a fault, an exit or an abort is blamed by it.
enum TChildPhase : int {
  kStarting,  // the harness, before any library code
  kLoading,   // the library's constructors and entry function
  kWorking,   // the work: the harness around the routine's calls
  kSending,   // the work is done; the checks after it and the record
};

// A page mapped into both processes; the parent reads it after the child ended.
struct SharedChildState {
  LoadedCallState Call;
  // Set by the watcher once the worker has ended.
  volatile int WorkerEnded;
  volatile int WorkerStatus;  // as waitpid gives it
  volatile int LeftRunning;   // processes the worker left, killed since
  volatile pid_t WorkerProcess;
  // Set by the worker.
  volatile int Phase;
  volatile uint32_t Check;
  volatile int ExitCalled;  // exit() ran, with this status
  volatile int ExitStatus;
  volatile int HarnessAtFault;
  char Cause[512];
};

// The record frame: a header, the message, a checksum. The nonce is drawn
// anew for every child, so stale or copied bytes do not pass.
struct FrameHeader {
  uint64_t Magic;
  uint64_t Nonce;
  uint64_t Length;
};
constexpr uint64_t kFrameMagic = 0x3143455256524F4DULL;  // "MORVREC1"
constexpr uint64_t kMaxRecordBytes = uint64_t{64} << 20;
constexpr size_t kShownOutputBytes = 1024;
// How long the watcher may take to end a worker the parent gave up on.
constexpr double kStopSeconds = 10;
// The descriptors the child's harness keeps apart from the ones the loaded
// code is given (0, 1 and 2).
constexpr int kFirstPrivateDescriptor = 100;

uint64_t Checksum(uint64_t nonce, const char* data, size_t size) {
  uint64_t hash = 0xCBF29CE484222325ULL ^ nonce;  // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ULL;
  return hash;
}

// ---- In the child ----------------------------------------------------------

SharedChildState* child_state = nullptr;
int record_descriptor = -1;
int work_output_descriptor = -1;
uint64_t record_nonce = 0;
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

void CloseBetween(unsigned first, unsigned last) {
  if (first > last || close_range(first, last, 0) == 0) return;
  const auto open_max = static_cast<unsigned>(sysconf(_SC_OPEN_MAX));
  for (unsigned fd = first; fd <= std::min(last, open_max); ++fd) close(static_cast<int>(fd));
}

// Closes every descriptor from 3 on but the kept ones: the loaded code must
// not reach the parent's files, sockets or display.
void CloseInheritedDescriptors(std::vector<int> kept) {
  std::sort(kept.begin(), kept.end());
  unsigned first = 3;
  for (const int keep : kept) {
    if (keep < 3) continue;
    CloseBetween(first, static_cast<unsigned>(keep) - 1);
    first = static_cast<unsigned>(keep) + 1;
  }
  CloseBetween(first, ~0U);
}

int MoveToPrivateDescriptor(int fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstPrivateDescriptor);
  if (moved < 0) return fd;
  close(fd);
  return moved;
}

// In the watcher: kills every process below it, the worker's leftovers
// among them (as a subreaper it inherits each one whose parent is gone),
// until none is left; how many there were.
int KillDescendants() {
  pid_t killed[256];
  int count = 0;
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/task/%d/children", static_cast<int>(getpid()));
  for (;;) {
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
    }
    if (reaped < 0) return count;  // no child at all
    const int list = open(path, O_RDONLY | O_CLOEXEC);
    char text[4096];
    const ssize_t size = list >= 0 ? read(list, text, sizeof(text) - 1) : -1;
    if (list >= 0) close(list);
    // Without the list the running ones stay unnamed; the parent kills the
    // group, which holds all but those that left it.
    if (size <= 0) return count + 1;
    text[size] = '\0';
    for (char* at = text; *at;) {
      char* end = nullptr;
      const auto pid = static_cast<pid_t>(std::strtol(at, &end, 10));
      if (end == at) break;
      at = end;
      if (kill(pid, SIGKILL) != 0) continue;
      bool seen = false;
      for (int i = 0; i < count; ++i) seen = seen || killed[i] == pid;
      if (!seen && count < 256) killed[count++] = pid;
    }
    waitpid(-1, &status, 0);
  }
}

void WriteRecord(const std::string& message) {
  const FrameHeader header{kFrameMagic, record_nonce, message.size()};
  std::string frame(reinterpret_cast<const char*>(&header), sizeof(header));
  frame += message;
  const uint64_t checksum = Checksum(record_nonce, message.data(), message.size());
  frame.append(reinterpret_cast<const char*>(&checksum), sizeof(checksum));
  size_t written = 0;
  while (written < frame.size()) {
    const ssize_t n = write(record_descriptor, frame.data() + written, frame.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      char cause[160];
      std::snprintf(cause, sizeof(cause), "closed or replaced the descriptor of its record (%s)",
                    n < 0 ? std::strerror(errno) : "nothing written");
      EndChild(cause);
    }
    written += static_cast<size_t>(n);
  }
}

// What the work left that the harness relies on, checked once it is done.
void CheckWhatTheWorkLeft() {
  std::fflush(nullptr);
  const std::string floating_point = FloatingPointCause(_mm_getcsr(), X87ControlWord());
  if (!floating_point.empty()) EndChild(floating_point.c_str());
  if (DirectionFlagSet()) EndChild("left the direction flag set");
}

struct ChildDescriptors {
  int Record;         // write ends
  int LoadingOutput;
  int WorkOutput;
};

// The worker: loads the library and does the work. Its descriptors are the
// three standard ones, which lead to the captures (and /dev/null), and the
// two private ones of the record and of the work's output.
[[noreturn]] void WorkerMain(const std::function<ChildMessage()>& work, SharedChildState* state, pid_t watcher,
                             ChildDescriptors fds) {
  // A group apart from the watcher's: what the loaded code sends to its own
  // group does not reach the watcher.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != watcher) _exit(kEndedStatus);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  child_state = state;
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing >= 0) dup2(nothing, 0);
  dup2(fds.LoadingOutput, 1);
  dup2(fds.LoadingOutput, 2);
  record_descriptor = MoveToPrivateDescriptor(fds.Record);
  work_output_descriptor = MoveToPrivateDescriptor(fds.WorkOutput);
  CloseInheritedDescriptors({record_descriptor, work_output_descriptor});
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

void OnSignalInWatcher(int) {}

// The watcher: the parent's child, which runs no loaded code. It starts the
// worker in a process group of its own and, as their subreaper, outlives
// everything the worker starts: when the worker has ended, or the parent
// asks it to stop (SIGTERM) or is gone, however it ended (the same SIGTERM,
// by PR_SET_PDEATHSIG), it kills what is left, says how much that was and
// how the worker ended, and exits.
[[noreturn]] void WatcherMain(const std::function<ChildMessage()>& work, SharedChildState* state, pid_t parent,
                              ChildDescriptors fds) {
  setpgid(0, 0);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGCHLD);
  sigprocmask(SIG_SETMASK, &watched, nullptr);
  for (const int signal_number : {SIGINT, SIGHUP, SIGQUIT}) std::signal(signal_number, SIG_DFL);
  std::signal(SIGCHLD, OnSignalInWatcher);
  std::signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(kEndedStatus);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  CloseInheritedDescriptors({fds.Record, fds.LoadingOutput, fds.WorkOutput});

  const pid_t worker = fork();
  if (worker == 0) WorkerMain(work, state, getppid(), fds);
  if (worker < 0) EndChild("could not start its process (fork failed)", true);
  setpgid(worker, worker);  // as the worker does, whichever runs first
  state->WorkerProcess = worker;
  for (const int fd : {fds.Record, fds.LoadingOutput, fds.WorkOutput}) close(fd);
  int status = 0;
  for (;;) {
    siginfo_t info{};
    const int signal_number = sigwaitinfo(&watched, &info);
    if (signal_number == SIGTERM) {
      kill(-worker, SIGKILL);
      waitpid(worker, &status, 0);
      break;
    }
    if (signal_number == SIGCHLD && waitpid(worker, &status, WNOHANG) == worker) break;
  }
  state->WorkerStatus = status;
  state->WorkerEnded = 1;
  state->LeftRunning = KillDescendants();
  kill(-worker, SIGKILL);  // any of its group this watcher did not see
  _exit(0);
}

// ---- In the parent ---------------------------------------------------------

class SharedState {
 public:
  SharedState() {
    void* page = mmap(nullptr, sizeof(SharedChildState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw EOSError(errno, "mmap");
    state_ = static_cast<SharedChildState*>(page);
    std::memset(state_, 0, sizeof(SharedChildState));
  }
  ~SharedState() { munmap(state_, sizeof(SharedChildState)); }
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  SharedChildState* operator->() const noexcept { return state_; }
  SharedChildState* Get() const noexcept { return state_; }

 private:
  SharedChildState* state_;
};

// Both ends of a pipe, closed with the object.
class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw EOSError(errno, "pipe2");
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    CloseReadEnd();
    CloseWriteEnd();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ReadEnd() const noexcept { return fds_[0]; }
  int WriteEnd() const noexcept { return fds_[1]; }
  void CloseReadEnd() { CloseEnd(0); }
  void CloseWriteEnd() { CloseEnd(1); }

 private:
  void CloseEnd(int end) {
    if (fds_[end] >= 0) close(fds_[end]);
    fds_[end] = -1;
  }
  int fds_[2];
};

// Takes the record channel's bytes as they come and checks the frame.
class RecordReceiver {
 public:
  explicit RecordReceiver(uint64_t nonce) : nonce_(nonce) {}

  void Take(const char* data, size_t size) {
    if (!fault_.empty()) return;
    if (complete_) {
      fault_ = "wrote to the record channel after its record";
      return;
    }
    bytes_.append(data, size);
    if (!header_read_ && bytes_.size() >= sizeof(FrameHeader)) ReadHeader();
    if (header_read_ && fault_.empty() && bytes_.size() >= FrameSize()) FinishFrame();
  }
  // Nothing more is wanted: the frame is refused.
  bool Refused() const noexcept { return !fault_.empty(); }
  bool Complete() const noexcept { return complete_ && fault_.empty(); }
  const std::string& Fault() const noexcept { return fault_; }
  std::string Message() const { return bytes_.substr(sizeof(FrameHeader), header_.Length); }
  // Why an incomplete frame is none; empty when nothing came at all.
  std::string Incomplete() const {
    if (bytes_.empty()) return "";
    if (!header_read_ && std::memcmp(bytes_.data(), &kFrameMagic, std::min(bytes_.size(), sizeof(kFrameMagic))) != 0)
      return NotARecord();
    return "sent a record cut short (" + std::to_string(bytes_.size()) + " bytes)";
  }

 private:
  size_t FrameSize() const { return sizeof(FrameHeader) + header_.Length + sizeof(uint64_t); }
  std::string NotARecord() const {
    return "wrote to the record channel (" + std::to_string(bytes_.size()) + " bytes that are no record)";
  }
  void ReadHeader() {
    std::memcpy(&header_, bytes_.data(), sizeof(header_));
    header_read_ = true;
    if (header_.Magic != kFrameMagic)
      fault_ = NotARecord();
    else if (header_.Nonce != nonce_)
      fault_ = "forged a record on the record channel";
    else if (header_.Length > kMaxRecordBytes)
      fault_ = "sent a record of " + std::to_string(header_.Length) + " bytes (at most " +
               std::to_string(kMaxRecordBytes) + ")";
  }
  void FinishFrame() {
    uint64_t checksum = 0;
    std::memcpy(&checksum, bytes_.data() + sizeof(FrameHeader) + header_.Length, sizeof(checksum));
    if (checksum != Checksum(nonce_, bytes_.data() + sizeof(FrameHeader), header_.Length))
      fault_ = "damaged its record (the checksum does not match)";
    else if (bytes_.size() > FrameSize())
      fault_ = "wrote to the record channel after its record";
    complete_ = true;
  }

  uint64_t nonce_;
  std::string bytes_;
  FrameHeader header_{};
  bool header_read_ = false;
  bool complete_ = false;
  std::string fault_;
};

void Capture(CapturedOutput& output, const char* data, size_t size) {
  output.Bytes += size;
  if (output.Text.size() < kShownOutputBytes)
    output.Text.append(data, std::min(size, kShownOutputBytes - output.Text.size()));
}

// Reads the record and the two captures (a descriptor of -1 is none) until
// the watcher has ended, the record was refused or the deadline came; false
// for the deadline. The watcher is left unreaped, so its process group stays
// its own. Whatever the worker started may hold the pipes open, so the
// watcher's end is seen by its pidfd, not by the pipes' ends.
bool Collect(pid_t watcher, double time_limit_seconds, int record_fd, int loading_fd, int work_fd,
             RecordReceiver& record, ChildResult& result) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time_limit_seconds));
  const OwnedDescriptor ended(static_cast<int>(syscall(SYS_pidfd_open, watcher, 0)));
  struct Source {
    int fd;
    CapturedOutput* output;  // null for the record
  } sources[] = {{record_fd, nullptr}, {loading_fd, &result.WhileLoading}, {work_fd, &result.DuringWork}};
  char buffer[65536];
  // Reads what a source holds now; false when it is closed for good.
  const auto drain = [&](Source& source) {
    for (;;) {
      const ssize_t n = read(source.fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN;
      if (n == 0) return false;
      if (source.output)
        Capture(*source.output, buffer, static_cast<size_t>(n));
      else
        record.Take(buffer, static_cast<size_t>(n));
      if (record.Refused()) return false;
    }
  };
  const auto drain_all = [&] {
    for (Source& source : sources)
      if (source.fd >= 0) drain(source);
    return true;
  };
  for (;;) {
    if (record.Refused() && record_fd >= 0) return true;
    siginfo_t exited{};
    if (!ended && waitid(P_PID, static_cast<id_t>(watcher), &exited, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        exited.si_pid == watcher)
      return drain_all();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting[4];
    nfds_t count = 0;
    for (const Source& source : sources)
      if (source.fd >= 0) waiting[count++] = {source.fd, POLLIN, 0};
    if (ended) waiting[count++] = {ended.Get(), POLLIN, 0};
    // Without a pidfd the child's end is looked for ten times a second.
    const int ready = poll(waiting, count, static_cast<int>(std::min<long long>(left, ended ? INT32_MAX : 100)));
    if (ready < 0 && errno != EINTR) throw EOSError(errno, "poll");
    for (nfds_t i = 0; i < count; ++i) {
      if (waiting[i].revents == 0) continue;
      if (ended && waiting[i].fd == ended.Get()) return drain_all();
      for (Source& source : sources)
        if (source.fd == waiting[i].fd && !drain(source)) source.fd = -1;
    }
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
ChildFailure WatcherEnding(int status, const SharedChildState& state) {
  if (const auto cause = RecordedCause(status, state)) return *cause;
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
    const bool heap = said.find("malloc") != std::string::npos || said.find("free") != std::string::npos ||
                      said.find("corrupted") != std::string::npos;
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

size_t ChildMessageReader::Count(size_t item_bytes) {
  const int64_t count = Number();
  if (count < 0 || static_cast<uint64_t>(count) > (bytes_.size() - at_) / std::max<size_t>(item_bytes, 1))
    throw Exception("The message of a loaded contestant's process announces " + std::to_string(count) +
                    " items it cannot hold");
  return static_cast<size_t>(count);
}

ChildResult RunInOwnProcess(const std::function<ChildMessage()>& work, double time_limit_seconds) {
  SharedState state;
  Pipe record_pipe, loading_pipe, work_pipe;
  const uint64_t nonce = (uint64_t{std::random_device()()} << 32) ^ std::random_device()();
  const pid_t parent = getpid();
  std::fflush(nullptr);  // nothing of the parent's buffers is written twice
  const pid_t watcher = fork();
  if (watcher < 0) throw EOSError(errno, "fork");
  if (watcher == 0) {
    record_nonce = nonce;
    WatcherMain(work, state.Get(), parent, {record_pipe.WriteEnd(), loading_pipe.WriteEnd(), work_pipe.WriteEnd()});
  }
  setpgid(watcher, watcher);  // as the watcher does, whichever runs first
  record_pipe.CloseWriteEnd();
  loading_pipe.CloseWriteEnd();
  work_pipe.CloseWriteEnd();

  ChildResult result;
  RecordReceiver record(nonce);
  bool in_time = false;
  try {
    in_time = Collect(watcher, time_limit_seconds, record_pipe.ReadEnd(), loading_pipe.ReadEnd(),
                      work_pipe.ReadEnd(), record, result);
    // The watcher ends the worker and whatever it started, and then itself.
    if (!in_time || record.Refused()) {
      kill(watcher, SIGTERM);
      Collect(watcher, kStopSeconds, -1, -1, -1, record, result);
    }
  } catch (...) {
    kill(-watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
    throw;
  }
  // What escaped the watcher in its group goes too, then it is reaped; so
  // does the worker's group when the watcher could not see to it.
  kill(-watcher, SIGKILL);
  if (!state->WorkerEnded && state->WorkerProcess > 0) kill(-state->WorkerProcess, SIGKILL);
  int watcher_status = 0;
  while (waitpid(watcher, &watcher_status, 0) < 0 && errno == EINTR) {
  }

  result.Check = state->Check;
  if (state->Call.AlignmentDigit) result.AlignmentDigit = state->Call.AlignmentDigit;
  const int status = state->WorkerStatus;
  if (!in_time) {
    const bool telling = state->Call.InCall || state->Phase == kLoading;
    result.Failure = {true, "did not finish within the time limit of " + Seconds(time_limit_seconds) +
                                " s (--time-limit)" +
                                (telling ? std::string("; it was stopped ") + PhaseText(state->Phase, state->Call.InCall)
                                         : "")};
  } else if (record.Refused()) {
    result.Failure = {true, record.Fault()};
  } else if (!state->WorkerEnded) {
    result.Failure = WatcherEnding(watcher_status, *state.Get());
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && record.Complete() && !state->ExitCalled) {
    result.Delivered = true;
    result.Message = record.Message();
  } else {
    result.Failure = EndingOf(status, *state.Get(), record, result);
  }
  if (result.Delivered && state->LeftRunning > 0) {
    result.Delivered = false;
    result.Failure = {true, "left " + std::to_string(state->LeftRunning) + " child process" +
                                (state->LeftRunning == 1 ? "" : "es") + " running"};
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
  if (work_output_descriptor >= 0) {
    dup2(work_output_descriptor, 1);
    dup2(work_output_descriptor, 2);
    close(work_output_descriptor);
    work_output_descriptor = -1;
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
  const ChildResult child = RunInOwnProcess(
      [&] {
        BindLoadedContestant(contestant);
        CapturingView boxes;
        Validator validator(tests, boxes, error_trap_on);
        validator.CheckInProgress = CheckInProgressInChild();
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
  ShowOutput(view, contestant.Name, "validation", child);
  ValidationRecord record =
      FailedRecord<ValidationRecord>(index, contestant.Name, child.AlignmentDigit, child.Failure.Reason);
  record.FailedCheck = child.Check;
  if (!child.Delivered) return record;
  ValidationRecord delivered = record;
  uint32_t seed = 0;
  std::vector<std::string> boxes;
  record.Error = ReadMessage(child.Message, [&](ChildMessageReader& reader) {
    delivered.Passed = reader.Number() != 0;
    delivered.FailedCheck = static_cast<uint32_t>(reader.Number());
    delivered.Error = reader.Text();
    delivered.Case = ReadFailingCase(reader);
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
  ShowOutput(view, contestant.Name, "benchmark", child);
  BenchmarkRecord record = FailedRecord<BenchmarkRecord>(index, contestant.Name, child.AlignmentDigit, child.Failure.Reason);
  record.Failed = true;
  if (!child.Delivered) return record;
  BenchmarkRecord delivered = record;
  std::string last_result;
  int64_t child_best_probe = -1;
  record.Error = ReadMessage(child.Message, [&](ChildMessageReader& reader) {
    delivered.Failed = reader.Number() != 0;
    delivered.Error = reader.Text();
    delivered.WrongRow = static_cast<int>(reader.Number());
    delivered.WrongFlags = static_cast<int>(reader.Number());
    for (SubBenchmarkRecord* sub : {&delivered.Sub1, &delivered.Sub2}) {
      sub->Score = static_cast<int32_t>(reader.Number());
      sub->Ticks.resize(reader.Count());
      for (int64_t& ticks : sub->Ticks) ticks = reader.Number();
      sub->ReRuns.resize(reader.Count(9 * sizeof(int64_t)));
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
    last_result = reader.Text();
    child_best_probe = reader.Number();
  });
  if (!record.Error.empty()) return record;
  destination = last_result;
  // The child's probes belong to this process's calibration too.
  benchmarker.Calibration.Note(child_best_probe);
  if (!delivered.Failed) benchmarker.Judge(delivered);
  if (!delivered.Sub2.Ticks.empty()) benchmarker.NoOfTicksArray = delivered.Sub2.Ticks;
  return delivered;
}

}  // namespace morvane
