// Work in a child process that cannot harm its parent. The parent forks a
// watcher, which runs nothing but the watching; the watcher forks the worker
// into a process group of its own and, as their subreaper, outlives
// everything the worker starts. When the worker has ended, or the parent asks
// the watcher to stop or is gone, the watcher kills what is left and says how
// the worker ended and how many processes it left.
//
// The worker keeps only its standard descriptors and two private ones: its
// result goes back as one checked frame on the record descriptor (a nonce
// drawn anew for every child, the length, the message, a checksum), so bytes
// that anything else writes there are refused, not taken for a result. Its
// standard output and error lead to a set-up capture, and the worker may turn
// them to a second capture for its work; the parent reads all three while it
// waits.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace morvane {

// A fork copies only the thread that forks: a lock that another thread
// holds at that moment (a table being built on its first use, a stream being
// written, an allocator's lock where the allocator, like the sanitizers', has
// no fork handlers) stays taken in the child for ever. Threads that run
// beside forks hold a ForkPause around such work, never while they fork; once
// one has been taken, every fork of the process waits until none is held.
class ForkPause {
 public:
  ForkPause();
  ~ForkPause();
  ForkPause(const ForkPause&) = delete;
  ForkPause& operator=(const ForkPause&) = delete;
};

// Objects of type T in anonymous memory that a forked child shares.
template <typename T>
class SharedObjects {
 public:
  explicit SharedObjects(size_t count) : count_(count) {
    void* memory = mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw EOSError(errno, "mmap");
    objects_ = static_cast<T*>(memory);
    for (size_t i = 0; i < count_; ++i) new (objects_ + i) T();
  }
  ~SharedObjects() {
    for (size_t i = 0; i < count_; ++i) objects_[i].~T();
    munmap(objects_, Bytes());
  }
  SharedObjects(const SharedObjects&) = delete;
  SharedObjects& operator=(const SharedObjects&) = delete;

  T& operator[](size_t index) const noexcept { return objects_[index]; }

 private:
  size_t Bytes() const noexcept { return count_ * sizeof(T); }
  size_t count_;
  T* objects_;
};

// The exit status of a child that gave up; why is written where its parent
// looks for it.
inline constexpr int kChildGaveUpStatus = 4;

// The largest message a record frame may carry.
inline constexpr uint64_t kMaxRecordBytes = uint64_t{64} << 20;

// The frame of message under nonce.
std::string RecordFrame(uint64_t nonce, const std::string& message);

// Takes the record channel's bytes as they come and checks the frame.
class RecordReceiver {
 public:
  explicit RecordReceiver(uint64_t nonce) : nonce_(nonce) {}
  uint64_t Nonce() const noexcept { return nonce_; }

  void Take(const char* data, size_t size);
  // Nothing more is wanted: the frame is refused, Fault says why.
  bool Refused() const noexcept { return !fault_.empty(); }
  bool Complete() const noexcept { return complete_ && fault_.empty(); }
  const std::string& Fault() const noexcept { return fault_; }
  std::string Message() const;
  // Why an incomplete frame is none; empty when nothing came at all.
  std::string Incomplete() const;

 private:
  struct Header {
    uint64_t Magic;
    uint64_t Nonce;
    uint64_t Length;
  };
  size_t FrameSize() const { return sizeof(Header) + header_.Length + sizeof(uint64_t); }
  std::string NotARecord() const;
  void ReadHeader();
  void FinishFrame();

  uint64_t nonce_;
  std::string bytes_;
  Header header_{};
  bool header_read_ = false;
  bool complete_ = false;
  std::string fault_;
};

// What a child wrote to its standard output and error: the first bytes,
// and how many there were in all.
struct CapturedOutput {
  std::string Text;
  uint64_t Bytes = 0;
};
inline constexpr size_t kShownOutputBytes = 1024;

// The worker's private descriptors (write ends) and its record's nonce.
struct WorkerChannels {
  int Record = -1;
  int WorkOutput = -1;  // dup2 onto 1 and 2 to turn the output to the work capture
  uint64_t Nonce = 0;
};

// In the worker: writes message as one frame to channels.Record; false when
// the descriptor takes no more (errno says why, 0 when nothing was written).
bool WriteRecordFrame(const WorkerChannels& channels, const std::string& message);

// How a watched child ended.
struct WatchedChildEnd {
  bool InTime = false;           // the watcher ended before the time limit
  bool WorkerEnded = false;      // the watcher saw the worker end; WorkerStatus holds how
  int WorkerStatus = 0;          // as waitpid gives it
  int LeftRunning = 0;           // processes the worker left, killed since
  bool WorkerNotStarted = false;  // the watcher could not fork the worker
  int WatcherStatus = 0;          // as waitpid gives it
  CapturedOutput SetUp;           // the worker's output until it turned it
  CapturedOutput Work;            // after that
};

// Runs worker (which must not return) as above, with record's nonce, and
// waits for the watcher's end (its own work under a ForkPause but for the
// fork and the waits; the caller holds none), at most time_limit_seconds, reading the record and the captures
// meanwhile. When the time is up or the record is refused, the watcher is
// told to stop the worker and given a few seconds more. Raises only when no
// child could be started, or on a failure of the waiting itself.
WatchedChildEnd RunWatchedChild(const std::function<void(const WorkerChannels&)>& worker, RecordReceiver& record,
                                double time_limit_seconds);

// Draws a nonce for a record channel.
uint64_t DrawRecordNonce();

// Closes every descriptor from 3 on but the kept ones.
void CloseInheritedDescriptors(std::vector<int> kept);

// "signal SIGSEGV (Segmentation fault)".
std::string SignalText(int signal_number);

}  // namespace morvane
