// The hand-written validation cases.
#include <cstdint>

#include "contestants/reference/reference.h"
#include "harness/core/test_sets.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

// A private heap copy, as a variable that owns its text holds it.
ByteString Owned(const ByteString& text) { return ByteString::FromBytes(text.Data(), text.Length()); }

ByteString Spaces(int32_t count) { return StringOfChar(' ', count); }

}  // namespace

// Copies a local table into ValidateTestSetArray, so that index and row number agree, and then
// builds row 24 in place. A repeated call starts over instead of appending.
void TestSets::FillValidateTestSetArray() {
  // The initialisers follow this order, with the expected result last, whereas TTestSet declares
  // it first. Four of the five fields share a type, so swapped values would still compile.
  struct Row {
    ByteString source, search, replace;
    TReplaceFlags flags;
    ByteString expected;
  };
  const ByteString S27T22 = StringOfChar('S', 27) + StringOfChar('T', 22);
  // The expected result of row 28 and the source of row 29, which turn a backspace into eight
  // spaces and back.
  const ByteString spaced_abc = Spaces(8) + "a"_bs + Spaces(8) + "b"_bs + Spaces(8) + "c"_bs;
  // Flag 1 replaces every match, 2 ignores case, 3 does both and 0 replaces the first exact match
  // only. Matches are taken from the left without overlap, and replaced text is not searched
  // again: in row 15 each "aaaaa" becomes "xxa", and row 40 keeps the \0\1 that its replacement
  // creates. An empty pattern leaves the source as it is (rows 7 and 32). The array bound makes an
  // extra row a compile error, but a missing one would leave an empty row at the end.
  const Row rows[VALIDATETESTNOMAX] = {
      /*  0 */ {"A"_bs, "A"_bs, "a"_bs, 1, "a"_bs},
      /*  1 */ {"ABCDEF"_bs, "ab"_bs, "ab"_bs, 2, "abCDEF"_bs},
      /*  2 */ {"ABCDEFABCDEF"_bs, "ABC"_bs, "XX"_bs, 0, "XXDEFABCDEF"_bs},
      /*  3 */ {"\0a"_bs, "A"_bs, "X"_bs, 2, "\0X"_bs},
      /*  4 */ {" a b c "_bs, "B "_bs, "X"_bs, 2, " a Xc "_bs},
      /*  5 */ {" a b c "_bs, "B"_bs, " X "_bs, 2, " a  X  c "_bs},
      /*  6 */ {"abc"_bs, "B"_bs, {}, 2, "ac"_bs},
      /*  7 */ {" a b c "_bs, {}, "X"_bs, 2, " a b c "_bs},
      /*  8 */ {" a b c "_bs, "b c"_bs, "X y Z"_bs, 2, " a X y Z "_bs},
      /*  9 */ {{}, "a"_bs, "b"_bs, 2, {}},
      /* 10 */ {"axayazafakamal"_bs, "a"_bs, "b"_bs, 1, "bxbybzbfbkbmbl"_bs},
      /* 11 */ {"\0\1"_bs, "\0\1"_bs, "\0"_bs, 1, "\0"_bs},
      /* 12 */ {"\0"_bs, "\0\1"_bs, "\0"_bs, 1, "\0"_bs},
      /* 13 */ {"\0\1\2"_bs, "\0\1"_bs, "\0"_bs, 1, "\0\2"_bs},
      /* 14 */ {"a"_bs, "a"_bs, {}, 3, {}},
      /* 15 */ {"aaaaabbbbbaaaaabbbbbaaaaabbbbb"_bs, "aa"_bs, "x"_bs, 3, "xxabbbbbxxabbbbbxxabbbbb"_bs},
      /* 16 */ {S27T22, StringOfChar('S', 27), "QQQ"_bs, 2, "QQQ"_bs + StringOfChar('T', 22)},
      /* 17 */ {S27T22, StringOfChar('S', 27), "QQQ"_bs, 3, "QQQ"_bs + StringOfChar('T', 22)},
      /* 18 */ {"aaaaaBBccVVDDvv"_bs, "vv"_bs, {}, 3, "aaaaaBBccDD"_bs},
      /* 19 */ {"\x9E"_bs, "\x9E"_bs, "\1"_bs, 2, "\1"_bs},
      /* 20 */ {"\x8A"_bs, "\x9A"_bs, "\1"_bs, 2, "\1"_bs},
      /* 21 */ {"\0\1"_bs, "\0\1"_bs, "ss"_bs, 1, "ss"_bs},
      /* 22 */ {"aa"_bs + StringOfChar('h', 38) + "aa"_bs, "aa"_bs, {}, 3, StringOfChar('h', 38)},
      /* 23 */ {StringOfChar('s', 28), "a"_bs, "a"_bs, 3, StringOfChar('s', 28)},
      /* 24 */ {{}, {}, {}, 0, {}},  // long row, built below
      /* 25 */ {Spaces(2), Spaces(1), {}, 1, {}},
      /* 26 */ {Spaces(2), Spaces(1), {}, 1, {}},
      /* 27 */ {Spaces(4), Spaces(2), Spaces(1), 1, Spaces(2)},
      /* 28 */ {"\ba\bb\bc"_bs, "\b"_bs, Spaces(8), 1, spaced_abc},
      /* 29 */ {spaced_abc, Spaces(8), "\b"_bs, 1, "\ba\bb\bc"_bs},
      /* 30 */ {"\0\1\0\1"_bs, "\0\1"_bs, "\0"_bs, 1, "\0\0"_bs},
      /* 31 */ {"lallallallallallal"_bs, "lallallal"_bs, "lallal"_bs, 3, "lallallallal"_bs},
      /* 32 */ {StringOfChar('A', 13), {}, "a"_bs, 2, StringOfChar('A', 13)},
      /* 33 */ {{}, StringOfChar('A', 13), "a"_bs, 3, {}},
      /* 34 */ {StringOfChar('S', 220) + StringOfChar('w', 6) + StringOfChar('S', 29), StringOfChar('w', 6),
                "kk"_bs, 1, StringOfChar('S', 220) + "kk"_bs + StringOfChar('S', 29)},
      /* 35 */ {"a"_bs, "a"_bs, {}, 2, {}},
      /* 36 */ {"a"_bs, "a"_bs, {}, 3, {}},
      /* 37 */ {"a"_bs, "a"_bs, {}, 0, {}},
      /* 38 */ {"A"_bs, "a"_bs, {}, 2, {}},
      /* 39 */ {"a"_bs, "A"_bs, "b"_bs, 3, "b"_bs},
      /* 40 */ {"\0\0\0\1"_bs, "\0\1"_bs, "\1\0"_bs, 3, "\0\0\1\0"_bs},
  };

  ValidateTestSetArray.assign(VALIDATETESTNOMAX, TTestSet{});
  for (uint32_t i = 0; i < VALIDATETESTNOMAX; ++i) {
    TTestSet& test = ValidateTestSetArray[i];
    test.DestinationString = Owned(rows[i].expected);
    test.SourceString = Owned(rows[i].source);
    test.SearchString = Owned(rows[i].search);
    test.ReplaceString = Owned(rows[i].replace);
    test.ReplaceFlags = rows[i].flags;
  }

  // The long row: "xX", 10,000 times "rr", "xX"; its expected result is what
  // the reference makes of it.
  TTestSet& long_row = ValidateTestSetArray[24];
  // 20,004 bytes with a match only at either end. ReplaceString stays empty from the table, so
  // both matches are to be deleted. This has to follow the loop, which would overwrite the row
  // with its placeholder.
  long_row.SourceString = "xX"_bs + StringOfChar('r', 20000) + "xX"_bs;
  long_row.SearchString = Owned("xX"_bs);
  long_row.ReplaceFlags = rfReplaceAll | rfIgnoreCase;
  // Needs the inputs and flags set first. Since the result is computed here, this row checks
  // agreement with the reference, and a change to StringReplaceRef can move the expected result
  // with it.
  StringReplaceRef(long_row.SourceString, long_row.SearchString, long_row.ReplaceString, long_row.ReplaceFlags,
                   long_row.DestinationString);
}

}  // namespace morvane
