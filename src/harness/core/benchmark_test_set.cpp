// The benchmark test set: 54 fixed replace cases, short and long, first-match
// and many-match, two of them drawn from the process-wide generator.
#include <string>

#include "harness/core/test_sets.h"
#include "platform/random.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

// A count of 0 gives an empty string. count must not be negative, because the cast to size_t would
// turn it into a huge reservation.
std::string Times(int count, const std::string& text) {
  std::string result;
  result.reserve(static_cast<size_t>(count) * text.size());
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

const std::string kAlphabets = "abcdefghijklmnopqrstuvwyxzABCDEFGHIJKLMNOPQRSTUVWXYZ";  // y before x
// 116 bytes that hold "Zorvic" once, at offset 58, right after the upper-case "ZORVIC" at 52.
// kAlphabets must stay defined above it, since the globals of one file are initialized in the
// order they are written.
const std::string A44 = kAlphabets + "ZORVIC" + "Zorvic" + kAlphabets;
// Hex escapes stop at the end of a literal, so bytes are literals of their own.
const std::string U = std::string("AaDDsSeRTtyUYui)(76") + "\xA4\xA4" + "#21" + "\xA7" + "fgHJK" + "\xE6" + ";nbVCx";
// Row 50 searches this for "59069832654", the last 11 of the 18 digits before "!!", so the match
// sits close to the end of the source.
const std::string R50 = std::string(
                            "ABCDEFGabcdefgABCDEFGabcdefgABCDEFghylhdfetgdsjkfkiuwfgfchFSAERYIUKJJHGFRRGhdjjhgkjkrou"
                            "ttghdjjghjgfsaqQQWEWRK") +
                        "\xC5\xC6\xC6" + "LKJNBN" + "\xD8" + "NBCXZ>ASWErhfherjkie651489659069832654!!" + "\"" + "#" +
                        "\xA4" + "%&";
// Shared by rows 37 and 38, so a change here alters both cases.
const std::string kRow37Source = "ZorvicMicroBorlandMicrosoftIntelMicroAMDMicroVeltroseDEFMicroDiamondback";
// Six whole copies of the 37-byte U, then its first 24 bytes: 246 in all. After the sixth copy a
// search for U meets a beginning that breaks off at the end of the source. Row 53 uses the same
// source with the last 22 bytes of U as its pattern.
const std::string kRow52Source = Times(6, U) + U.substr(0, 24);

}  // namespace

// Rows are numbered from 0 in the order of the set calls, so inserting or moving a call renumbers
// the cases after it.
void TestSets::FillBenchmarkTestSetArray() {
  BenchmarkTestSetArray.assign(BENCHMARKTESTNOMAX, TTestSet{});
  int row = 0;
  // Fills the next row and steps on. There must be no more calls than BENCHMARKTESTNOMAX, the size
  // given to assign above.
  const auto set = [&](const std::string& source, const std::string& search, const std::string& replace) {
    TTestSet& test = BenchmarkTestSetArray[static_cast<size_t>(row++)];
    test.SourceString = FromStdString(source);
    test.SearchString = FromStdString(search);
    test.ReplaceString = FromStdString(replace);
  };

  set("", "", "");
  set("a", "a", "");
  set("A", "a", "");
  set("a", "a", "b");
  set("A", "A", "B");
  set("a", "a", "bc");
  set("A", "A", "BC");
  set("aa", "a", "b");
  set("aa", "aa", "bc");
  set("AA", "AA", "BC");
  set("aA", "Aa", "bc");  // 10
  set("aaaaa", "a", "x");
  set("AAAAA", "A", "X");
  set("3.14159264", ".", ",");
  set(Times(7, "a"), "a", "x");
  set(Times(7, "a"), "aa", "xx");
  set(Times(8, "A"), "AA", "xx");
  set(Times(8, "a"), Times(8, "a"), "");
  set(Times(8, "a"), Times(8, "a"), Times(73, "x"));
  set(Times(10, "F"), Times(10, "F"), Times(52, "X"));
  set("aaaaaBBccVVDDvv", "vv", "");  // 20
  set(Times(2, "aaaaaBBccVVDDvv"), "cc", Times(7, "s"));
  set("wwWWwwRRrrttTTXXuuQQssLKIUYTRwwWW", "ww", "jgtrewwqacbbjhjkjklknm,jhghh");
  set(Times(33, "s") + Times(7, "K"), Times(7, "K"), Times(15, "l"));
  set(Times(3, "aaaaabbbbb"), "aa", "x");
  set(Times(4, "uuuuugggggg"), "uuuuu", Times(8, "x"));
  set(Times(3, "aaaaabbbbb"), "aa", "xxx");
  // Sub-benchmark 2 from here on.
  set("AaAAaAaAaAaAaAaaAaaaAAAaaaAAAAAaaaaaAAAAAaaaaaAAA", "aAAaaAAaAaaAaaAaaAaaaAAaaAaaaaAAaaAAaaaaAaaaAaaaa",
      "jfggryetruwhwjfhsjkf");
  set(Times(3, "aaaaabbbbb"), "aaaaa", "xxxxx");
  set(kAlphabets + "ZORVIC", "DEF", "QQQQ");
  set(Times(6, "Zorvic") + "Micro", "Zorvic", "Dummy");  // 30
  set(Times(57, "a"), Times(9, "a"), "xxx");
  set(Times(3, "sataSATAsataSataSATAsaTAsATa"), "SATA", Times(18, "x"));
  set(Times(57, "a"), Times(16, "a"), Times(21, "x"));
  set("beginendcasewhilefordorepeatuntilwithintegerdouble", "until", "khgtrdfghjjk");
  set(Times(72, "a"), Times(27, "a"), Times(21, "x"));
  set("ZorvicBorlandMicrosoftIntelAMDVeltroseDEFDiamondback", "Microsoft", "Dollars");
  set(kRow37Source, "Diamond", "Macro");
  set(kRow37Source, "DEF", "Macro");
  set(Times(37, "X") + "Zorvic", "Zorvic", "YY");
  set("XXXXXxXXXXXXxXXXXXxXXXXXXxXXXXXxXXXXXZorvic", "X", "Y");  // 40
  set("XXXXXxXXXXxXXXXXxXXXXxXXXXxXXXXxXXXXXZorvic", "X", "YY");

  // 1000 bytes of codes 0 to 254; the pattern is the source's characters 201
  // to 209.
  std::string source, search;
  // The nine characters for K = 201 to 209 also go into search, so the pattern occurs at least
  // once, at offset 200. Replacing one match with "YY" shortens the 1000 bytes to 993.
  for (int K = 1; K <= 1000; ++K) {
    const char c = static_cast<char>(Random(255));
    source += c;
    if (K > 200 && K < 210) search += c;
  }
  set(source, search, "YY");

  // Long runs of "b" with single "BornToBeReplaced" between them, then a
  // replacement of a drawn number of "!". The draws keep this order.
  source.clear();
  const int m = Random(5);
  // Even pieces are runs of "b", odd ones the pattern, m + 2 pieces in all: m = 0 gives one run
  // and one pattern, m = 4 gives three of each. Only the chosen branch of ?: is evaluated, so a
  // pattern piece draws nothing from the generator.
  for (int C = 0; C <= m + 1; ++C) source += C % 2 == 0 ? Times(1000 + Random(2000), "b") : "BornToBeReplaced";
  set(source, "BornToBeReplaced", Times(Random(40), "!"));

  set(A44, "Zorvic", "");
  set("FgHtReS" + A44 + "Zorviczorvic", "Zorvic", "");
  set(A44, A44, "X");
  set("3,141592;2,54656;123235,86;455,232;1313,464646464;5656,", ",", ".");
  set(Times(116, "C"), Times(34, "C") + Times(22, "c"), "x");
  set(Times(127, "C") + Times(24, "c"), Times(70, "C") + Times(78, "c"), Times(143, "x"));
  set(R50, "59069832654", Times(143, "x"));  // 50
  set("xX" + Times(100, "rr") + "xX", "xX", Times(41, "t"));
  set(kRow52Source, U, Times(143, "x"));
  set(kRow52Source, U.substr(15), "dfgh");
}

}  // namespace morvane
