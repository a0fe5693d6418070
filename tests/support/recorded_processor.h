// Recorded CPUID answers of other processors, put in place of the real
// processor for the lifetime of a RecordedProcessor object.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/system.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

struct ProcessorRecord {
  bool HasCPUID = true;
  bool HasFPU = true;
  bool SSEEnabled = true;  // false: the operating system has not enabled the SSE state
  // Answers per function; repeated queries of a function walk through its list
  // and then repeat the last answer. A function without answers gives zeros.
  std::map<uint32_t, std::vector<TRegisters>> Answers;
  // A query of this function faults (0: none does).
  uint32_t FaultingFunction = 0;
  // The initial APIC identifier that function 1 reports on the n-th processor of
  // the process's affinity mask; none: the recorded answer as it stands.
  std::function<uint32_t(int)> APICIdentifier;
};

// Function 0 of a vendor: highest function and the identification.
inline TRegisters VendorAnswer(uint32_t max_function, const char (&identification)[13]) {
  TRegisters registers{max_function, 0, 0, 0};
  std::memcpy(&registers.EBX, identification, 4);
  std::memcpy(&registers.EDX, identification + 4, 4);
  std::memcpy(&registers.ECX, identification + 8, 4);
  return registers;
}

struct SignatureFields {
  uint32_t Family, Model, Stepping, ExtendedModel = 0, ExtendedFamily = 0, Type = 0;
};

inline uint32_t Signature(const SignatureFields& f) {
  return (f.ExtendedFamily << 20) | (f.ExtendedModel << 16) | (f.Type << 12) | (f.Family << 8) | (f.Model << 4) |
         f.Stepping;
}

// The brand text in functions 0x80000002 to 0x80000004 (at most 48 bytes).
inline void AddBrand(ProcessorRecord& record, const std::string& brand) {
  char bytes[48] = {};
  std::memcpy(bytes, brand.data(), std::min<size_t>(brand.size(), sizeof(bytes)));
  for (uint32_t i = 0; i < 3; ++i) {
    TRegisters registers;
    std::memcpy(&registers, bytes + 16 * i, 16);
    record.Answers[0x80000002 + i] = {registers};
  }
}

// Function 1 EDX and ECX bits.
inline constexpr uint32_t kFPU = 1u << 0, kTSC = 1u << 4, kCX8 = 1u << 8, kSEP = 1u << 11, kCMOV = 1u << 15,
                   kMMX = 1u << 23, kFXSR = 1u << 24, kSSE = 1u << 25, kSSE2 = 1u << 26;
inline constexpr uint32_t kSSE3 = 1u << 0, kMON = 1u << 3, kCX16 = 1u << 13;
// Function 0x80000001 EDX bits.
inline constexpr uint32_t kExMMX = 1u << 22, kLM = 1u << 29, kEx3DNow = 1u << 30, k3DNow = 1u << 31;

inline constexpr uint32_t kPentium4Features = kFPU | kTSC | kCX8 | kSEP | kCMOV | kMMX | kFXSR | kSSE | kSSE2;

inline ProcessorRecord Processor(const char (&identification)[13], uint32_t max_function, SignatureFields signature,
                          uint32_t edx, uint32_t ecx = 0) {
  ProcessorRecord record;
  record.Answers[0] = {VendorAnswer(max_function, identification)};
  record.Answers[1] = {{Signature(signature), 0, ecx, edx}};
  return record;
}

inline ProcessorRecord WithExtended(ProcessorRecord record, std::map<uint32_t, TRegisters> extended) {
  uint32_t highest = 0x80000000;
  for (const auto& [function, answer] : extended) {
    record.Answers[function] = {answer};
    highest = std::max(highest, function);
  }
  record.Answers[0x80000000] = {{highest, 0, 0, 0}};
  return record;
}

class RecordedProcessor {
 public:
  explicit RecordedProcessor(ProcessorRecord record)
      : record_(std::move(record)), processors_(ProcessAffinityProcessors()) {
    current_ = this;
    previous_ = SetProcessorSource({HasCPUID, HasFPU, CPUID, ProbeXMM});
  }
  ~RecordedProcessor() {
    SetProcessorSource(previous_);
    current_ = nullptr;
  }
  RecordedProcessor(const RecordedProcessor&) = delete;
  RecordedProcessor& operator=(const RecordedProcessor&) = delete;

 private:
  static bool HasCPUID() { return current_->record_.HasCPUID; }
  static bool HasFPU() { return current_->record_.HasFPU; }

  static void CPUID(uint32_t leaf, TRegisters& registers) {
    RecordedProcessor& self = *current_;
    if (leaf != 0 && leaf == self.record_.FaultingFunction) asm volatile("ud2");
    registers = {};
    if (leaf == 1 && self.record_.APICIdentifier) {
      // Answered on the probe threads: no shared position counter here.
      const auto found = self.record_.Answers.find(1);
      if (found != self.record_.Answers.end()) registers = found->second.front();
      const auto position = std::find(self.processors_.begin(), self.processors_.end(), sched_getcpu());
      const uint32_t id = self.record_.APICIdentifier(static_cast<int>(position - self.processors_.begin()));
      registers.EBX = (registers.EBX & 0x00FFFFFF) | (id << 24);
      return;
    }
    const auto found = self.record_.Answers.find(leaf);
    if (found == self.record_.Answers.end() || found->second.empty()) return;
    size_t& next = self.next_answer_[leaf];
    registers = found->second[std::min(next, found->second.size() - 1)];
    ++next;
  }

  static void ProbeXMM() {
    if (!current_->record_.SSEEnabled) asm volatile("ud2");  // what the processor does then
  }

  static inline RecordedProcessor* current_ = nullptr;
  ProcessorRecord record_;
  std::vector<int> processors_;
  std::map<uint32_t, size_t> next_answer_;
  TProcessorSource previous_{};
};

// Keeps the process-wide identification (CPU, VeltroseTarget) and puts it back
// when it goes, so a test may identify recorded processors in any order.
class SavedIdentification {
 public:
  SavedIdentification() = default;
  ~SavedIdentification() {
    CPU = cpu_;
    VeltroseTarget = target_;
  }
  SavedIdentification(const SavedIdentification&) = delete;
  SavedIdentification& operator=(const SavedIdentification&) = delete;

 private:
  TCPU cpu_ = CPU;
  TVeltroseTarget target_ = VeltroseTarget;
};

}  // namespace morvane
