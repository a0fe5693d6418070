/* Contestants that break the contract in one way each, chosen by MISBEHAVIOUR
 * at compile time. Built without unwind tables, like much plain C. The
 * replace is right (for the checks before the fault hits) except where the
 * misbehaviour says otherwise. */
#include <morvane/contestant.h>
#include <string.h>

#define NULL_WRITE 1
#define READ_FAR 2
#define ILLEGAL_INSTRUCTION 3
#define DIVIDE_BY_ZERO 4
#define LOOP_FOREVER 5
#define FOREIGN_BLOCK 6
#define WRONG_RESULT 7
#define RELEASE_INPUT 8
#define RESIZE_INPUT 9
#define DOUBLE_RELEASE 10
#define KEEP_ALLOCATED 11
#define TOO_MANY_REFERENCES 12
#define RETURN_UNSHARED_INPUT 13

static const morvane_host* host;
static volatile int zero = 0;

#if MISBEHAVIOUR == FOREIGN_BLOCK
/* A block of the host's layout that the host never made. */
static struct {
  morvane_string_header header;
  char text[4];
} foreign = {{1, 3}, "abc"};
#endif

static void replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
  (void)old_pattern;
  (void)new_pattern;
  (void)flags;
#if MISBEHAVIOUR == NULL_WRITE
  *(volatile char*)0 = 1;
#elif MISBEHAVIOUR == READ_FAR
  if (s) (void)*(volatile const char*)(s + ((int64_t)1 << 40));
#elif MISBEHAVIOUR == ILLEGAL_INSTRUCTION
  __asm__ volatile("ud2");
#elif MISBEHAVIOUR == DIVIDE_BY_ZERO
  *(volatile int*)&zero = 7 / zero;
#elif MISBEHAVIOUR == LOOP_FOREVER
  for (;;) *(volatile int*)&zero = 0;
#elif MISBEHAVIOUR == FOREIGN_BLOCK
  host->release(*result);
  *result = foreign.text;
  return;
#elif MISBEHAVIOUR == RELEASE_INPUT
  host->release((char*)s);
#elif MISBEHAVIOUR == RESIZE_INPUT
  if (s) (void)host->resize((char*)s, morvane_length(s));
#elif MISBEHAVIOUR == DOUBLE_RELEASE
  char* block = host->allocate(2);
  host->release(block);
  host->release(block);
#elif MISBEHAVIOUR == KEEP_ALLOCATED
  (void)host->allocate(2);
#elif MISBEHAVIOUR == TOO_MANY_REFERENCES
  for (int i = 0; i < 65; ++i) (void)host->allocate(1);
#elif MISBEHAVIOUR == RETURN_UNSHARED_INPUT
  host->release(*result);
  *result = (char*)s;
  return;
#endif
  /* WRONG_RESULT: the source, unchanged, whatever was asked. */
  host->release(*result);
  *result = host->add_ref((char*)s);
}

static const morvane_contestant contestants[] = {{"StringReplace_BAD_PAS_" NAME_SUFFIX, replace, "portable"}};

MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* given_host) {
  static const morvane_contestant_list list = {MORVANE_CONTESTANT_ABI_VERSION, 1, contestants};
  host = given_host;
  return &list;
}
