// A process for the fault guard's tests to send signals to. It puts the
// default actions back (the sanitizers install their own), installs the fault
// guard, prints "ready" and waits for a signal:
//   armed    inside a FaultGuard: a sent signal must end it all the same
//   unarmed  outside any guard: likewise
//   chained  with a handler of its own installed before the guard: the sent
//            signal must reach that handler, and the guard must still turn a
//            real fault into an exception afterwards (exit 0).
// Exit 3: the sent signal was swallowed.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/fault_guard.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
volatile sig_atomic_t received = 0;

void Record(int signal_number, siginfo_t*, void*) { received = signal_number; }

bool GuardedFaultIsCaught() {
  const long page = sysconf(_SC_PAGESIZE);
  void* block = mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  bool caught = false;
  try {
    morvane::FaultGuard guard;
    [[maybe_unused]] const char c = *static_cast<const volatile char*>(block);
  } catch (const morvane::EProcessorFault&) {
    caught = true;
  }
  munmap(block, static_cast<size_t>(page));
  return caught;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (const int signal_number : kFaultSignals) {
    struct sigaction action {};
    if (std::strcmp(mode, "chained") == 0) {
      action.sa_sigaction = Record;
      action.sa_flags = SA_SIGINFO;
    } else {
      action.sa_handler = SIG_DFL;
    }
    sigaction(signal_number, &action, nullptr);
  }
  morvane::InstallFaultGuard();
  alarm(10);  // never outlive a test that went wrong
  std::optional<morvane::FaultGuard> guard;
  if (std::strcmp(mode, "unarmed") != 0) guard.emplace();
  std::puts("ready");
  std::fflush(stdout);
  while (received == 0) {
    pause();
    if (std::strcmp(mode, "chained") != 0) return 3;
  }
  guard.reset();
  return GuardedFaultIsCaught() ? 0 : 4;
}
