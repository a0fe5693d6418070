#include "platform/fault_guard.h"

#include <signal.h>

#include <cstdio>
#include <mutex>

namespace morvane {

namespace {

thread_local int active_guards = 0;

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous_actions[sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0])];

struct sigaction* PreviousAction(int signal_number) {
  for (size_t i = 0; i < sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0]); ++i)
    if (kGuardedSignals[i] == signal_number) return &previous_actions[i];
  return nullptr;
}

}  // namespace

std::string FaultMessage(int signal_number, const siginfo_t* info) {
  char text[160];
  switch (signal_number) {
    case SIGSEGV:
      std::snprintf(text, sizeof(text), "Access violation at address %p", info->si_addr);
      break;
    case SIGBUS:
      std::snprintf(text, sizeof(text), "Bus error at address %p", info->si_addr);
      break;
    case SIGILL:
      std::snprintf(text, sizeof(text), "Illegal instruction at address %p", info->si_addr);
      break;
    default:
      std::snprintf(text, sizeof(text), "%s at address %p",
                    info->si_code == FPE_INTDIV ? "Division by zero" : "Floating point fault", info->si_addr);
  }
  return text;
}

namespace {

// Hands the signal to whoever handled it before us. A fault the processor
// raised re-runs its instruction once the default action is back, so the
// process ends with the original signal. A signal another process sent (or
// raise()) does not come again by itself: it is sent anew under the default
// action, or dropped if it was ignored before, so our handler stays in place.
void ForwardSignal(int signal_number, siginfo_t* info, void* context) {
  struct sigaction* previous = PreviousAction(signal_number);
  if (previous && (previous->sa_flags & SA_SIGINFO) && previous->sa_sigaction) {
    previous->sa_sigaction(signal_number, info, context);
    return;
  }
  if (previous && previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
    previous->sa_handler(signal_number);
    return;
  }
  const bool sent = !info || info->si_code <= 0;
  if (sent && previous && previous->sa_handler == SIG_IGN) return;
  signal(signal_number, SIG_DFL);
  if (!sent) return;
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
}

void OnFault(int signal_number, siginfo_t* info, void* context) {
  // si_code > 0: raised by the processor; <= 0 (SI_USER, SI_TKILL, SI_QUEUE):
  // sent by kill(), tgkill(), sigqueue() or raise(), whatever the guard says.
  if (active_guards > 0 && info && info->si_code > 0)
    throw EProcessorFault(FaultMessage(signal_number, info));
  ForwardSignal(signal_number, info, context);
}

}  // namespace

FaultGuard::FaultGuard() noexcept { ++active_guards; }
FaultGuard::~FaultGuard() { --active_guards; }

void InstallFaultGuard() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    // SA_NODEFER: the handler leaves by throwing, never by returning, so the
    // signal must not stay blocked or the next fault would kill the process.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0]); ++i)
      sigaction(kGuardedSignals[i], &action, &previous_actions[i]);
  });
}

}  // namespace morvane
