/* Libraries the host must refuse, one fault each, chosen by REFUSAL. */
#include <morvane/contestant.h>

/* REFUSAL is compared with these in the #if lines below, where an undefined name would count as 0,
   so they have to be defined first and keep distinct non-zero values. */
#define NO_ENTRY 1
#define OTHER_ABI 2
#define NO_CONTESTANTS 3
#define NULL_ROUTINE 4
#define EMPTY_NAME 5
#define LONG_NAME 6
#define TAB_IN_NAME 7
#define LINE_END_IN_NAME 8
#define NON_PRINTABLE_NAME 9
#define TAKEN_NAME 10
#define HEADER_NAME 11

/* Does nothing and leaves *result alone; it is here to give the table a routine of the right
   signature. */
static void replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
  (void)s, (void)old_pattern, (void)new_pattern, (void)flags, (void)result;
}

#if REFUSAL == NULL_ROUTINE
#define ROUTINE 0
#else
#define ROUTINE replace
#endif

#if REFUSAL == EMPTY_NAME
#define NAME ""
#elif REFUSAL == LONG_NAME
#define NAME "StringReplace_LONG_PAS_1_012345678901234567890123456789012345678" /* 64 characters */
#elif REFUSAL == TAB_IN_NAME
#define NAME "StringReplace\tTAB"
#elif REFUSAL == LINE_END_IN_NAME
#define NAME "StringReplace\nLF"
#elif REFUSAL == NON_PRINTABLE_NAME
/* 0x7f is DEL, the first code past the printable ASCII range. */
#define NAME "StringReplace_\x7f"
#elif REFUSAL == TAKEN_NAME
/* Also the name of a built-in contestant. */
#define NAME "StringReplace_REF_PAS_1"
#elif REFUSAL == HEADER_NAME
#define NAME "[1] Running \"x\" benchmark version 1" /* what a result file's block header looks like */
#else
#define NAME "StringReplace_OK_PAS_1"
#endif

/* The first row is sound and the fault sits in the second, so a host that checked only the first
   row would accept the library. */
static const morvane_contestant contestants[] = {{"StringReplace_FINE_PAS_1", replace, "portable"}, {NAME, ROUTINE, "portable"}};

#if REFUSAL == NO_ENTRY
#define ENTRY morvane_contestant_list_of /* not the name the host looks for */
#else
#define ENTRY morvane_contestants
#endif

MORVANE_EXPORT const morvane_contestant_list* ENTRY(const morvane_host* host) {
  /* Static, because the host reads the list through the returned pointer after the call has ended. */
  static const morvane_contestant_list list = {
#if REFUSAL == OTHER_ABI
      MORVANE_CONTESTANT_ABI_VERSION + 1,
#else
      MORVANE_CONTESTANT_ABI_VERSION,
#endif
#if REFUSAL == NO_CONTESTANTS
      0,
#else
      2,
#endif
      contestants};
  (void)host;
  return &list;
}
