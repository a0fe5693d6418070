// The SSE forward copy: MMX moves for short and medium counts, aligned SSE
// loads with streaming stores for long ones.
#include <mmintrin.h>
#include <xmmintrin.h>

#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_mmx_moves.h"
#include "contestants/qov/qov_move_parts.h"

namespace morvane {

namespace {

// Up to this many bytes the 32-byte MMX blocks serve; above it the destination
// is aligned first.
constexpr int32_t kLargestUnalignedCopy = 800;
// From this many bytes past the destination's alignment on, a 16-byte aligned
// source is streamed around the caches.
constexpr int32_t kStreamingCopy = 240000;
constexpr int32_t kLargestFixedCopy = 55;

// Count / 8 MMX moves, a 4-byte move if 4 or more bytes remain, then single bytes.
template <int Count>
struct FixedCopy {
  static void Run(const char* source, char* dest) {
    constexpr int kMoves8 = Count / 8;
    constexpr int kMoves4 = Count % 8 / 4;
    constexpr int kBytes = Count % 4;
    Repeat<kMoves8>([=](int k) { Move8MMX(source + 8 * k, dest + 8 * k); });
    if constexpr (kMoves4 > 0) Move4(source + 8 * kMoves8, dest + 8 * kMoves8);
    constexpr int kBytesAt = 8 * kMoves8 + 4 * kMoves4;
    Repeat<kBytes>([=](int k) { dest[kBytesAt + k] = source[kBytesAt + k]; });
    if constexpr (kMoves8 > 0) _mm_empty();
  }
};

constexpr auto kFixedCopies =
    FixedCopyTable<FixedCopy>(std::make_integer_sequence<int, kLargestFixedCopy + 1>{});

// 128 bytes as eight aligned loads followed by eight non-temporal stores.
inline void Stream128(const char* source, char* dest) {
  __m128 block[8];
  Repeat<8>([&block, source](int k) { block[k] = _mm_load_ps(reinterpret_cast<const float*>(source + 16 * k)); });
  Repeat<8>([&block, dest](int k) { _mm_stream_ps(reinterpret_cast<float*>(dest + 16 * k), block[k]); });
}

}  // namespace

void MoveForward_QOV_SSE_1(const void* Source, void* Dest, int32_t Count) {
  const char* source = static_cast<const char*>(Source);
  char* dest = static_cast<char*>(Dest);
  if (Count <= kLargestFixedCopy) {
    kFixedCopies[Count](source, dest);
    return;
  }
  if (Count <= kLargestUnalignedCopy) {
    const int32_t blocks = Count & ~31;
    for (int32_t i = 0; i < blocks; i += 32) Move32MMX(source + i, dest + i);
    _mm_empty();
    kFixedCopies[Count - blocks](source + blocks, dest + blocks);
    return;
  }

  const int32_t head = 16 - static_cast<int32_t>(reinterpret_cast<uintptr_t>(dest) & 15);
  CopyBytes(source, dest, head);
  source += head;
  dest += head;
  const int32_t rest = Count - head;

  int32_t done;
  if ((reinterpret_cast<uintptr_t>(source) & 15) == 0 && rest >= kStreamingCopy) {
    done = rest & ~127;
    for (int32_t i = 0; i < done; i += 128) Stream128(source + i, dest + i);
    // Streaming stores are weakly ordered; make them globally visible before
    // the copy counts as done.
    _mm_sfence();
  } else {
    done = rest & ~15;
    for (int32_t i = 0; i < done; i += 16) Move16MMX(source + i, dest + i);
  }

  const int32_t tail = rest - done;
  if (tail <= kLargestFixedCopy) {
    _mm_empty();
    kFixedCopies[tail](source + done, dest + done);
  } else {
    CopyBytes(source + done, dest + done, tail);
    _mm_empty();
  }
}

}  // namespace morvane
