/* A replace routine that keeps every rule of docs/CONTESTANTS.md, except the
 * one that BREAK names at compile time (none when BREAK is 0). Some breaks
 * are not breaks at all: the guide allows them, and the routine must pass. */
#include <morvane/contestant.h>
#include <stdlib.h> /* malloc, for the block the host refuses */
#include <string.h>

#define KEEPS_EVERY_RULE 0
#define EMPTY_SOURCE_SHARED 1    /* an empty but non-null source is returned through add_ref */
#define LENGTH_FROM_TERMINATOR 2 /* lengths from strlen */
#define EMPTY_PATTERN_MATCHES 3  /* an empty pattern matches in front of the source */
#define ASCII_FOLDING 4          /* ignore case folds a-z only */
#define OVERLAPPING_MATCHES 5    /* the search goes on one character after a match's start */
#define OLD_RESULT_KEPT 6        /* *result is overwritten without releasing it */
#define INPUT_RETURNED_UNSHARED 7 /* the source is returned without add_ref */
#define MALLOC_RESULT 8          /* the result's block comes from malloc */
#define PATTERN_FOLDED_IN_PLACE 9 /* ignore case folds the pattern in place */
#define READS_PAST_THE_END 10    /* compares whole patterns from every position of the source */
#define REPLACES_EVERY_MATCH 11  /* the replace-all flag is ignored */
#define COPY_WHEN_UNCHANGED 12   /* allowed: a copy instead of the shared source */
#define OLD_RESULT_RELEASED_FIRST 13 /* allowed: *result released before the inputs are read */
#define SIZE_IN_32_BITS 14       /* the result's largest size computed in 32 bits */
#define EMPTY_PATTERN_LOOPS 15   /* with replace all, an empty pattern is found again at the same place */
#define RESIZES_SHARED_SOURCE 16 /* allowed: the result made by resizing a reference to the source from add_ref */

static const morvane_host* host;
#if BREAK == EMPTY_PATTERN_LOOPS
static int replacing_all;
#endif

static int32_t length_of(const char* s) {
#if BREAK == LENGTH_FROM_TERMINATOR
  return s ? (int32_t)strlen(s) : 0;
#else
  return morvane_length(s);
#endif
}

static unsigned char fold(unsigned char c) {
#if BREAK == ASCII_FOLDING
  return c >= 'a' && c <= 'z' ? (unsigned char)(c - 32) : c;
#else
  return host->upper_case[c];
#endif
}

static int matches_at(const char* s, int32_t at, const char* pattern, int32_t pattern_length, int ignore_case) {
  int differ = 0;
  for (int32_t i = 0; i < pattern_length; ++i) {
    const unsigned char a = (unsigned char)s[at + i], b = (unsigned char)pattern[i];
    differ |= ignore_case ? fold(a) != fold(b) : a != b;
#if BREAK != READS_PAST_THE_END
    if (differ) return 0;  /* no further: the rest may lie past the source's end */
#endif
  }
  return !differ;
}

/* The start of the next match at or after from, or -1. */
static int32_t next_match(const char* s, int32_t s_length, const char* pattern, int32_t pattern_length, int32_t from,
                          int ignore_case) {
#if BREAK == EMPTY_PATTERN_MATCHES
  if (pattern_length == 0) return from == 0 ? 0 : -1;
#elif BREAK == EMPTY_PATTERN_LOOPS
  if (pattern_length == 0) return replacing_all && s_length > 0 ? from : -1;
#else
  if (pattern_length == 0) return -1;
#endif
#if BREAK == READS_PAST_THE_END
  for (int32_t at = from; at < s_length; ++at)
#else
  for (int32_t at = from; at + pattern_length <= s_length; ++at)
#endif
    if (matches_at(s, at, pattern, pattern_length, ignore_case)) return at;
  return -1;
}

#if BREAK == MALLOC_RESULT
/* A block of the host's layout made with malloc, which the host refuses. */
static char* malloc_block(int32_t length) {
  morvane_string_header* block = malloc(sizeof(morvane_string_header) + (size_t)length + 1);
  block->ref_count = 1;
  block->length = length;
  char* text = (char*)(block + 1);
  text[length] = 0;
  return text;
}
#endif

/* The result's length; with store set its characters go to out as well. */
static int32_t build(const char* s, int32_t s_length, const char* old_pattern, int32_t old_length,
                     const char* new_pattern, int32_t new_length, int replace_all, int ignore_case, int32_t step,
                     int store, char* out, int32_t* matches) {
  int32_t written = 0, read = 0;
  *matches = 0;
  for (int32_t at = next_match(s, s_length, old_pattern, old_length, 0, ignore_case); at >= 0;
       at = next_match(s, s_length, old_pattern, old_length, at + step, ignore_case)) {
    if (store && at > read) memcpy(out + written, s + read, (size_t)(at - read));
    written += at > read ? at - read : 0;
    if (store && new_length > 0) memcpy(out + written, new_pattern, (size_t)new_length);
    written += new_length;
    read = at + old_length > read ? at + old_length : read;
    ++*matches;
    if (!replace_all) break;
  }
  if (store && s_length > read) memcpy(out + written, s + read, (size_t)(s_length - read));
  return written + (s_length > read ? s_length - read : 0);
}

static void replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
#if BREAK == OLD_RESULT_RELEASED_FIRST
  host->release(*result);
  *result = NULL;
#endif
  const int32_t s_length = length_of(s), old_length = length_of(old_pattern), new_length = length_of(new_pattern);
#if BREAK == REPLACES_EVERY_MATCH
  const int replace_all = 1;
#else
  const int replace_all = (flags & MORVANE_REPLACE_ALL) != 0;
#endif
  const int ignore_case = (flags & MORVANE_IGNORE_CASE) != 0;
#if BREAK == EMPTY_PATTERN_LOOPS
  replacing_all = replace_all;
#endif
#if BREAK == PATTERN_FOLDED_IN_PLACE
  if (ignore_case)
    for (int32_t i = 0; i < old_length; ++i) ((char*)old_pattern)[i] = (char)fold((unsigned char)old_pattern[i]);
#endif
#if BREAK == OVERLAPPING_MATCHES
  const int32_t step = 1;
#else
  const int32_t step = old_length;
#endif

  int32_t matches = 0;
  const int32_t length = build(s, s_length, old_pattern, old_length, new_pattern, new_length, replace_all, ignore_case,
                               step, 0, NULL, &matches);

  char* value;
  if (s_length == 0) {
#if BREAK == EMPTY_SOURCE_SHARED
    value = host->add_ref((char*)s);
#else
    value = NULL;
#endif
  } else if (matches == 0) {
#if BREAK == INPUT_RETURNED_UNSHARED
    value = (char*)s;
#elif BREAK == COPY_WHEN_UNCHANGED
    value = host->allocate(s_length);
    memcpy(value, s, (size_t)s_length);
#else
    value = host->add_ref((char*)s);
#endif
  } else {
#if BREAK == MALLOC_RESULT
    value = length > 0 ? malloc_block(length) : NULL;
#elif BREAK == SIZE_IN_32_BITS
    /* Room for a replacement in place of every pattern-long piece: 0 for a
     * 65536-byte source and replacement and a one-byte pattern. */
    const uint32_t most = new_length > old_length ? (uint32_t)s_length + (uint32_t)(s_length / old_length) *
                                                                              (uint32_t)(new_length - old_length)
                                                  : (uint32_t)s_length;
    value = host->allocate((int32_t)most);
#elif BREAK == RESIZES_SHARED_SOURCE
    /* A shared block is copied by resize; the source stays as it is. */
    value = host->resize(host->add_ref((char*)s), length);
#else
    value = host->allocate(length);
#endif
    build(s, s_length, old_pattern, old_length, new_pattern, new_length, replace_all, ignore_case, step, length > 0,
          value, &matches);
#if BREAK == SIZE_IN_32_BITS
    value = host->resize(value, length);
#endif
  }
#if BREAK != OLD_RESULT_KEPT && BREAK != OLD_RESULT_RELEASED_FIRST
  host->release(*result);
#endif
  *result = value;
}

static const morvane_contestant contestants[] = {{"StringReplace_RULE_PAS_" NAME_SUFFIX, replace, "portable"}};

MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* given_host) {
  static const morvane_contestant_list list = {MORVANE_CONTESTANT_ABI_VERSION, 1, contestants};
  host = given_host;
  return &list;
}
