/* A fast contestant for today's processors.
 *
 * The search tests the pattern's first and last byte at 16 (SSE2) or 32
 * (AVX2, when CPUID and the operating system say the processor has it)
 * positions at once and compares the whole pattern only where both fit.
 * Matches are gathered in batches of 64. When the first batch holds them all
 * (short sources, the first match only) the result is allocated at its exact
 * size; otherwise each batch is written out as soon as it is found, while its
 * part of the source is still in the cache, into a block sized ahead and cut
 * to size at the end. With AVX2, a short pattern and a short replacement,
 * the rest after the first batch takes one pass that stores each block of
 * the source to the result as it is filtered and patches the matches in.
 * Long results are written with non-temporal stores.
 * Sources of up to 64 bytes skip the batches: their candidates come one
 * position at a time or, from 16 positions on, as one mask of the 16-byte
 * filter, and the result is written in line at its exact size, into the
 * caller's old value when that is the routine's alone.
 * When nothing matches, the source itself is returned, shared.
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
static int check_candidates(search* state, int32_t base, uint32_t mask) {
  while (mask) {
    const int32_t at = base + __builtin_ctz(mask);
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

/* Gathers the matches at from or after into the batch, which the caller has
 * emptied. */
static void find_matches(search* state, int32_t from) {
  const int32_t last = state->s_length - state->pattern_length;
  if (last - from < 15) { /* too short for a vector block: no setup at all */
    scan_scalar(state, from, last);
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
  if (count >= 16) {
    memcpy(to, from, (size_t)count);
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
static inline char* result_block(char** result, const char* s, const char* old_pattern, const char* new_pattern,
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

static __attribute__((noinline)) char* replace_short(const char* s, int32_t s_length, const char* old_pattern, int32_t old_length,
                           const char* new_pattern, int32_t new_length, uint8_t flags, char** result) {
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
  if (count == 0) return host->add_ref((char*)s);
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
    value = host->add_ref((char*)s);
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
        from = replace_in_one_pass(&state, &value, &capacity, &length, &copied, new_pattern, new_length);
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

static void replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
  const int32_t s_length = morvane_length(s);
  const int32_t old_length = morvane_length(old_pattern);
  const int32_t new_length = morvane_length(new_pattern);
  char* value;
  if (s_length <= 0) {
    value = NULL; /* every empty string is null, even a block whose length field is 0 */
  } else if (old_length <= 0 || old_length > s_length) {
    value = host->add_ref((char*)s);
  } else if (s_length <= SHORT_SOURCE) {
    value = replace_short(s, s_length, old_pattern, old_length, new_pattern, new_length, flags, result);
  } else {
    value = replace_long(s, s_length, old_pattern, old_length, new_pattern, new_length, flags, result);
  }
  if (*result) host->release(*result);
  *result = value;
}

static const morvane_contestant contestants[] = {
    {"StringReplace_MOD_SSE2_1", replace, "SSE2, AVX2 when present"},
};

MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* given_host) {
  static const morvane_contestant_list list = {MORVANE_CONTESTANT_ABI_VERSION, 1, contestants};
  host = given_host;
  build_fold_classes();
  if (has_avx2()) scan_vector = scan_avx2;
  return &list;
}
