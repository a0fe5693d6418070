// Throughput of the QOV forward copies next to the C library's memcpy, for
// 16-byte aligned source and destination blocks of 8 bytes to 1 MB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "contestants/qov/qov_helpers.h"

namespace morvane {

namespace {

using TMove = void (*)(const void* Source, void* Dest, int32_t Count);

// Same calling shape as the contestants' copies, so every routine is reached
// through the same indirect call.
void MemcpyMove(const void* Source, void* Dest, int32_t Count) {
  std::memcpy(Dest, Source, static_cast<size_t>(Count));
}

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

void BM_Copy(benchmark::State& state, TMove move) {
  const auto count = static_cast<int32_t>(state.range(0));
  const size_t size = (static_cast<size_t>(count) + 63) / 64 * 64;
  std::unique_ptr<char, FreeDeleter> source(static_cast<char*>(std::aligned_alloc(64, size)));
  std::unique_ptr<char, FreeDeleter> dest(static_cast<char*>(std::aligned_alloc(64, size)));
  std::memset(source.get(), 'x', size);
  std::memset(dest.get(), 0, size);
  for (auto _ : state) {
    move(source.get(), dest.get(), count);
    benchmark::DoNotOptimize(dest.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (int64_t count : {8, 64, 512, 4096, 1000000}) benchmark->Arg(count);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Copy, memcpy, MemcpyMove)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Copy, MoveForward_QOV_IA32_2, MoveForward_QOV_IA32_2)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Copy, MoveForward_QOV_MMX_1, MoveForward_QOV_MMX_1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Copy, MoveForward_QOV_SSE_1, MoveForward_QOV_SSE_1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Copy, MoveForward_QOV_SSE2_3, MoveForward_QOV_SSE2_3)->Apply(Sizes);

}  // namespace morvane
