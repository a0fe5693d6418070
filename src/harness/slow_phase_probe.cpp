#include "harness/slow_phase_probe.h"

#include <time.h>

#include <array>
#include <cstddef>
#include <utility>

namespace morvane {

namespace {

constexpr size_t kTextSize = 4096;
constexpr char kPattern[] = "zorv";
constexpr size_t kPatternSize = sizeof(kPattern) - 1;
// Timed parts of a probe, and passes over the text in each: about 0.1 ms.
constexpr int kParts = 5;
constexpr int kPasses = 44;

struct ProbeData {
  std::array<unsigned char, kTextSize> text{};
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, kTextSize + 64> out{};

  ProbeData() {
    uint32_t seed = 12345;
    for (size_t i = 0; i < kTextSize; ++i) {
      seed = seed * 134775813 + 1;
      // Mixed-case letters with the pattern's first letter now and then, so
      // the scan's branch goes both ways.
      const unsigned letter = (seed >> 24) % 26;
      text[i] = static_cast<unsigned char>(((seed >> 16) & 1 ? 'a' : 'A') + letter);
    }
    for (size_t i = 100; i + kPatternSize < kTextSize; i += 97 + (i % 61))
      for (size_t k = 0; k < kPatternSize; ++k)
        text[i + k] = static_cast<unsigned char>(i % 2 ? kPattern[k] - 'a' + 'A' : kPattern[k]);
    for (int c = 0; c < 256; ++c) upper[static_cast<size_t>(c)] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
};

ProbeData& Data() {
  static ProbeData data;
  return data;
}

// One pass: every case-insensitive occurrence of the pattern is replaced by a
// short copy of the text before it; the rest is copied byte by byte.
size_t ReplacePass(const ProbeData& data, unsigned char* out) {
  const unsigned char* text = data.text.data();
  const unsigned char first = data.upper[static_cast<unsigned char>(kPattern[0])];
  size_t written = 0;
  size_t matches = 0;
  for (size_t i = 0; i < kTextSize;) {
    if (data.upper[text[i]] == first && i + kPatternSize <= kTextSize) {
      size_t k = 1;
      while (k < kPatternSize && data.upper[text[i + k]] == data.upper[static_cast<unsigned char>(kPattern[k])]) ++k;
      if (k == kPatternSize) {
        const size_t from = i >= 8 ? i - 8 : 0;
        for (size_t j = from; j < i && written < kTextSize; ++j) out[written++] = text[j];
        i += kPatternSize;
        ++matches;
        continue;
      }
    }
    if (written < kTextSize) out[written++] = text[i];
    ++i;
  }
  return written + matches;
}

int64_t Now() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return -1;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t TimeWorkload() {
  ProbeData& data = Data();
  int64_t fastest = -1;
  size_t sum = 0;
  for (int part = 0; part < kParts; ++part) {
    const int64_t start = Now();
    for (int pass = 0; pass < kPasses; ++pass) {
      sum += ReplacePass(data, data.out.data());
      // Each pass must run: the compiler may not see that they are alike.
      asm volatile("" : "+r"(sum)::"memory");
    }
    const int64_t end = Now();
    if (start < 0 || end < 0) return -1;
    if (fastest < 0 || end - start < fastest) fastest = end - start;
  }
  data.out[kTextSize] = static_cast<unsigned char>(sum);
  return fastest;
}

ProbeSource current_probe = TimeWorkload;

}  // namespace

int64_t TimeProbe() { return current_probe(); }

ProbeSource SetProbeSource(ProbeSource source) noexcept { return std::exchange(current_probe, source); }

ProbeSource SystemProbe() noexcept { return TimeWorkload; }

}  // namespace morvane
