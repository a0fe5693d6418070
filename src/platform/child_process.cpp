#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

#include "platform/file_replacement.h"

namespace morvane {

namespace {

constexpr uint64_t kFrameMagic = 0x3143455256524F4DULL;  // "MORVREC1"
// How long the watcher may take to end a worker the parent gave up on.
constexpr double kStopSeconds = 10;
// The descriptors the worker keeps apart from the standard ones (0, 1 and 2),
// which are the ones the code it runs is given.
constexpr int kFirstPrivateDescriptor = 100;

// Taken for writing around every fork once a ForkPause has been taken;
// writers go first, or a stream of pauses would hold a fork off for ever.
pthread_rwlock_t fork_gate = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

void GateForks() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    // The child starts with a gate of its own: an unlock there would come from
    // a thread that is not the one that locked, which the lock takes for a
    // reader's, leaving the gate shut for the child's own forks.
    pthread_atfork([] { pthread_rwlock_wrlock(&fork_gate); }, [] { pthread_rwlock_unlock(&fork_gate); },
                   [] {
                     static const pthread_rwlock_t open_gate = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
                     fork_gate = open_gate;
                   });
  });
}

uint64_t Checksum(uint64_t nonce, const char* data, size_t size) {
  uint64_t hash = 0xCBF29CE484222325ULL ^ nonce;  // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ULL;
  return hash;
}

// Filled by the watcher, read by the parent once the watcher has ended.
struct WatcherReport {
  volatile int WorkerEnded;
  volatile int WorkerStatus;  // as waitpid gives it
  volatile int LeftRunning;   // processes the worker left, killed since
  volatile pid_t WorkerProcess;
  volatile int WorkerNotStarted;
};

// The write ends the watcher hands down to the worker.
struct WriteEnds {
  int Record;
  int SetUpOutput;
  int WorkOutput;
};

// Both ends of a pipe, closed with the object; the read end does not block.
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

void CloseBetween(unsigned first, unsigned last) {
  if (first > last || close_range(first, last, 0) == 0) return;
  const auto open_max = static_cast<unsigned>(sysconf(_SC_OPEN_MAX));
  for (unsigned fd = first; fd <= std::min(last, open_max); ++fd) close(static_cast<int>(fd));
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

// The worker: its descriptors are the three standard ones, which lead to the
// set-up capture (and /dev/null), and the two private ones of the record and
// of the work's output.
[[noreturn]] void WorkerMain(const std::function<void(const WorkerChannels&)>& worker, pid_t watcher,
                             WriteEnds ends, uint64_t nonce) {
  // A group apart from the watcher's: what the worker sends to its own group
  // does not reach the watcher.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != watcher) _exit(kChildGaveUpStatus);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing >= 0) dup2(nothing, 0);
  dup2(ends.SetUpOutput, 1);
  dup2(ends.SetUpOutput, 2);
  WorkerChannels channels;
  channels.Record = MoveToPrivateDescriptor(ends.Record);
  channels.WorkOutput = MoveToPrivateDescriptor(ends.WorkOutput);
  channels.Nonce = nonce;
  CloseInheritedDescriptors({channels.Record, channels.WorkOutput});
  worker(channels);
  _exit(kChildGaveUpStatus);
}

void OnSignalInWatcher(int) {}

// The watcher: the parent's child. It starts the worker in a process group of
// its own and, as their subreaper, outlives everything the worker starts:
// when the worker has ended, or the parent asks it to stop (SIGTERM) or is
// gone, however it ended (the same SIGTERM, by PR_SET_PDEATHSIG), it kills
// what is left, says how much that was and how the worker ended, and exits.
[[noreturn]] void WatcherMain(const std::function<void(const WorkerChannels&)>& worker, WatcherReport* report,
                              pid_t parent, WriteEnds ends, uint64_t nonce) {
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
  if (getppid() != parent) _exit(kChildGaveUpStatus);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  CloseInheritedDescriptors({ends.Record, ends.SetUpOutput, ends.WorkOutput});

  const pid_t worker_process = fork();
  if (worker_process == 0) WorkerMain(worker, getppid(), ends, nonce);
  if (worker_process < 0) {
    report->WorkerNotStarted = 1;
    _exit(kChildGaveUpStatus);
  }
  setpgid(worker_process, worker_process);  // as the worker does, whichever runs first
  report->WorkerProcess = worker_process;
  for (const int fd : {ends.Record, ends.SetUpOutput, ends.WorkOutput}) close(fd);
  int status = 0;
  for (;;) {
    siginfo_t info{};
    const int signal_number = sigwaitinfo(&watched, &info);
    if (signal_number == SIGTERM) {
      kill(-worker_process, SIGKILL);
      waitpid(worker_process, &status, 0);
      break;
    }
    if (signal_number == SIGCHLD && waitpid(worker_process, &status, WNOHANG) == worker_process) break;
  }
  report->WorkerStatus = status;
  report->WorkerEnded = 1;
  report->LeftRunning = KillDescendants();
  kill(-worker_process, SIGKILL);  // any of its group this watcher did not see
  _exit(0);
}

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
bool Collect(pid_t watcher, double time_limit_seconds, int record_fd, int set_up_fd, int work_fd,
             RecordReceiver& record, WatchedChildEnd& end, std::optional<ForkPause>& pause) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time_limit_seconds));
  const OwnedDescriptor ended(static_cast<int>(syscall(SYS_pidfd_open, watcher, 0)));
  struct Source {
    int fd;
    CapturedOutput* output;  // null for the record
  } sources[] = {{record_fd, nullptr}, {set_up_fd, &end.SetUp}, {work_fd, &end.Work}};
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
    // Without a pidfd the child's end is looked for ten times a second. Other
    // threads may fork while this one waits.
    pause.reset();
    const int ready = poll(waiting, count, static_cast<int>(std::min<long long>(left, ended ? INT32_MAX : 100)));
    pause.emplace();
    if (ready < 0 && errno != EINTR) throw EOSError(errno, "poll");
    for (nfds_t i = 0; i < count; ++i) {
      if (waiting[i].revents == 0) continue;
      if (ended && waiting[i].fd == ended.Get()) return drain_all();
      for (Source& source : sources)
        if (source.fd == waiting[i].fd && !drain(source)) source.fd = -1;
    }
  }
}

}  // namespace

ForkPause::ForkPause() {
  GateForks();
  pthread_rwlock_rdlock(&fork_gate);
}

ForkPause::~ForkPause() { pthread_rwlock_unlock(&fork_gate); }

std::string RecordFrame(uint64_t nonce, const std::string& message) {
  const uint64_t header[3] = {kFrameMagic, nonce, message.size()};
  std::string frame(reinterpret_cast<const char*>(header), sizeof(header));
  frame += message;
  const uint64_t checksum = Checksum(nonce, message.data(), message.size());
  frame.append(reinterpret_cast<const char*>(&checksum), sizeof(checksum));
  return frame;
}

void RecordReceiver::Take(const char* data, size_t size) {
  if (!fault_.empty()) return;
  if (complete_) {
    fault_ = "wrote to the record channel after its record";
    return;
  }
  bytes_.append(data, size);
  if (!header_read_ && bytes_.size() >= sizeof(Header)) ReadHeader();
  if (header_read_ && fault_.empty() && bytes_.size() >= FrameSize()) FinishFrame();
}

std::string RecordReceiver::Message() const { return bytes_.substr(sizeof(Header), header_.Length); }

std::string RecordReceiver::Incomplete() const {
  if (bytes_.empty()) return "";
  if (!header_read_ && std::memcmp(bytes_.data(), &kFrameMagic, std::min(bytes_.size(), sizeof(kFrameMagic))) != 0)
    return NotARecord();
  return "sent a record cut short (" + std::to_string(bytes_.size()) + " bytes)";
}

std::string RecordReceiver::NotARecord() const {
  return "wrote to the record channel (" + std::to_string(bytes_.size()) + " bytes that are no record)";
}

void RecordReceiver::ReadHeader() {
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

void RecordReceiver::FinishFrame() {
  uint64_t checksum = 0;
  std::memcpy(&checksum, bytes_.data() + sizeof(Header) + header_.Length, sizeof(checksum));
  if (checksum != Checksum(nonce_, bytes_.data() + sizeof(Header), header_.Length))
    fault_ = "damaged its record (the checksum does not match)";
  else if (bytes_.size() > FrameSize())
    fault_ = "wrote to the record channel after its record";
  complete_ = true;
}

bool WriteRecordFrame(const WorkerChannels& channels, const std::string& message) {
  const std::string frame = RecordFrame(channels.Nonce, message);
  size_t written = 0;
  while (written < frame.size()) {
    const ssize_t n = write(channels.Record, frame.data() + written, frame.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

WatchedChildEnd RunWatchedChild(const std::function<void(const WorkerChannels&)>& worker, RecordReceiver& record,
                                double time_limit_seconds) {
  std::optional<ForkPause> pause(std::in_place);
  SharedObjects<WatcherReport> shared(1);
  WatcherReport& report = shared[0];
  Pipe record_pipe, set_up_pipe, work_pipe;
  const pid_t parent = getpid();
  std::fflush(nullptr);  // nothing of the parent's buffers is written twice
  pause.reset();
  const pid_t watcher = fork();
  if (watcher < 0) throw EOSError(errno, "fork");
  if (watcher == 0)
    WatcherMain(worker, &report, parent, {record_pipe.WriteEnd(), set_up_pipe.WriteEnd(), work_pipe.WriteEnd()},
                record.Nonce());
  pause.emplace();
  setpgid(watcher, watcher);  // as the watcher does, whichever runs first
  record_pipe.CloseWriteEnd();
  set_up_pipe.CloseWriteEnd();
  work_pipe.CloseWriteEnd();

  WatchedChildEnd end;
  try {
    end.InTime = Collect(watcher, time_limit_seconds, record_pipe.ReadEnd(), set_up_pipe.ReadEnd(), work_pipe.ReadEnd(),
                         record, end, pause);
    // The watcher ends the worker and whatever it started, and then itself.
    if (!end.InTime || record.Refused()) {
      kill(watcher, SIGTERM);
      Collect(watcher, kStopSeconds, -1, -1, -1, record, end, pause);
    }
  } catch (...) {
    pause.reset();
    kill(-watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
    throw;
  }
  // What escaped the watcher in its group goes too, then it is reaped; so
  // does the worker's group when the watcher could not see to it.
  kill(-watcher, SIGKILL);
  if (!report.WorkerEnded && report.WorkerProcess > 0) kill(-report.WorkerProcess, SIGKILL);
  pause.reset();
  int watcher_status = 0;
  while (waitpid(watcher, &watcher_status, 0) < 0 && errno == EINTR) {
  }
  end.WatcherStatus = watcher_status;
  end.WorkerEnded = report.WorkerEnded != 0;
  end.WorkerStatus = report.WorkerStatus;
  end.LeftRunning = report.LeftRunning;
  end.WorkerNotStarted = report.WorkerNotStarted != 0;
  return end;
}

uint64_t DrawRecordNonce() { return (uint64_t{std::random_device()()} << 32) ^ std::random_device()(); }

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

std::string SignalText(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  return std::string("signal ") + (name ? std::string("SIG") + name : std::to_string(signal_number)) + " (" +
         strsignal(signal_number) + ")";
}

}  // namespace morvane
