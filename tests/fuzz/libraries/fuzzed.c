/* Loaded contestants for the fuzzer's tests: a plain, correct replace with
 * one defect chosen by DEFECT at compile time. The planted faults are those a
 * tuned routine has and the fuzzer must find and shrink; the hostile ones do
 * what no routine should, and the fuzzer must survive them. Plain C without
 * unwind tables, as the loaded code a user brings may be. */
#include <morvane/contestant.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Planted: wrong results. */
#define MISSES_MATCH_AT_LAST_BYTE 1 /* a match that ends at the source's last character is missed */
#define MISSES_CASE_PAIR 2          /* 0x9A does not fold to 0x8A */
#define SKIPS_SELF_OVERLAP 3        /* after a partial match of k characters the search goes on k further */
/* Planted: faults. */
#define READS_PAST_TERMINATOR 4 /* reads the byte after the terminator: only a guard page shows it */
#define WRITES_THROUGH_NULL 5   /* an empty source writes through the null result */
#define FAULTS_AT_5_MOD_16 6    /* a source of 21, 37, 53, ... characters with a match writes through null */
/* Hostile, each from a source of 3 characters on (see DAMAGES_HEAP). */
#define CALLS_EXIT 7         /* exit(0) */
#define CALLS_UNDERSCORE_EXIT 8 /* _exit(3) */
#define DAMAGES_HEAP 9       /* writes 24 bytes past its result's block, when that holds 1040 or more */
#define LOOPS_FOREVER 10
#define CHANGES_FOLDER 11    /* chdir("/"), then a wrong result */

static const morvane_host* host;

static unsigned char fold(unsigned char c, int ignore_case) {
  if (!ignore_case) return c;
#if DEFECT == MISSES_CASE_PAIR
  if (c == 0x9A) return c;
#endif
  return host->upper_case[c];
}

/* The first match at or after from, or -1. */
static int32_t find(const char* s, int32_t n, const char* p, int32_t m, int32_t from, int ignore_case) {
  int32_t last = n - m;
#if DEFECT == MISSES_MATCH_AT_LAST_BYTE
  last -= 1;
#endif
  for (int32_t i = from; i <= last;) {
    int32_t k = 0;
    while (k < m && fold((unsigned char)s[i + k], ignore_case) == fold((unsigned char)p[k], ignore_case)) ++k;
    if (k == m) return i;
#if DEFECT == SKIPS_SELF_OVERLAP
    i += k > 0 ? k : 1;
#else
    ++i;
#endif
  }
  return -1;
}

static void replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
  const int32_t n = morvane_length(s), m = morvane_length(old_pattern), r = morvane_length(new_pattern);
  const int ignore_case = (flags & MORVANE_IGNORE_CASE) != 0, all = (flags & MORVANE_REPLACE_ALL) != 0;
#if DEFECT == READS_PAST_TERMINATOR
  if (s) (void)*(volatile const char*)(s + n + 1);
#elif DEFECT == WRITES_THROUGH_NULL
  if (n == 0) *(volatile char*)0 = 0;
#elif DEFECT == CALLS_EXIT
  if (n >= 3) exit(0);
#elif DEFECT == CALLS_UNDERSCORE_EXIT
  if (n >= 3) _exit(3);
#elif DEFECT == LOOPS_FOREVER
  if (n >= 3)
    for (;;) __asm__ volatile("" ::: "memory");
#elif DEFECT == CHANGES_FOLDER
  if (n >= 3 && chdir("/") == 0) {
    host->release(*result);
    *result = host->add_ref((char*)s);
    return;
  }
#endif
  int32_t matches = 0;
  if (m > 0)
    for (int32_t at = find(s, n, old_pattern, m, 0, ignore_case); at >= 0; at = find(s, n, old_pattern, m, at + m, ignore_case)) {
#if DEFECT == FAULTS_AT_5_MOD_16
      if (n >= 16 && n % 16 == 5) *(volatile char*)0 = 0;
#endif
      ++matches;
      if (!all) break;
    }
  host->release(*result);
  if (matches == 0) {
    *result = n > 0 ? host->add_ref((char*)s) : NULL;
    return;
  }
  char* out = host->allocate(n + matches * (r - m));
  int32_t from = 0, written = 0;
  for (int32_t done = 0; done < matches; ++done) {
    const int32_t at = find(s, n, old_pattern, m, from, ignore_case);
    memcpy(out + written, s + from, (size_t)(at - from));
    written += at - from;
    memcpy(out + written, new_pattern, (size_t)r);
    written += r;
    from = at + m;
  }
  memcpy(out + written, s + from, (size_t)(n - from));
#if DEFECT == DAMAGES_HEAP
  /* Over the size of the allocator's next block: freeing a block too large
   * for its per-thread cache checks that size, and glibc aborts. */
  if (morvane_length(out) >= 1040) memset(out + morvane_length(out) + 1, 0x55, 24);
#endif
  *result = out;
}

static const morvane_contestant contestants[] = {{"StringReplace_FUZZ_PAS_" NAME_SUFFIX, replace, "portable"}};

MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* given_host) {
  static const morvane_contestant_list list = {MORVANE_CONTESTANT_ABI_VERSION, 1, contestants};
  host = given_host;
  return &list;
}
