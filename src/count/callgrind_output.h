// Callgrind's output files: what one dump counted. A dump made by a client
// request carries the request's name as its trigger; its summary line holds
// the counts of every event in the order of its events line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {

// Callgrind output that cannot be read: the message names the file and line.
class CallgrindOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The events of Callgrind's cache simulator.
struct EventCounts {
  uint64_t Ir = 0;                      // instructions executed
  uint64_t Dr = 0, Dw = 0;              // data reads and writes
  uint64_t I1mr = 0, D1mr = 0, D1mw = 0;  // first-level misses: instruction fetch, data read, data write
  uint64_t ILmr = 0, DLmr = 0, DLmw = 0;  // last-level misses of the same

  uint64_t L1Misses() const noexcept { return I1mr + D1mr + D1mw; }
  uint64_t LLMisses() const noexcept { return ILmr + DLmr + DLmw; }
  // Each event less the baseline's, none below zero.
  EventCounts Less(const EventCounts& baseline) const noexcept;
  EventCounts operator+(const EventCounts& other) const noexcept;
  bool operator==(const EventCounts&) const = default;
};

struct CallgrindDump {
  std::string Path;
  std::string Creator;  // the tool and its version ("callgrind-3.19.0")
  int64_t Pid = 0;
  // The name a client request gave the dump; empty for other dumps (the one
  // at the end of the program, say).
  std::string Request;
  EventCounts Summary;
  bool HasCacheEvents = false;  // whether the cache simulator was on
};

// Parses one output file's text; path only names it in errors. Events that
// Callgrind leaves off the end of a summary are zero.
CallgrindDump ParseCallgrindOutput(const std::string& text, const std::string& path);

// Every "callgrind.out*" file in folder, parsed.
std::vector<CallgrindDump> ReadCallgrindDumps(const std::string& folder);

}  // namespace morvane
