// The SSE2 forward copy: a straight-line sequence per count up to 55 bytes,
// plain 4-byte moves up to SPLIT1, then 16-byte aligned destination blocks
// chosen by source alignment and size.
#include <emmintrin.h>

#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_move_parts.h"

namespace morvane {

// Read from memory at every call rather than folded into the code.
const volatile uint32_t SPLIT1 = 150;
const volatile uint32_t L2CACHESIZE = 475000;

namespace {

constexpr int32_t kLargestFixedCopy = 55;

// Through an XMM register in assembly: the compiler turns an intrinsic 64-bit
// load/store pair into a general-register move.
inline void Move8(const char* source, char* dest) {
  __m128i value;
  asm volatile("movq %2, %0\n\t"
               "movq %0, %1"
               : "=&x"(value), "=m"(*reinterpret_cast<char(*)[8]>(dest))
               : "m"(*reinterpret_cast<const char(*)[8]>(source)));
}

inline void Move16(const char* source, char* dest) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
}

// The moves of one small count, applied at ascending offsets: 16-byte, then
// 8-byte, then 4-byte, then 2-byte moves, then single bytes.
struct TMoveMix {
  int moves16, moves8, moves4, moves2, bytes;
};

constexpr TMoveMix MoveMix(int count) {
  switch (count) {
    case 0: return {0, 0, 0, 0, 0};
    case 2: return {0, 0, 0, 1, 0};
    case 8: return {0, 1, 0, 0, 0};
    case 21: return {0, 0, 5, 0, 1};
    case 44: return {2, 1, 1, 0, 0};
    case 45: case 46: case 47: return {0, 4, 3, 0, count - 44};
    case 52: return {0, 4, 4, 0, 4};
    case 53: return {0, 6, 1, 0, 1};
    case 54: return {0, 0, 13, 0, 2};
    case 55: return {3, 0, 1, 0, 3};
  }
  if (count < 4) return {0, 0, 0, 0, count};
  if (count < 8) return {0, 0, 1, 0, count - 4};
  if (count < 20) return {0, 0, count / 4, 0, count % 4};  // 9..19
  if (count < 24) return {0, 2, 1, 0, count - 20};          // 20, 22, 23
  if (count < 48) return {0, count / 8, count % 8 / 4, 0, count % 4};  // 24..43
  return {0, 6, 0, 0, count - 48};                          // 48..51
}

template <int Count>
struct FixedCopy {
  static void Run(const char* source, char* dest) {
    constexpr TMoveMix kMix = MoveMix(Count);
    static_assert(16 * kMix.moves16 + 8 * kMix.moves8 + 4 * kMix.moves4 + 2 * kMix.moves2 + kMix.bytes == Count);
    constexpr int kAt8 = 16 * kMix.moves16;
    constexpr int kAt4 = kAt8 + 8 * kMix.moves8;
    constexpr int kAt2 = kAt4 + 4 * kMix.moves4;
    constexpr int kAt1 = kAt2 + 2 * kMix.moves2;
    Repeat<kMix.moves16>([=](int k) { Move16(source + 16 * k, dest + 16 * k); });
    Repeat<kMix.moves8>([=](int k) { Move8(source + kAt8 + 8 * k, dest + kAt8 + 8 * k); });
    Repeat<kMix.moves4>([=](int k) { Move4(source + kAt4 + 4 * k, dest + kAt4 + 4 * k); });
    Repeat<kMix.moves2>([=](int k) { Move2(source + kAt2 + 2 * k, dest + kAt2 + 2 * k); });
    Repeat<kMix.bytes>([=](int k) { dest[kAt1 + k] = source[kAt1 + k]; });
  }
};

constexpr auto kFixedCopies =
    FixedCopyTable<FixedCopy>(std::make_integer_sequence<int, kLargestFixedCopy + 1>{});

const __m128i* Vector(const char* address) { return reinterpret_cast<const __m128i*>(address); }
__m128i* Vector(char* address) { return reinterpret_cast<__m128i*>(address); }

// 128-byte blocks, each 16-byte load followed by its streaming store. Load
// is _mm_load_si128 or _mm_loadu_si128. Returns the bytes copied.
template <__m128i (*Load)(const __m128i*)>
int32_t StreamBlocks(const char* source, char* dest, int32_t rest) {
  int32_t i = 0;
  for (; i < rest - 127; i += 128)
    Repeat<8>([=](int k) { _mm_stream_si128(Vector(dest + i + 16 * k), Load(Vector(source + i + 16 * k))); });
  _mm_sfence();
  return i;
}

__m128i LoadAligned(const __m128i* address) { return _mm_load_si128(address); }
__m128i LoadUnaligned(const __m128i* address) { return _mm_loadu_si128(address); }

}  // namespace

void MoveForward_QOV_SSE2_3(const void* Source, void* Dest, int32_t Count) {
  const char* source = static_cast<const char*>(Source);
  char* dest = static_cast<char*>(Dest);
  if (Count <= kLargestFixedCopy) {
    kFixedCopies[Count](source, dest);
    return;
  }
  const uint32_t count = static_cast<uint32_t>(Count);
  if (count <= SPLIT1) {
    // Exactly the plain IA-32 copy.
    MoveForward_QOV_IA32_2(Source, Dest, Count);
    return;
  }

  const int32_t head = 16 - static_cast<int32_t>(reinterpret_cast<uintptr_t>(dest) & 15);
  CopyBytes(source, dest, head);
  source += head;
  dest += head;
  const int32_t rest = Count - head;
  const uint32_t l2CacheSize = L2CACHESIZE;
  const uintptr_t sourceAlignment = reinterpret_cast<uintptr_t>(source) & 15;

  int32_t i = 0;
  if (sourceAlignment == 0 && static_cast<uint32_t>(rest) >= l2CacheSize) {
    i = StreamBlocks<LoadAligned>(source, dest, rest);
  } else if (sourceAlignment == 0) {
    for (; i < rest - 47; i += 48) {
      _mm_store_si128(Vector(dest + i), _mm_load_si128(Vector(source + i)));
      _mm_store_si128(Vector(dest + i + 16), _mm_load_si128(Vector(source + i + 16)));
      _mm_store_si128(Vector(dest + i + 32), _mm_load_si128(Vector(source + i + 32)));
    }
  } else if (static_cast<uint32_t>(rest) > l2CacheSize) {
    i = StreamBlocks<LoadUnaligned>(source, dest, rest);
  } else if (sourceAlignment == 8) {
    for (; i < rest - 31; i += 32) Repeat<4>([=](int k) { Move8(source + i + 8 * k, dest + i + 8 * k); });
    kFixedCopies[rest - i](source + i, dest + i);
    return;
  } else {
    for (; i < rest - 31; i += 32) {
      _mm_store_si128(Vector(dest + i), _mm_loadu_si128(Vector(source + i)));
      _mm_store_si128(Vector(dest + i + 16), _mm_loadu_si128(Vector(source + i + 16)));
    }
  }
  CopyBytes(source + i, dest + i, rest - i);
}

}  // namespace morvane
