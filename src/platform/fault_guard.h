// Turns a processor fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) raised inside
// contestant code into a C++ exception at the faulting instruction, so a
// contestant's fault is reported as its failure and the program goes on.
//
// The signal handler throws only while a FaultGuard is alive on the faulting
// thread and only for faults the processor raised; any other fault goes to the
// handler installed before (the sanitizers' or the default), so it still ends
// the program. The same holds for one of these signals sent by a process
// (kill -SEGV): it gets the action it had before the guard, so by default it
// ends the process by that signal. Code between the fault and the catch must be
// compiled with -fnon-call-exceptions, which the whole project is.
#pragma once

#include <signal.h>

#include <string>

#include "platform/errors.h"

namespace morvane {

class EProcessorFault : public Exception {
 public:
  using Exception::Exception;
};

// What a processor fault was and where, as the exception's message says it.
std::string FaultMessage(int signal_number, const siginfo_t* info);

// Installs the handlers once for the process; later calls do nothing.
void InstallFaultGuard();

// Marks the scope in which a fault becomes an exception. Costs one thread-local
// increment and decrement, so it can sit around every contestant call. Kept out
// of line: g++ 12 with UBSan miscompiles the inlined thread-local access in
// some large functions and reports a null load that is not there.
class FaultGuard {
 public:
  FaultGuard() noexcept;
  ~FaultGuard();
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

}  // namespace morvane
