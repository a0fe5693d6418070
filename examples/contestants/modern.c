/* A fast contestant for today's processors.
 *
 * Every call starts in an entry without a stack frame that answers what
 * needs no search: an empty source (null), a pattern that is empty or longer
 * than the source (the source), and a pattern as long as the source, which
 * is either all of it (the replacement) or nothing (the source). The rest
 * jumps to the part for the source's length.
 * The search tests the pattern's first and last byte at 16 (SSE2), 32 (AVX2)
 * or 64 (AVX-512) positions at once, as CPUID and the operating system say
 * the processor can, and compares the whole pattern only where both fit
 * (over long sources with AVX-512 the first byte alone rules out most
 * blocks; a pattern longer than 64 bytes is filtered by its middle byte
 * too). Matches are gathered in batches of 64. When the first batch holds
 * them all (short sources, the first match only) the result is allocated at
 * its exact size; otherwise each batch is written out as soon as it is
 * found, while its part of the source is still in the cache, into a block
 * sized ahead and cut to size at the end. With AVX2, a short pattern and a
 * short replacement, the rest after the first batch takes one pass that
 * stores each block of the source to the result as it is filtered and
 * patches the matches in; with AVX-512 and a replacement no longer than the
 * pattern, that pass packs each block with one compress instead, no branch
 * per match. Long results are written with non-temporal stores.
 * Short sources skip the batches: up to 64 bytes (SSE2, AVX2) their
 * candidates come one position at a time or, from 16 positions on, as one
 * mask of the 16-byte filter; with AVX-512, up to 256 bytes, as a bitmap of
 * masked loads. The result is written in line at its exact size, into the
 * caller's old value when that is the routine's alone.
 * A result that is an input (the source when nothing matches, or the
 * replacement for the whole source) needs nothing when the caller's variable
 * holds it already. Else a short one is copied, into the caller's old value
 * when that is the routine's alone: for a caller that reuses its variable
 * that costs less than sharing, whose atomic count and released old value
 * leave the next call a fresh block to make. When the old value holds that
 * very text, the caller is asking again: the input is shared, and the next
 * such call has nothing to do. A long input is shared.
 * The routine for the processor is chosen once, at load time. Setting
 * MORVANE_MODERN_ISA to "sse2" or "avx2" caps the choice, so that the tests
 * run every path on a processor that has more.
 */
#include <cpuid.h>
#include <immintrin.h>
#include <morvane/contestant.h>
#include <stdlib.h>
#include <string.h>

static const morvane_host* host;

/* Every byte that folds to the same upper-case byte as b, b included: the
 * search filter must accept each of them under ignore-case. Filled at load
 * time from the host's table. */
#define MAX_FOLD_CLASS 4
static unsigned char fold_class[256][MAX_FOLD_CLASS];
static unsigned char fold_class_size[256];

/* Every byte as itself: the short search compares through a table either way,
 * this one or the host's upper_case. */
static unsigned char same_case[256];

static void build_fold_classes(void) {
  for (int b = 0; b < 256; ++b) {
    same_case[b] = (unsigned char)b;
    fold_class_size[b] = 0;
    for (int c = 0; c < 256; ++c)
      if (host->upper_case[c] == host->upper_case[b] && fold_class_size[b] < MAX_FOLD_CLASS)
        fold_class[b][fold_class_size[b]++] = (unsigned char)c;
  }
}

/* The search state: the pattern, how to compare, and the matches found so
 * far. Matches are gathered in batches: when the batch is full the scan stops
 * and is resumed, after the batch has been written out, at next_allowed. */
#define BATCH 64
typedef struct search {
  const unsigned char* s;
  int32_t s_length;
  const unsigned char* pattern;
  int32_t pattern_length;
  int ignore_case;
  int replace_all;
  int32_t next_allowed; /* matches do not overlap: none may start before this */
  int32_t match_count;
  int32_t matches[BATCH];
} search;

/* The filters have already seen the first and the last byte match; short
 * patterns are compared in line, since a call of memcmp costs more than the
 * comparison itself. */
static inline __attribute__((always_inline)) int equal_at(const search* state, int32_t at) {
  const unsigned char* a = state->s + at;
  const unsigned char* p = state->pattern;
  const int32_t length = state->pattern_length;
  if (!state->ignore_case) {
    if (length > 16) return memcmp(a, p, (size_t)length) == 0;
    for (int32_t i = 1; i < length - 1; ++i)
      if (a[i] != p[i]) return 0;
    return 1;
  }
  const unsigned char* upper = host->upper_case;
  for (int32_t i = 0; i < length; ++i)
    if (upper[a[i]] != upper[p[i]]) return 0;
  return 1;
}

/* Records a match; returns 0 when the scan must stop (first match only, or
 * the batch is full). */
static inline __attribute__((always_inline)) int add_match(search* state, int32_t at) {
  state->matches[state->match_count++] = at;
  state->next_allowed = at + state->pattern_length;
  return state->replace_all && state->match_count < BATCH;
}

/* Checks the candidates of one block: bit i of mask stands for position
 * base + i. Returns 0 when the search is over. */
static int check_candidates(search* state, int32_t base, uint64_t mask) {
  while (mask) {
    const int32_t at = base + __builtin_ctzll(mask);
    mask &= mask - 1;
    if (at >= state->next_allowed && equal_at(state, at) && !add_match(state, at)) return 0;
  }
  return 1;
}

/* Positions from..last one at a time: short sources, the tail, and
 * patterns whose bytes fold into too many forms for the vector filter. The
 * first and last byte are tested before anything else. */
static void scan_scalar(search* state, int32_t from, int32_t last) {
  const unsigned char* s = state->s;
  const int32_t span = state->pattern_length - 1;
  if (!state->ignore_case) {
    const unsigned char first = state->pattern[0], final = state->pattern[span];
    for (int32_t at = from; at <= last; ++at)
      if (s[at] == first && s[at + span] == final && at >= state->next_allowed && equal_at(state, at) &&
          !add_match(state, at))
        return;
    return;
  }
  const unsigned char* upper = host->upper_case;
  const unsigned char first = upper[state->pattern[0]], final = upper[state->pattern[span]];
  for (int32_t at = from; at <= last; ++at)
    if (upper[s[at]] == first && upper[s[at + span]] == final && at >= state->next_allowed && equal_at(state, at) &&
        !add_match(state, at))
      return;
}

/* The vector filters: a position is a candidate when its byte is one of the
 * forms of the pattern's first byte and the byte pattern_length - 1 further
 * is one of the forms of its last. */
/* The candidates among the 16 positions from p on: bit i is set when p[i]
 * is one of the first forms and p[i + span] one of the last. */
static inline __attribute__((always_inline)) uint32_t block_candidates(const unsigned char* p, int32_t span,
                                                                       const __m128i* first, int first_count,
                                                                       const __m128i* last, int last_count) {
  const __m128i head = _mm_loadu_si128((const __m128i*)p);
  const __m128i tail = _mm_loadu_si128((const __m128i*)(p + span));
  __m128i head_hits = _mm_cmpeq_epi8(head, first[0]);
  for (int i = 1; i < first_count; ++i) head_hits = _mm_or_si128(head_hits, _mm_cmpeq_epi8(head, first[i]));
  __m128i tail_hits = _mm_cmpeq_epi8(tail, last[0]);
  for (int i = 1; i < last_count; ++i) tail_hits = _mm_or_si128(tail_hits, _mm_cmpeq_epi8(tail, last[i]));
  return (uint32_t)_mm_movemask_epi8(_mm_and_si128(head_hits, tail_hits));
}

static int32_t scan_sse2(search* state, int32_t from, const unsigned char* first_forms, int first_count,
                         const unsigned char* last_forms, int last_count) {
  const int32_t span = state->pattern_length - 1;
  const int32_t last_start = state->s_length - state->pattern_length - 15; /* last block fully inside s */
  __m128i first[MAX_FOLD_CLASS], last[MAX_FOLD_CLASS];
  for (int i = 0; i < first_count; ++i) first[i] = _mm_set1_epi8((char)first_forms[i]);
  for (int i = 0; i < last_count; ++i) last[i] = _mm_set1_epi8((char)last_forms[i]);
  int32_t at = from;
  for (; at <= last_start; at += 16) {
    const uint32_t mask = block_candidates(state->s + at, span, first, first_count, last, last_count);
    if (mask && !check_candidates(state, at, mask)) return -1;
  }
  return at;
}

/* The candidates among the 64 positions at p for one form each of the first
 * and the last byte, bit i for position p + i, from the block's two halves
 * already loaded (the one pass stores them too). */
__attribute__((target("avx2"))) static inline __attribute__((always_inline)) uint64_t wide_block_candidates(
    const unsigned char* p, int32_t span, __m256i x0, __m256i x1, __m256i first, __m256i last) {
  const __m256i hits0 =
      _mm256_and_si256(_mm256_cmpeq_epi8(x0, first), _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i*)(p + span)), last));
  const __m256i hits1 = _mm256_and_si256(_mm256_cmpeq_epi8(x1, first),
                                         _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i*)(p + 32 + span)), last));
  return (uint32_t)_mm256_movemask_epi8(hits0) | (uint64_t)(uint32_t)_mm256_movemask_epi8(hits1) << 32;
}

__attribute__((target("avx2"))) static int32_t scan_avx2(search* state, int32_t from,
                                                          const unsigned char* first_forms, int first_count,
                                                          const unsigned char* last_forms, int last_count) {
  const int32_t span = state->pattern_length - 1;
  const int32_t last_start = state->s_length - state->pattern_length - 31;
  __m256i first[MAX_FOLD_CLASS], last[MAX_FOLD_CLASS];
  for (int i = 0; i < first_count; ++i) first[i] = _mm256_set1_epi8((char)first_forms[i]);
  for (int i = 0; i < last_count; ++i) last[i] = _mm256_set1_epi8((char)last_forms[i]);
  int32_t at = from;
  if (first_count == 1 && last_count == 1) {
    /* One form of each byte (the usual case): 64 positions a round, one
     * branch for both halves. */
    for (; at + 32 <= last_start; at += 64) {
      const unsigned char* p = state->s + at;
      const uint64_t mask = wide_block_candidates(p, span, _mm256_loadu_si256((const __m256i*)p),
                                                  _mm256_loadu_si256((const __m256i*)(p + 32)), first[0], last[0]);
      if (!mask) continue;
      const uint32_t mask0 = (uint32_t)mask, mask1 = (uint32_t)(mask >> 32);
      if ((mask0 && !check_candidates(state, at, mask0)) || (mask1 && !check_candidates(state, at + 32, mask1))) {
        _mm256_zeroupper();
        return -1;
      }
    }
  }
  for (; at <= last_start; at += 32) {
    const __m256i head = _mm256_loadu_si256((const __m256i*)(state->s + at));
    const __m256i tail = _mm256_loadu_si256((const __m256i*)(state->s + at + span));
    __m256i head_hits = _mm256_cmpeq_epi8(head, first[0]);
    for (int i = 1; i < first_count; ++i) head_hits = _mm256_or_si256(head_hits, _mm256_cmpeq_epi8(head, first[i]));
    __m256i tail_hits = _mm256_cmpeq_epi8(tail, last[0]);
    for (int i = 1; i < last_count; ++i) tail_hits = _mm256_or_si256(tail_hits, _mm256_cmpeq_epi8(tail, last[i]));
    const uint32_t mask = (uint32_t)_mm256_movemask_epi8(_mm256_and_si256(head_hits, tail_hits));
    if (mask && !check_candidates(state, at, mask)) {
      _mm256_zeroupper();
      return -1;
    }
  }
  _mm256_zeroupper();
  return at;
}

typedef int32_t (*scan_function)(search*, int32_t, const unsigned char*, int, const unsigned char*, int);
static scan_function scan_vector = scan_sse2;

/* AVX2 needs the instructions (CPUID leaf 7) and an operating system that
 * saves the YMM registers (OSXSAVE, and XCR0 bits 1 and 2). */
static int has_avx2(void) {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return 0;
  unsigned xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6) != 6) return 0;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

/* With AVX-512 (below) the scan takes every position up to the last in
 * registers of 64, ignore-case included. */
static int use_avx512;
#define MAX_COMPRESSED_REPLACEMENT 8
static int scan_avx512(search* state, int32_t from);
static int32_t compress_in_one_pass(search* state, char* value, int64_t* length, int32_t* copied,
                                    const char* new_pattern, int32_t new_length);

/* Gathers the matches at from or after into the batch, which the caller has
 * emptied. */
static void find_matches(search* state, int32_t from) {
  const int32_t last = state->s_length - state->pattern_length;
  if (last - from < 15) { /* too short for a vector block: no setup at all */
    scan_scalar(state, from, last);
    return;
  }
  if (use_avx512) {
    scan_avx512(state, from);
    return;
  }
  const unsigned char single_first[1] = {state->pattern[0]};
  const unsigned char single_last[1] = {state->pattern[state->pattern_length - 1]};
  const unsigned char* first_forms = single_first;
  const unsigned char* last_forms = single_last;
  int first_count = 1, last_count = 1;
  if (state->ignore_case) {
    first_forms = fold_class[single_first[0]];
    first_count = fold_class_size[single_first[0]];
    last_forms = fold_class[single_last[0]];
    last_count = fold_class_size[single_last[0]];
  }
  int32_t at = from;
  if (first_count < MAX_FOLD_CLASS && last_count < MAX_FOLD_CLASS) {
    if (last - from >= 63) at = scan_vector(state, at, first_forms, first_count, last_forms, last_count);
    /* What the wide filter leaves, 16 bytes at a time where they fit. */
    if (at >= 0) at = scan_sse2(state, at, first_forms, first_count, last_forms, last_count);
    if (at < 0) return;
  }
  scan_scalar(state, at, last);
}

/* memcpy that accepts the null string for a copy of nothing. The short
 * pieces of short strings are copied in line, with two overlapping moves of
 * the widest size that fits: a call of memcpy would cost more. */
static inline __attribute__((always_inline)) void copy(char* to, const char* from, int32_t count) {
  if (count > 64) {
    memcpy(to, from, (size_t)count);
  } else if (count > 32) {
    const __m128i a = _mm_loadu_si128((const __m128i*)from);
    const __m128i b = _mm_loadu_si128((const __m128i*)(from + 16));
    const __m128i c = _mm_loadu_si128((const __m128i*)(from + count - 32));
    const __m128i d = _mm_loadu_si128((const __m128i*)(from + count - 16));
    _mm_storeu_si128((__m128i*)to, a);
    _mm_storeu_si128((__m128i*)(to + 16), b);
    _mm_storeu_si128((__m128i*)(to + count - 32), c);
    _mm_storeu_si128((__m128i*)(to + count - 16), d);
  } else if (count >= 16) {
    const __m128i head = _mm_loadu_si128((const __m128i*)from);
    const __m128i tail = _mm_loadu_si128((const __m128i*)(from + count - 16));
    _mm_storeu_si128((__m128i*)to, head);
    _mm_storeu_si128((__m128i*)(to + count - 16), tail);
  } else if (count >= 8) {
    uint64_t head, tail;
    memcpy(&head, from, 8);
    memcpy(&tail, from + count - 8, 8);
    memcpy(to, &head, 8);
    memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head, tail;
    memcpy(&head, from, 4);
    memcpy(&tail, from + count - 4, 4);
    memcpy(to, &head, 4);
    memcpy(to + count - 4, &tail, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

/* Results this long are written past the caches: they would only push the
 * source out of them, and nobody reads them back soon. */
#define STREAM_THRESHOLD (4 << 20)

/* A copy with non-temporal stores for whole 64-byte lines of the target, the
 * partial lines at either end with ordinary ones. The caller fences. */
static void copy_stream(char* to, const char* from, int32_t count) {
  if (count < 256) {
    copy(to, from, count);
    return;
  }
  const int32_t head = (int32_t)(-(uintptr_t)to & 63);
  memcpy(to, from, (size_t)head);
  to += head;
  from += head;
  count -= head;
  for (; count >= 64; count -= 64, to += 64, from += 64) {
    const __m128i a = _mm_loadu_si128((const __m128i*)from);
    const __m128i b = _mm_loadu_si128((const __m128i*)(from + 16));
    const __m128i c = _mm_loadu_si128((const __m128i*)(from + 32));
    const __m128i d = _mm_loadu_si128((const __m128i*)(from + 48));
    _mm_stream_si128((__m128i*)to, a);
    _mm_stream_si128((__m128i*)(to + 16), b);
    _mm_stream_si128((__m128i*)(to + 32), c);
    _mm_stream_si128((__m128i*)(to + 48), d);
  }
  copy(to, from, count);
}

/* A block of length characters for the result: the caller's old value when
 * it is ours alone (resizing it costs less than a fresh block and the release
 * of the old one; at the same length it costs nothing), else a fresh one. */
static inline __attribute__((always_inline)) char* result_block(char** result, const char* s,
                                                                const char* old_pattern, const char* new_pattern,
                                                                int32_t length) {
  char* old = *result;
  if (old && morvane_header(old)->ref_count == 1 && old != s && old != old_pattern && old != new_pattern) {
    *result = NULL;
    return morvane_header(old)->length == length ? old : host->resize(old, length);
  }
  return host->allocate(length);
}

/* Sources this long or shorter take a path of their own: searched one
 * position at a time with no setup for the vector filters, the matches kept
 * in a small array, the result written in line at its exact size. */
#define SHORT_SOURCE 64

static inline __attribute__((always_inline)) char* replace_short(const char* s, int32_t s_length,
                                                                const char* old_pattern, int32_t old_length,
                                                                const char* new_pattern, int32_t new_length,
                                                                uint8_t flags, char** result) {
  const unsigned char* source = (const unsigned char*)s;
  const unsigned char* pattern = (const unsigned char*)old_pattern;
  const unsigned char* fold = flags & MORVANE_IGNORE_CASE ? host->upper_case : same_case;
  const unsigned char first = fold[pattern[0]];
  const int32_t last = s_length - old_length;
  const int32_t span = old_length - 1;
  const unsigned char final = pattern[span];
  const int first_count = fold == same_case ? 1 : fold_class_size[pattern[0]];
  const int last_count = fold == same_case ? 1 : fold_class_size[final];
  int32_t matches[SHORT_SOURCE];
  int32_t count = 0;
  if (last >= 15 && first_count < MAX_FOLD_CLASS && last_count < MAX_FOLD_CLASS) {
    /* At least 16 positions: the vector filter over blocks that stay inside
     * the source, the last one overlapping the one before, gives every
     * candidate at once as the bits of one mask. */
    __m128i first_forms[MAX_FOLD_CLASS], last_forms[MAX_FOLD_CLASS];
    for (int i = 0; i < first_count; ++i)
      first_forms[i] = _mm_set1_epi8((char)(fold == same_case ? pattern[0] : fold_class[pattern[0]][i]));
    for (int i = 0; i < last_count; ++i)
      last_forms[i] = _mm_set1_epi8((char)(fold == same_case ? final : fold_class[final][i]));
    uint64_t mask = 0;
    int32_t at = 0;
    for (; at + 15 <= last; at += 16)
      mask |= (uint64_t)block_candidates(source + at, span, first_forms, first_count, last_forms, last_count) << at;
    if (at <= last)
      mask |= (uint64_t)block_candidates(source + last - 15, span, first_forms, first_count, last_forms, last_count)
              << (last - 15);
    int32_t next_allowed = 0;
    while (mask) {
      at = __builtin_ctzll(mask);
      mask &= mask - 1;
      if (at < next_allowed) continue;
      int32_t i = 1;
      while (i < span && fold[source[at + i]] == fold[pattern[i]]) ++i;
      if (i < span) continue;
      matches[count++] = at;
      if (!(flags & MORVANE_REPLACE_ALL)) break;
      next_allowed = at + old_length;
    }
  } else {
    for (int32_t at = 0; at <= last; ++at) {
      if (fold[source[at]] != first) continue;
      int32_t i = 1;
      while (i < old_length && fold[source[at + i]] == fold[pattern[i]]) ++i;
      if (i < old_length) continue;
      matches[count++] = at;
      if (!(flags & MORVANE_REPLACE_ALL)) break;
      at += old_length - 1;
    }
  }
  if (count == 0) return (char*)s;
  const int32_t length = s_length + count * (new_length - old_length);
  if (length == 0) return NULL;
  char* value = result_block(result, s, old_pattern, new_pattern, length);
  char* out = value;
  int32_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    copy(out, s + from, matches[i] - from);
    out += matches[i] - from;
    copy(out, new_pattern, new_length);
    out += new_length;
    from = matches[i] + old_length;
  }
  copy(out, s + from, s_length - from);
  return value;
}

/* Writes the batch's matches and the source between them from *copied on;
 * returns the end of what was written. */
static char* emit_batch(const search* state, char* out, const char* s, int32_t* copied, const char* new_pattern,
                        int32_t new_length, int stream) {
  const int32_t old_length = state->pattern_length;
  int32_t from = *copied;
  for (int32_t i = 0; i < state->match_count; ++i) {
    const int32_t at = state->matches[i];
    if (stream)
      copy_stream(out, s + from, at - from);
    else
      copy(out, s + from, at - from);
    out += at - from;
    copy(out, new_pattern, new_length);
    out += new_length;
    from = at + old_length;
  }
  *copied = from;
  return out;
}

/* Many matches of a short pattern, with AVX2: one pass in which every
 * 64-byte block of the source is stored to the result as soon as it is
 * loaded for the filter, so the source is read from memory once and the
 * writes go along with the reads. A match then writes its replacement over
 * what the block put there and moves the rest of the block along; output
 * position p + delta holds source position p. Starts at *copied, the
 * source the *length bytes of output stand for so far; returns where the
 * scan stopped (near the end, or where the result could not grow further)
 * and leaves *copied and *length at the end of what is written. */
__attribute__((target("avx2"))) static int32_t replace_in_one_pass(search* state, char** value, int64_t* capacity,
                                                                   int64_t* length, int32_t* copied,
                                                                   const char* new_pattern, int32_t new_length) {
  const char* s = (const char*)state->s;
  const int32_t old_length = state->pattern_length, span = old_length - 1;
  const int32_t last_block = state->s_length - old_length - 63; /* filter loads stay inside s */
  const int64_t growth = new_length - old_length;
  /* Room one block may need: itself, its replacements and the moved rest. */
  const int64_t margin = 128 + 64 * (growth > 0 ? growth : 0);
  const __m256i first = _mm256_set1_epi8((char)state->pattern[0]);
  const __m256i final = _mm256_set1_epi8((char)state->pattern[span]);
  int64_t delta = *length - *copied;
  char* out = *value;
  int32_t at = *copied;
  for (; at <= last_block; at += 64) {
    if (at + delta + margin > *capacity) {
      const int64_t grown = *capacity + *capacity / 2 + margin;
      if (grown > INT32_MAX) break; /* the batches take it from here */
      *capacity = grown;
      out = *value = host->resize(*value, (int32_t)grown);
    }
    const __m256i x0 = _mm256_loadu_si256((const __m256i*)(s + at));
    const __m256i x1 = _mm256_loadu_si256((const __m256i*)(s + at + 32));
    if (at >= state->next_allowed) {
      _mm256_storeu_si256((__m256i*)(out + at + delta), x0);
      _mm256_storeu_si256((__m256i*)(out + at + 32 + delta), x1);
    } else if (state->next_allowed < at + 64) { /* a match from the block before ends in this one */
      copy(out + state->next_allowed + delta, s + state->next_allowed, at + 64 - state->next_allowed);
    }
    uint64_t mask = wide_block_candidates(state->s + at, span, x0, x1, first, final);
    while (mask) {
      const int32_t c = at + __builtin_ctzll(mask);
      mask &= mask - 1;
      if (c < state->next_allowed || !equal_at(state, c)) continue;
      copy(out + c + delta, new_pattern, new_length);
      delta += growth;
      const int32_t rest = state->next_allowed = c + old_length;
      if (rest < at + 64) {
        if (at + 128 <= state->s_length) {
          /* 64 bytes from the rest on: what lies past this block the next
           * block stores again at the same place. */
          const __m256i r0 = _mm256_loadu_si256((const __m256i*)(s + rest));
          const __m256i r1 = _mm256_loadu_si256((const __m256i*)(s + rest + 32));
          _mm256_storeu_si256((__m256i*)(out + rest + delta), r0);
          _mm256_storeu_si256((__m256i*)(out + rest + 32 + delta), r1);
        } else {
          copy(out + rest + delta, s + rest, at + 64 - rest);
        }
      }
    }
  }
  _mm256_zeroupper();
  *copied = at > state->next_allowed ? at : state->next_allowed;
  *length = *copied + delta;
  return at;
}

/* Sources longer than SHORT_SOURCE: the vector filters, and batches of
 * matches written out as they are found. */
static __attribute__((noinline)) char* replace_long(const char* s, int32_t s_length, const char* old_pattern,
                                                    int32_t old_length, const char* new_pattern, int32_t new_length,
                                                    uint8_t flags, char** result) {
  char* value;
  search state;
  state.s = (const unsigned char*)s;
  state.s_length = s_length;
  state.pattern = (const unsigned char*)old_pattern;
  state.pattern_length = old_length;
  state.ignore_case = (flags & MORVANE_IGNORE_CASE) != 0;
  state.replace_all = (flags & MORVANE_REPLACE_ALL) != 0;
  state.next_allowed = 0;
  state.match_count = 0;
  find_matches(&state, 0);
  int32_t copied = 0;
  if (state.match_count == 0) {
    value = (char*)s;
  } else if (!state.replace_all || state.match_count < BATCH) {
    /* Every match is known: the result at its exact size. */
    const int32_t length = s_length + state.match_count * (new_length - old_length);
    value = result_block(result, s, old_pattern, new_pattern, length);
    char* out = emit_batch(&state, value, s, &copied, new_pattern, new_length, 0);
    copy(out, s + copied, s_length - copied);
  } else {
    /* Many matches: one pass that writes each batch while its part of the
     * source is still in the cache, into a block sized for the worst case
     * (a replacement no longer than the pattern never makes the result
     * grow) or, for a longer one, for what the first batch predicts; it
     * grows if need be and is cut to size at the end. */
    const int64_t growth = new_length - old_length;
    int64_t capacity = s_length;
    if (growth > 0) {
      const int64_t scanned = state.next_allowed;
      const int64_t predicted = (int64_t)BATCH * s_length / scanned;
      const int64_t worst = s_length / old_length;
      capacity += growth * (predicted + predicted / 8 + 16 < worst ? predicted + predicted / 8 + 16 : worst);
      if (capacity > INT32_MAX) capacity = INT32_MAX;
    }
    value = result_block(result, s, old_pattern, new_pattern, (int32_t)capacity);
    const int stream = capacity >= STREAM_THRESHOLD;
    int64_t length = 0;
    int one_pass = scan_vector == scan_avx2 && !state.ignore_case && old_length <= 64 && new_length <= 64;
    for (;;) {
      const int32_t batch_end = state.matches[state.match_count - 1] + old_length;
      const int64_t needed = length + (batch_end - copied) + growth * state.match_count + (s_length - batch_end);
      if (needed > capacity) {
        capacity = needed + (needed - length) / 2 > INT32_MAX ? INT32_MAX : needed + (needed - length) / 2;
        value = host->resize(value, (int32_t)capacity);
      }
      length = emit_batch(&state, value + length, s, &copied, new_pattern, new_length, stream) - value;
      if (state.match_count < BATCH) break;
      int32_t from = state.next_allowed;
      if (one_pass) { /* the bulk of many matches, once they are seen to be many */
        one_pass = 0;
        from = use_avx512 && new_length <= old_length && new_length <= MAX_COMPRESSED_REPLACEMENT
                   ? compress_in_one_pass(&state, value, &length, &copied, new_pattern, new_length)
                   : replace_in_one_pass(&state, &value, &capacity, &length, &copied, new_pattern, new_length);
      }
      state.match_count = 0;
      find_matches(&state, from);
      if (state.match_count == 0) break;
    }
    if (stream)
      copy_stream(value + length, s + copied, s_length - copied);
    else
      copy(value + length, s + copied, s_length - copied);
    if (stream) _mm_sfence();
    length += s_length - copied;
    if (length != capacity) value = host->resize(value, (int32_t)length);
  }
  return value;
}

/* Stores a fresh value (or null) in *result and releases what was there;
 * the release comes last, so that it is a jump. */
static inline __attribute__((always_inline)) void deliver_fresh(char* value, char** result) {
  char* old = *result;
  *result = value;
  if (old) host->release(old);
}

/* Inputs this long or shorter that are the result are copied, not shared. */
#define COPIED_INPUT 256

/* Does a equal b over length bytes (folded with upper, unless that is null)?
 * A few bytes are compared in line: a call of memcmp costs more. */
static inline __attribute__((always_inline)) int same_text(const char* a, const char* b, int32_t length,
                                                           const unsigned char* upper) {
  if (!upper && length > 16) return memcmp(a, b, (size_t)length) == 0;
  for (int32_t i = 0; i < length; ++i)
    if (upper ? upper[(unsigned char)a[i]] != upper[(unsigned char)b[i]] : a[i] != b[i]) return 0;
  return 1;
}

/* Is the caller's old value ours alone to write into? */
static inline __attribute__((always_inline)) int own_block(const char* old, const char* s, const char* old_pattern,
                                                           const char* new_pattern) {
  return old && morvane_header(old)->ref_count == 1 && old != s && old != old_pattern && old != new_pattern;
}

/* An input as the result: the source when nothing was replaced, the
 * replacement when it takes the place of the whole source. A short one is
 * copied, into the caller's old value when that is ours alone: in a caller
 * that reuses its variable, sharing costs more (an atomic count now, and the
 * next result needs a fresh block and the release of the shared one). But
 * when the old value holds the very text, the caller is asking again, and the
 * input is shared: from then on *result holds it and a call has nothing to
 * do. A long input is shared. */
static __attribute__((noinline)) void deliver_input(const char* input, const char* s, const char* old_pattern,
                                                    const char* new_pattern, char** result) {
  const int32_t length = morvane_header(input)->length;
  char* old = *result;
  if (length <= COPIED_INPUT) {
    char* value = NULL;
    if (!own_block(old, s, old_pattern, new_pattern)) {
      value = host->allocate(length);
    } else if (morvane_header(old)->length != length) {
      *result = NULL;
      value = host->resize(old, length);
    } else if (!same_text(old, input, length, NULL)) {
      *result = NULL;
      value = old;
    }
    if (value) {
      copy(value, input, length);
      deliver_fresh(value, result);
      return;
    }
  }
  *result = host->add_ref((char*)input);
  if (old) host->release(old);
}

/* Stores the value in *result, releasing what was there. A value that is an
 * input (nothing replaced, or the replacement for the whole source) needs
 * nothing at all when *result holds it already, as it does when the caller
 * asks again. */
static inline __attribute__((always_inline)) void deliver(char* value, const char* s, const char* old_pattern,
                                                          const char* new_pattern, char** result) {
  if (value && (value == s || value == new_pattern)) {
    if (*result != value) deliver_input(value, s, old_pattern, new_pattern, result); /* out of line: it needs a frame */
    return;
  }
  deliver_fresh(value, result);
}

/* A pattern as long as the source: the replacement when it is the whole
 * source, else the source. */
static __attribute__((noinline)) void replace_whole_or_nothing(const char* s, const char* old_pattern,
                                                               const char* new_pattern, uint8_t flags, char** result) {
  char* value = (char*)s;
  if (same_text(s, old_pattern, morvane_header(s)->length, flags & MORVANE_IGNORE_CASE ? host->upper_case : NULL))
    value = morvane_length(new_pattern) > 0 ? (char*)new_pattern : NULL;
  deliver(value, s, old_pattern, new_pattern, result);
}

/* The answers that need no search, for every instruction set: an empty
 * source gives null (even a block whose length field is 0), a pattern that
 * is empty or longer than the source gives the source, and a pattern as long
 * as the source either is the whole of it, which gives the replacement, or
 * matches nothing. They take a few instructions and no stack frame. Returns
 * 0 when there is a search to do. */
static inline __attribute__((always_inline)) int answered_without_search(const char* s, int32_t s_length,
                                                                         const char* old_pattern, int32_t old_length,
                                                                         const char* new_pattern, uint8_t flags,
                                                                         char** result) {
  if (__builtin_expect(s_length <= 0, 1)) { /* laid out without a jump: so short a call feels one */
    char* old = *result;
    *result = NULL;
    if (__builtin_expect(old != NULL, 0)) host->release(old);
    return 1;
  }
  if (old_length <= 0 || old_length > s_length) {
    deliver((char*)s, s, old_pattern, new_pattern, result);
    return 1;
  }
  if (old_length == s_length && s_length == 1) { /* one byte each: compared here */
    const unsigned char a = (unsigned char)s[0], b = (unsigned char)old_pattern[0];
    const int same = a == b || ((flags & MORVANE_IGNORE_CASE) && host->upper_case[a] == host->upper_case[b]);
    deliver(same ? (morvane_length(new_pattern) > 0 ? (char*)new_pattern : NULL) : (char*)s, s, old_pattern,
            new_pattern, result);
    return 1;
  }
  if (old_length == s_length) {
    replace_whole_or_nothing(s, old_pattern, new_pattern, flags, result);
    return 1;
  }
  return 0;
}

/* The routine's part for each length of source. Each takes the routine's
 * own arguments, so that the entry jumps to it, and delivers its result. */
static __attribute__((noinline)) void replace_short_source(const char* s, const char* old_pattern,
                                                           const char* new_pattern, uint8_t flags, char** result) {
  deliver(replace_short(s, morvane_header(s)->length, old_pattern, morvane_header(old_pattern)->length, new_pattern,
                        morvane_length(new_pattern), flags, result),
          s, old_pattern, new_pattern, result);
}

static __attribute__((noinline)) void replace_long_source(const char* s, const char* old_pattern,
                                                          const char* new_pattern, uint8_t flags, char** result) {
  deliver(replace_long(s, morvane_header(s)->length, old_pattern, morvane_header(old_pattern)->length, new_pattern,
                       morvane_length(new_pattern), flags, result),
          s, old_pattern, new_pattern, result);
}

static void replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
  const int32_t s_length = morvane_length(s);
  if (answered_without_search(s, s_length, old_pattern, morvane_length(old_pattern), new_pattern, flags, result))
    return;
  if (s_length <= SHORT_SOURCE)
    replace_short_source(s, old_pattern, new_pattern, flags, result);
  else
    replace_long_source(s, old_pattern, new_pattern, flags, result);
}

/* ---- AVX-512 (F, BW, VL, VBMI, VBMI2), when the processor has it ----
 * A register holds 64 bytes and a mask register one bit for each, so a source
 * of up to 64 bytes is one masked load (which never reads past the string),
 * its candidates one mask, and each piece of the result one masked load and
 * store. Ignore-case folds whole registers through the host's table with two
 * 128-byte lookups. */
#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")))

/* The host's upper-case table as four registers of 64 entries. */
static __m512i upper_table[4];

AVX512 static void load_upper_table(void) {
  for (int i = 0; i < 4; ++i) upper_table[i] = _mm512_loadu_si512((const void*)(host->upper_case + 64 * i));
}

/* Every byte of x through the upper-case table: the low seven bits pick the
 * entry in one of two 128-entry halves, the top bit picks the half. */
AVX512 static inline __attribute__((always_inline)) __m512i fold_upper(__m512i x) {
  const __m512i low = _mm512_permutex2var_epi8(upper_table[0], x, upper_table[1]);
  const __m512i high = _mm512_permutex2var_epi8(upper_table[2], x, upper_table[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

/* The first count bits, 0 <= count <= 64. */
AVX512 static inline __attribute__((always_inline)) uint64_t first_bits(int32_t count) {
  return _bzhi_u64(~0ull, (unsigned)count);
}

/* Masked loads never fault on the bytes they leave out, but when the 64
 * bytes reach into a page that is not mapped they cost hundreds of
 * nanoseconds. So when the bytes wanted end in the page of their first one
 * but the 64 would not, they are loaded as part of the 64 that end with that
 * page and moved into place. */
static const unsigned char byte_index[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                             16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                             32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                             48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

/* The count bytes (at most 64) at p, the rest zero. */
AVX512 static inline __attribute__((always_inline)) __m512i load_upto64(const void* p, int32_t count) {
  const uintptr_t offset = (uintptr_t)p & 4095;
  if (__builtin_expect(offset > 4096 - 64 && offset + (uintptr_t)count <= 4096, 0)) {
    const int32_t skipped = (int32_t)(offset - (4096 - 64)); /* bytes of the page before p */
    const __m512i page_tail =
        _mm512_maskz_loadu_epi8(first_bits(count) << skipped, (const char*)p - skipped);
    const __m512i index = _mm512_add_epi8(_mm512_loadu_si512((const void*)byte_index), _mm512_set1_epi8((char)skipped));
    return _mm512_maskz_permutexvar_epi8(first_bits(count), index, page_tail);
  }
  return _mm512_maskz_loadu_epi8(first_bits(count), p);
}

/* Does a longer pattern than 64 bytes match at s? Compared 64 bytes at a
 * time, the last 64 overlapping the ones before. */
AVX512 static __attribute__((noinline)) int long_pattern_at(const char* s, const char* old_pattern,
                                                            int32_t old_length, int ignore_case) {
  for (int32_t i = 0;; i += 64) {
    const int32_t at = i + 64 <= old_length ? i : old_length - 64;
    __m512i a = _mm512_loadu_si512(s + at), b = _mm512_loadu_si512(old_pattern + at);
    if (ignore_case) {
      a = fold_upper(a);
      b = fold_upper(b);
    }
    if (_mm512_cmpneq_epi8_mask(a, b)) return 0;
    if (at + 64 == old_length) return 1;
  }
}

/* Does the pattern (in pattern, folded for ignore-case, when it is no
 * longer than 64) match at s? */
AVX512 static inline __attribute__((always_inline)) int pattern_at(const char* s, const char* old_pattern,
                                                                  int32_t old_length, __m512i pattern,
                                                                  int ignore_case) {
  if (old_length > 64) return long_pattern_at(s, old_pattern, old_length, ignore_case);
  __m512i window = load_upto64(s, old_length);
  if (ignore_case) window = fold_upper(window);
  return !_mm512_mask_cmpneq_epi8_mask(first_bits(old_length), window, pattern);
}

/* check_candidates with the whole pattern compared in registers. */
AVX512 static inline __attribute__((always_inline)) int check_candidates_avx512(search* state, int32_t base,
                                                                                uint64_t mask, __m512i pattern) {
  const char* s = (const char*)state->s;
  const int32_t length = state->pattern_length;
  for (; mask; mask = _blsr_u64(mask)) {
    const int32_t at = base + (int32_t)_tzcnt_u64(mask);
    if (at >= state->next_allowed &&
        (length <= 2 || pattern_at(s + at, (const char*)state->pattern, length, pattern, state->ignore_case)) &&
        !add_match(state, at))
      return 0;
  }
  return 1;
}

/* Every position from from to the last, 64 at a time, the last block masked
 * to the positions left. Returns 0 when the search is over before that
 * (the batch is full, or the first match was all that was wanted). */
AVX512 static int scan_avx512(search* state, int32_t from) {
  const char* s = (const char*)state->s;
  const int32_t span = state->pattern_length - 1;
  const int32_t last = state->s_length - state->pattern_length;
  const unsigned char* fold = state->ignore_case ? host->upper_case : same_case;
  const __m512i first = _mm512_set1_epi8((char)fold[state->pattern[0]]);
  const __m512i final = _mm512_set1_epi8((char)fold[state->pattern[span]]);
  __m512i pattern = _mm512_setzero_si512();
  if (state->pattern_length > 2 && state->pattern_length <= 64) {
    pattern = load_upto64(state->pattern, state->pattern_length);
    if (state->ignore_case) pattern = fold_upper(pattern);
  }
  int32_t at = from;
  if (!state->ignore_case) /* two blocks a round while both fit, one branch for both */
    for (; at + 127 <= last; at += 128) {
      const uint64_t heads0 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + at), first);
      const uint64_t heads1 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + at + 64), first);
      if (!(heads0 | heads1)) continue; /* the first byte alone rules out most blocks, with half the loads */
      const uint64_t mask0 = heads0 & _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + at + span), final);
      const uint64_t mask1 = heads1 & _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + at + 64 + span), final);
      if (!(mask0 | mask1)) continue;
      if ((mask0 && !check_candidates_avx512(state, at, mask0, pattern)) ||
          (mask1 && !check_candidates_avx512(state, at + 64, mask1, pattern)))
        return 0;
    }
  for (; at <= last; at += 64) {
    const int32_t count = last - at + 1 < 64 ? last - at + 1 : 64;
    __m512i head = load_upto64(s + at, count);
    __m512i tail = load_upto64(s + at + span, count);
    if (state->ignore_case) {
      head = fold_upper(head);
      tail = fold_upper(tail);
    }
    const uint64_t mask =
        _mm512_mask_cmpeq_epi8_mask(_mm512_mask_cmpeq_epi8_mask(first_bits(count), head, first), tail, final);
    if (mask && !check_candidates_avx512(state, at, mask, pattern)) return 0;
  }
  return 1;
}

/* Many matches of a pattern whose replacement is no longer than itself
 * (case kept): each block of 64 bytes of the source is read once, and its
 * matches become masks. The replacement's bytes are blended in where each
 * match begins, the rest of the match is dropped, and one compress packs the
 * bytes kept, which are stored at once: no branch per match. A match that
 * reaches into the next block hands its masks on. Patterns that can overlap
 * themselves, or that are longer than the two bytes the filter sees, take
 * their candidates one by one. The result never runs ahead of the source,
 * so the block sized for the source has room for each store of 64. Works
 * like replace_in_one_pass. */
AVX512 static int32_t compress_in_one_pass(search* state, char* value, int64_t* length, int32_t* copied,
                                           const char* new_pattern, int32_t new_length) {
  const char* s = (const char*)state->s;
  const unsigned char* p = state->pattern;
  const int32_t old_length = state->pattern_length, span = old_length - 1;
  const int32_t last_block = state->s_length - old_length - 63; /* the loads stay inside s */
  const __m512i first = _mm512_set1_epi8((char)p[0]);
  const __m512i final = _mm512_set1_epi8((char)p[span]);
  const __m512i pattern = load_upto64(p, old_length);
  const uint64_t in_pattern = first_bits(old_length);
  int one_by_one = old_length > 2;
  for (int32_t d = 1; d < old_length && !one_by_one; ++d)
    one_by_one = memcmp(p, p + d, (size_t)(old_length - d)) == 0;
  __m512i bytes[MAX_COMPRESSED_REPLACEMENT];
  uint64_t carried_bytes[MAX_COMPRESSED_REPLACEMENT] = {0};
  for (int32_t k = 0; k < new_length; ++k) bytes[k] = _mm512_set1_epi8(new_pattern[k]);
  uint64_t carried_drop = 0;
  char* out = value + *length;
  int32_t next_allowed = state->next_allowed, last_start = next_allowed - old_length;
  int32_t at = *copied;
  for (; at <= last_block; at += 64) {
    const __m512i x = _mm512_loadu_si512(s + at);
    uint64_t matches =
        _mm512_cmpeq_epi8_mask(x, first) & _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + at + span), final);
    if (next_allowed > at) matches &= ~first_bits(next_allowed - at);
    if (one_by_one && matches) {
      uint64_t candidates = matches;
      matches = 0;
      while (candidates) {
        const int32_t i = (int32_t)_tzcnt_u64(candidates);
        if (old_length > 2 && _mm512_mask_cmpneq_epi8_mask(in_pattern, load_upto64(s + at + i, old_length), pattern)) {
          candidates = _blsr_u64(candidates);
          continue;
        }
        matches |= 1ull << i;
        candidates &= ~first_bits(i + old_length); /* (all of them from 64 on) */
      }
    }
    __m512i data = x;
    for (int32_t k = 0; k < new_length; ++k)
      data = _mm512_mask_blend_epi8((matches << k) | carried_bytes[k], data, bytes[k]);
    /* Each match drops the bytes from new_length to old_length after its
     * start: runs that do not touch, so one subtraction makes them all, and
     * its high half is what falls into the next block. */
    const unsigned __int128 runs = ((unsigned __int128)matches << old_length) - ((unsigned __int128)matches << new_length);
    const uint64_t keep = ~((uint64_t)runs | carried_drop);
    carried_drop = (uint64_t)(runs >> 64);
    for (int32_t k = 1; k < new_length; ++k) carried_bytes[k] = matches >> (64 - k);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, data));
    out += _mm_popcnt_u64(keep);
    if (matches) {
      last_start = at + 63 - (int32_t)_lzcnt_u64(matches);
      next_allowed = last_start + old_length;
    }
  }
  if (next_allowed > at) { /* the last match reaches past the last block: the rest of its replacement */
    const int32_t written = at - last_start;
    if (written < new_length) {
      copy(out, new_pattern + written, new_length - written);
      out += new_length - written;
    }
    at = next_allowed;
  }
  state->next_allowed = next_allowed;
  *copied = at;
  *length = out - value;
  return at;
}

/* Sources of up to MEDIUM_SOURCE bytes with AVX-512: the candidates of each
 * 64 positions come as one mask (first and last byte of the pattern in
 * place), a pattern longer than two bytes is compared whole at each one,
 * and a match takes out the candidates it overlaps. The matches are a bitmap
 * of the source, so the result is written at its exact size in one go;
 * with a replacement as long as the pattern it is the source with the
 * replacement stored over each match. */
#define MEDIUM_SOURCE 256
#define MEDIUM_WORDS (MEDIUM_SOURCE / 64)

AVX512 static inline __attribute__((always_inline)) char* replace_medium_avx512(const char* s, int32_t s_length,
                                                                                const char* old_pattern,
                                                                                int32_t old_length,
                                                                                const char* new_pattern,
                                                                                int32_t new_length, uint8_t flags,
                                                                                char** result, int32_t max_words) {
  const int ignore_case = flags & MORVANE_IGNORE_CASE;
  const int replace_all = flags & MORVANE_REPLACE_ALL;
  const int32_t span = old_length - 1;
  const int32_t starts = s_length - span; /* positions a match can begin at */
  const unsigned char* fold = ignore_case ? host->upper_case : same_case;
  const __m512i first = _mm512_set1_epi8((char)fold[(unsigned char)old_pattern[0]]);
  const __m512i final = _mm512_set1_epi8((char)fold[(unsigned char)old_pattern[span]]);
  __m512i pattern = _mm512_setzero_si512();
  if (old_length > 2 && old_length <= 64) {
    pattern = load_upto64(old_pattern, old_length);
    if (ignore_case) pattern = fold_upper(pattern);
  }
  const int32_t words = max_words == 1 ? 1 : (starts + 63) / 64;
  uint64_t matches[MEDIUM_WORDS] = {0};
  int32_t count = 0, next_allowed = 0;
  for (int32_t w = 0, base = 0; w < words; ++w, base += 64) {
    const int32_t n = starts - base < 64 ? starts - base : 64;
    __m512i head = load_upto64(s + base, n);
    __m512i tail = load_upto64(s + base + span, n);
    if (ignore_case) {
      head = fold_upper(head);
      tail = fold_upper(tail);
    }
    uint64_t candidates =
        _mm512_mask_cmpeq_epi8_mask(_mm512_mask_cmpeq_epi8_mask(first_bits(n), head, first), tail, final);
    if (old_length > 64 && candidates) { /* its middle byte too, before comparing so long a pattern */
      __m512i middle = load_upto64(s + base + old_length / 2, n);
      if (ignore_case) middle = fold_upper(middle);
      candidates = _mm512_mask_cmpeq_epi8_mask(candidates, middle,
                                               _mm512_set1_epi8((char)fold[(unsigned char)old_pattern[old_length / 2]]));
    }
    if (old_length == 1 && replace_all) { /* every candidate is a match, and none overlaps another */
      matches[w] = candidates;
      count += (int32_t)_mm_popcnt_u64(candidates);
      continue;
    }
    if (next_allowed > base) candidates &= ~first_bits(next_allowed - base < 64 ? next_allowed - base : 64);
    while (candidates) {
      const int32_t at = base + (int32_t)_tzcnt_u64(candidates);
      if (old_length > 2 && !pattern_at(s + at, old_pattern, old_length, pattern, ignore_case)) {
        candidates = _blsr_u64(candidates);
        continue;
      }
      matches[w] |= 1ull << (at - base);
      ++count;
      next_allowed = at + old_length;
      candidates &= ~first_bits(next_allowed - base < 64 ? next_allowed - base : 64);
      if (!replace_all) goto searched; /* the first match was all that was wanted */
    }
  }
searched:
  if (!count) return (char*)s;
  const int32_t length = s_length + count * (new_length - old_length);
  if (length == 0) return NULL;
  char* value = result_block(result, s, old_pattern, new_pattern, length);
  /* The result is written with plain stores: a load from anywhere in the 64
   * bytes a masked store spans waits until that store is done, and the
   * blocks next to the result are the next call's inputs and the
   * allocator's headers. */
  if (new_length == old_length) {
    copy(value, s, s_length);
    for (int32_t w = 0; w < words; ++w)
      for (uint64_t m = matches[w]; m; m = _blsr_u64(m)) {
        char* at = value + 64 * w + _tzcnt_u64(m);
        if (new_length == 1)
          *at = new_pattern[0];
        else
          copy(at, new_pattern, new_length);
      }
    return value;
  }
  char* out = value;
  int32_t from = 0;
  for (int32_t w = 0; w < words; ++w)
    for (uint64_t m = matches[w]; m; m = _blsr_u64(m)) {
      const int32_t at = 64 * w + (int32_t)_tzcnt_u64(m);
      copy(out, s + from, at - from);
      out += at - from;
      copy(out, new_pattern, new_length);
      out += new_length;
      from = at + old_length;
    }
  copy(out, s + from, s_length - from);
  return value;
}

/* The two sizes of source, each a part of its own like replace_short_source:
 * with one word of matches the compiler drops the loops over them. */
AVX512 static __attribute__((noinline)) void replace_upto64_avx512(const char* s, const char* old_pattern,
                                                                    const char* new_pattern, uint8_t flags,
                                                                    char** result) {
  deliver(replace_medium_avx512(s, morvane_header(s)->length, old_pattern, morvane_header(old_pattern)->length,
                                new_pattern, morvane_length(new_pattern), flags, result, 1),
          s, old_pattern, new_pattern, result);
}

AVX512 static __attribute__((noinline)) void replace_upto256_avx512(const char* s, const char* old_pattern,
                                                                     const char* new_pattern, uint8_t flags,
                                                                     char** result) {
  deliver(replace_medium_avx512(s, morvane_header(s)->length, old_pattern, morvane_header(old_pattern)->length,
                                new_pattern, morvane_length(new_pattern), flags, result, MEDIUM_WORDS),
          s, old_pattern, new_pattern, result);
}

static void replace_avx512(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags,
                           char** result) {
  const int32_t s_length = morvane_length(s);
  if (answered_without_search(s, s_length, old_pattern, morvane_length(old_pattern), new_pattern, flags, result))
    return;
  if (s_length <= 64)
    replace_upto64_avx512(s, old_pattern, new_pattern, flags, result);
  else if (s_length <= MEDIUM_SOURCE)
    replace_upto256_avx512(s, old_pattern, new_pattern, flags, result);
  else
    replace_long_source(s, old_pattern, new_pattern, flags, result);
}

/* AVX-512 needs the instructions (CPUID leaf 7: F, BW, VL, VBMI, VBMI2 and
 * BMI1/2; POPCNT and LZCNT besides) and an operating system that saves the
 * mask and upper ZMM registers (XCR0 bits 5 to 7 besides 1 and 2). */
static int has_avx512(void) {
  unsigned a, b, c, d;
  if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || !(c & bit_LZCNT)) return 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_POPCNT)) return 0;
  unsigned xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0xE6) != 0xE6) return 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  const unsigned ebx_needed = bit_AVX512F | bit_AVX512BW | bit_AVX512VL | bit_BMI | bit_BMI2;
  const unsigned ecx_needed = bit_AVX512VBMI | bit_AVX512VBMI2;
  return (b & ebx_needed) == ebx_needed && (c & ecx_needed) == ecx_needed;
}

/* Not const: the routine is chosen at load time, so a call goes straight to
 * the code for this processor. */
static morvane_contestant contestants[] = {
    {"StringReplace_MOD_SSE2_1", replace, "SSE2; AVX2, AVX-512 when present"},
};

/* The widest instruction set the processor and MORVANE_MODERN_ISA allow:
 * the variable ("sse2", "avx2") caps it, so the narrower paths can be tested
 * on a processor that has more. */
static int allowed(const char* level) {
  const char* cap = getenv("MORVANE_MODERN_ISA");
  if (!cap || !*cap) return 1;
  if (strcmp(level, "avx512") == 0) return strcmp(cap, "avx512") == 0;
  if (strcmp(level, "avx2") == 0) return strcmp(cap, "sse2") != 0;
  return 1;
}

MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* given_host) {
  static const morvane_contestant_list list = {MORVANE_CONTESTANT_ABI_VERSION, 1, contestants};
  host = given_host;
  build_fold_classes();
  scan_vector = scan_sse2;
  contestants[0].routine = replace;
  if (has_avx2() && allowed("avx2")) scan_vector = scan_avx2;
  use_avx512 = scan_vector == scan_avx2 && has_avx512() && allowed("avx512");
  if (use_avx512) {
    load_upper_table();
    contestants[0].routine = replace_avx512;
  }
  return &list;
}
