// Turns a processor fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) raised inside
// contestant code into a C++ exception at the faulting instruction, so a
// contestant's fault is reported as its failure and the program goes on.
//
// The signal handler throws only while a FaultGuard is alive on the faulting
// thread and only for faults the processor raised; any other fault goes to the
// handler installed before (the sanitizers' or the default), so it still ends
// the program. Code between the fault and the catch must be compiled with
// -fnon-call-exceptions, which the whole project is.
#pragma once

#include "platform/errors.h"

class EProcessorFault : public Exception {
 public:
  using Exception::Exception;
};

// Installs the handlers once for the process; later calls do nothing.
void InstallFaultGuard();

// Marks the scope in which a fault becomes an exception. Costs two short calls
// that count the thread's guards, so it can sit around every contestant call.
// The count is touched only inside fault_guard.cpp: inlined into other units,
// the sanitizer build's null check of a thread-local's address reads flags
// that the linker's TLS relaxation no longer sets, and reports a false fault.
class FaultGuard {
 public:
  FaultGuard() noexcept;
  ~FaultGuard();
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};
