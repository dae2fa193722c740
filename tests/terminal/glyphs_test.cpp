// The glyphs the terminal is sent for CP437, in a UTF-8 locale and in one
// that lacks them.
#include "terminal/glyphs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/cp437.h"

namespace korvald::terminal {
namespace {

class Glyphs : public ::testing::Test {
 protected:
  void TearDown() override { ::setenv("LC_ALL", "C.UTF-8", 1); }
};

TEST_F(Glyphs, AUtf8LocaleKeepsTheRealGlyphs) {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  const auto glyphs = LocaleGlyphs();
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    AppendUtf8(&utf8, Cp437Glyph(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(glyphs[static_cast<std::size_t>(b)], utf8) << b;
  }
}

TEST_F(Glyphs, AnAsciiLocaleGetsStandInsAndNoQuestionMarks) {
  ::setenv("LC_ALL", "C", 1);
  const auto glyphs = LocaleGlyphs();
  for (int b = 0; b < 256; ++b) {
    const std::string& glyph = glyphs[static_cast<std::size_t>(b)];
    ASSERT_EQ(glyph.size(), 1u) << b;
    EXPECT_LT(static_cast<unsigned char>(glyph[0]), 0x80) << b;
    EXPECT_GE(static_cast<unsigned char>(glyph[0]), 0x20) << b;
    if (b != '?' && b != 0xA8) {
      EXPECT_NE(glyph, "?") << b;  // ¿ stands for itself
    }
  }
  // What the form shows: its frame, the field fill and the status mark.
  const std::pair<std::uint8_t, char> form[] = {
      {0xDA, '+'}, {0xBF, '+'}, {0xC0, '+'}, {0xD9, '+'}, {0xC4, '-'}, {0xB3, '|'},
      {0xB4, '+'}, {0xC3, '+'}, {0xCD, '-'}, {0xBA, '|'}, {0xFA, '.'}, {0xFE, '*'},
      {0x82, 'e'}, {'A', 'A'}, {0, ' '}, {0xFF, ' '},
  };
  for (const auto& [byte, shown] : form) {
    EXPECT_EQ(glyphs[byte], std::string(1, shown)) << int(byte);
    EXPECT_EQ(AsciiStandIn(byte), shown) << int(byte);
  }
}

}  // namespace
}  // namespace korvald::terminal
