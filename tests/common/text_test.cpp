/*
 * Checks the integer parsers, the backslash helpers and the ASCII case functions against results
 * written out by hand. Each test builds its own strings and passes them straight to the functions,
 * so no test depends on another.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace korvald {
namespace {

struct ParseCase {
  const char* text;
  std::int32_t value;
};

// Text that is not a number as a whole gives 0, the same as a real zero. Leading blanks are
// skipped, but a tab or a trailing blank spoils the number. Hex may fill all 32 bits, so $FFFFFFFF
// is -1, while decimal 2147483648 is one too many and gives 0.
TEST(ParseInt32, ReadsDecimalAndHexOrGivesZero) {
  const ParseCase cases[] = {
      {"10", 10},           {" 7", 7},          {"\t7", 0},       {"+5", 5},
      {"-3", -3},           {"$1F", 31},        {"$1f", 31},      {"12a", 0},
      {"1 2", 0},           {"7 ", 0},          {"-", 0},         {"$", 0},
      {"", 0},              {"65536", 65536},   {"$FFFFFFFF", -1}, {"-$10", -16},
      {"2147483647", 2147483647},               {"2147483648", 0},
      {"-2147483648", INT32_MIN},               {"$100000000", 0}, {"+", 0},
      {"  -12", -12},       {"ALL", 0},         {"0x10", 0},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << '"' << c.text << '"';
}

// 40000 - 65536 = -25536 and 70000 - 65536 = 4464.
TEST(ParseInt16, KeepsTheLowSixteenBits) {
  EXPECT_EQ(ParseInt16("65536"), 0);
  EXPECT_EQ(ParseInt16("40000"), -25536);
  EXPECT_EQ(ParseInt16("70000"), 4464);
  EXPECT_EQ(ParseInt16("300"), 300);
  EXPECT_EQ(ParseInt16("board"), 0);
}

TEST(AddBackslash, AppendsOnlyWhereMissingAndWhereThereIsRoom) {
  Str255 path("C:\\RA");
  AddBackslash(path);
  EXPECT_EQ(path, "C:\\RA\\");
  AddBackslash(path);
  EXPECT_EQ(path, "C:\\RA\\");
  Str255 empty;
  AddBackslash(empty);
  EXPECT_EQ(empty, "\\");
  // At 255 characters the string is full, so the backslash is dropped and the last x stays.
  Str255 full(std::string(255, 'x'));
  AddBackslash(full);
  EXPECT_EQ(full.Length(), 255u);
  EXPECT_EQ(full.At(255), 'x');
}

TEST(JoinDosPath, AddsTheBackslashOnlyWhereMissing) {
  EXPECT_EQ(JoinDosPath(Str255("C:\\RA"), "CONFIG.RA"), "C:\\RA\\CONFIG.RA");
  EXPECT_EQ(JoinDosPath(Str255("C:\\RA\\"), "CONFIG.RA"), "C:\\RA\\CONFIG.RA");
  EXPECT_EQ(JoinDosPath(Str255(), "CONFIG.RA"), "\\CONFIG.RA");
}

TEST(UpperCase, TurnsOnlyAsciiLettersIntoCapitals) {
  EXPECT_EQ(UpperCase("editor"), "EDITOR");
  EXPECT_EQ(UpperCase("c:\\user.txt 12-!"), "C:\\USER.TXT 12-!");
  // Accented letters of code page 437 (0x82 is e with acute) stay.
  EXPECT_EQ(UpperCase("caf\x82"), "CAF\x82");
  EXPECT_TRUE(EqualIgnoringAsciiCase("MsgInfo.Bbs", "MSGINFO.BBS"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("\x84rger", "\x8Erger"));  // a-umlaut is not A-umlaut
  EXPECT_FALSE(EqualIgnoringAsciiCase("MSGINFO.BB", "MSGINFO.BBS"));
}

}  // namespace
}  // namespace korvald
