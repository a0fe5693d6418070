/* A fast contestant for today's processors.
 *
 * The search tests the pattern's first and last byte at 16 (SSE2) or 32
 * (AVX2, when CPUID and the operating system say the processor has it)
 * positions at once and compares the whole pattern only where both fit.
 * Matches are found in one pass and remembered; the result is then allocated
 * once at its exact size and filled with large copies. When nothing matches,
 * the source itself is returned, shared.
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

static void build_fold_classes(void) {
  for (int b = 0; b < 256; ++b) {
    fold_class_size[b] = 0;
    for (int c = 0; c < 256; ++c)
      if (host->upper_case[c] == host->upper_case[b] && fold_class_size[b] < MAX_FOLD_CLASS)
        fold_class[b][fold_class_size[b]++] = (unsigned char)c;
  }
}

/* The search state: the pattern, how to compare, and the matches found. */
typedef struct search {
  const unsigned char* s;
  int32_t s_length;
  const unsigned char* pattern;
  int32_t pattern_length;
  int ignore_case;
  int replace_all;
  int32_t next_allowed; /* matches do not overlap: none may start before this */
  int32_t* matches;
  int32_t match_count;
  int32_t match_capacity;
  int32_t local[256];
  int failed; /* out of scratch memory */
} search;

/* The filters have already seen the first and the last byte match; short
 * patterns are compared in line, since a call of memcmp costs more than the
 * comparison itself. */
static int equal_at(const search* state, int32_t at) {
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

/* Records a match; returns 0 when the search is over (first match only, or
 * no memory left for more). */
static int add_match(search* state, int32_t at) {
  if (state->match_count == state->match_capacity) {
    const int32_t capacity = state->match_capacity * 2;
    int32_t* grown = state->matches == state->local ? malloc((size_t)capacity * sizeof(int32_t))
                                                    : realloc(state->matches, (size_t)capacity * sizeof(int32_t));
    if (!grown) {
      state->failed = 1;
      return 0;
    }
    if (state->matches == state->local) memcpy(grown, state->local, sizeof(state->local));
    state->matches = grown;
    state->match_capacity = capacity;
  }
  state->matches[state->match_count++] = at;
  state->next_allowed = at + state->pattern_length;
  return state->replace_all;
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
static int32_t scan_sse2(search* state, int32_t from, const unsigned char* first_forms, int first_count,
                         const unsigned char* last_forms, int last_count) {
  const int32_t span = state->pattern_length - 1;
  const int32_t last_start = state->s_length - state->pattern_length - 15; /* last block fully inside s */
  __m128i first[MAX_FOLD_CLASS], last[MAX_FOLD_CLASS];
  for (int i = 0; i < first_count; ++i) first[i] = _mm_set1_epi8((char)first_forms[i]);
  for (int i = 0; i < last_count; ++i) last[i] = _mm_set1_epi8((char)last_forms[i]);
  int32_t at = from;
  for (; at <= last_start; at += 16) {
    const __m128i head = _mm_loadu_si128((const __m128i*)(state->s + at));
    const __m128i tail = _mm_loadu_si128((const __m128i*)(state->s + at + span));
    __m128i head_hits = _mm_cmpeq_epi8(head, first[0]);
    for (int i = 1; i < first_count; ++i) head_hits = _mm_or_si128(head_hits, _mm_cmpeq_epi8(head, first[i]));
    __m128i tail_hits = _mm_cmpeq_epi8(tail, last[0]);
    for (int i = 1; i < last_count; ++i) tail_hits = _mm_or_si128(tail_hits, _mm_cmpeq_epi8(tail, last[i]));
    const uint32_t mask = (uint32_t)_mm_movemask_epi8(_mm_and_si128(head_hits, tail_hits));
    if (mask && !check_candidates(state, at, mask)) return -1;
  }
  return at;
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

static void find_matches(search* state) {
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
  int32_t at = 0;
  if (first_count < MAX_FOLD_CLASS && last_count < MAX_FOLD_CLASS && state->s_length - state->pattern_length >= 15) {
    at = scan_vector(state, 0, first_forms, first_count, last_forms, last_count);
    /* What the wide filter leaves, 16 bytes at a time where they fit. */
    if (at >= 0 && scan_vector != scan_sse2) at = scan_sse2(state, at, first_forms, first_count, last_forms, last_count);
    if (at < 0) return;
  }
  scan_scalar(state, at, state->s_length - state->pattern_length);
}

/* memcpy that accepts the null string for a copy of nothing. */
static void copy(char* to, const char* from, int32_t count) {
  if (count > 0) memcpy(to, from, (size_t)count);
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
  } else {
    search state; /* field by field: zeroing the local match list would cost more than most searches */
    state.s = (const unsigned char*)s;
    state.s_length = s_length;
    state.pattern = (const unsigned char*)old_pattern;
    state.pattern_length = old_length;
    state.ignore_case = (flags & MORVANE_IGNORE_CASE) != 0;
    state.replace_all = (flags & MORVANE_REPLACE_ALL) != 0;
    state.next_allowed = 0;
    state.matches = state.local;
    state.match_count = 0;
    state.match_capacity = 256;
    state.failed = 0;
    find_matches(&state);
    if (state.match_count == 0 || state.failed) {
      value = host->add_ref((char*)s); /* a failed search leaves the source as it is */
    } else {
      const int32_t length = s_length + state.match_count * (new_length - old_length);
      char* old = *result;
      if (old && morvane_header(old)->ref_count == 1 && old != s && old != old_pattern && old != new_pattern) {
        /* The caller's old value is ours alone: resizing it costs less than
         * a fresh block and the release of the old one. */
        value = host->resize(old, length);
        *result = NULL;
      } else {
        value = host->allocate(length);
      }
      char* out = value;
      int32_t copied = 0;
      for (int32_t i = 0; i < state.match_count; ++i) {
        const int32_t at = state.matches[i];
        copy(out, s + copied, at - copied);
        out += at - copied;
        copy(out, new_pattern, new_length);
        out += new_length;
        copied = at + old_length;
      }
      copy(out, s + copied, s_length - copied);
    }
    if (state.matches != state.local) free(state.matches);
  }
  host->release(*result);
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
