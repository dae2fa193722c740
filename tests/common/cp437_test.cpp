#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/cp437.h"

namespace korvald {
namespace {

TEST(Cp437, GlyphsOfNotableBytes) {
  struct Case {
    unsigned byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0D, U'♪'}, {0x14, U'¶'}, {0x1B, U'←'}, {0x1F, U'▼'},
      {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB3, U'│'},
      {0xC9, U'╔'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(c.byte)), c.glyph) << c.byte;
}

// The IBM PC chart, written out here on its own rather than taken from the
// table, one row of sixteen bytes per line. A single wrong letter (0x84 as
// ã instead of ä) would turn every German text into another one.
constexpr std::u32string_view kChart[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    U" !\"#$%&'()*+,-./",
    U"0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNO",
    U"PQRSTUVWXYZ[\\]^_",
    U"`abcdefghijklmno",
    U"pqrstuvwxyz{|}~⌂",
    U"ÇüéâäàåçêëèïîìÄÅ",
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    U"áíóúñÑªº¿⌐¬½¼¡«»",
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    U"αßΓπΣσµτΦΘΩδ∞φε∩",
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // the last byte is a no-break space
};

TEST(Cp437, EveryByteDrawsAsOnThePcChart) {
  for (int row = 0; row < 16; ++row) {
    ASSERT_EQ(kChart[row].size(), 16u) << "chart row " << row;
    for (int column = 0; column < 16; ++column) {
      const int byte = row * 16 + column;
      const char32_t glyph = kChart[row][static_cast<std::size_t>(column)];
      EXPECT_EQ(static_cast<std::uint32_t>(Cp437Glyph(static_cast<std::uint8_t>(byte))),
                static_cast<std::uint32_t>(glyph))
          << "byte " << byte;
      // And back: text typed or stored in UTF-8 finds the same byte (0 and
      // the blank share one glyph; the blank wins).
      if (byte == 0) continue;
      std::string utf8;
      AppendUtf8(&utf8, glyph);
      EXPECT_EQ(Utf8ToCp437(utf8), std::string(1, static_cast<char>(byte))) << "byte " << byte;
    }
  }
}

TEST(Cp437, EveryByteButZeroSurvivesTheRoundTrip) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(UnicodeToCp437(Cp437Glyph(static_cast<std::uint8_t>(byte))), byte) << byte;
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8Glyphs(one)), one) << byte;
  }
  // Byte 0 shows as a blank, and a blank is byte 32.
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8Glyphs(std::string(1, '\0'))), " ");
}

TEST(Cp437, UnicodeWithoutAPcForm) {
  for (const char32_t c : {U'\0', U'\t', U'\n', U'\x1B', U'\x7F', U'€', U'Ā', U'😀', U'\x80'}) {
    EXPECT_EQ(UnicodeToCp437(c), -1) << static_cast<unsigned>(c);
  }
}

TEST(Cp437, HostTextToCp437) {
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {"Changes", "Changes"},
      {"Grüße an alle", "Gr\x81\xE1" "e an alle"},
      {"╔═╗ ■", "\xC9\xCD\xBB \xFE"},
      {"10 €", "10 ?"},                  // no PC form
      {"tab\there", "tab?here"},          // controls are not text
      {"bad\xFFz", "bad?z"},              // not UTF-8
      {"cut\xE2\x94", "cut?"},            // a sequence cut off at the end
      {"\xC0\xAF", "??"},                 // overlong
      {"\xED\xA0\x80", "???"},            // a surrogate
      {"\xF4\x90\x80\x80", "????"},       // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Cp437, HostNamesKeepAsciiAndControlsAsTheyAre) {
  EXPECT_EQ(Cp437ToHostName("C:\\RA\\MSG\x8E.BBS"), "C:\\RA\\MSGÄ.BBS");
  EXPECT_EQ(Cp437ToHostName(std::string("a\x01\x1B" "b", 4)), std::string("a\x01\x1B" "b", 4));
  EXPECT_EQ(Cp437ToUtf8Glyphs(std::string("a\x01\x1B" "b", 4)), "a☺←b");
}

TEST(Cp437, Utf8Decoding) {
  struct Case {
    std::string text;
    int length;
    char32_t c;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"A rest", 1, U'A'},
      {"\xC3\xA4", 2, U'ä'},
      {"\xE2\x94\x80", 3, U'─'},
      {"\xF0\x9F\x98\x80", 4, U'😀'},
      {"\xE2\x94", 0, 0},          // needs one more byte
      {"\xF0\x9F", 0, 0},
      {"\x80", -1, 0},             // continuation without a lead
      {"\xC3" "A", -1, 0},
      {"\xE0\x80\x80", -1, 0},     // overlong
      {"\xE0\x80", -1, 0},         // overlong, known from its second byte
      {"\xF5\x80\x80\x80", -1, 0},
  };
  for (const Case& c : cases) {
    char32_t decoded = 0;
    EXPECT_EQ(DecodeUtf8(c.text, &decoded), c.length) << c.text;
    if (c.length > 0) {
      EXPECT_EQ(decoded, c.c) << c.text;
    }
  }
  // Encoding and decoding agree at every length boundary.
  for (const char32_t c : {0x7FU, 0x80U, 0x7FFU, 0x800U, 0xD7FFU, 0xE000U, 0xFFFFU, 0x10000U, 0x10FFFFU}) {
    std::string encoded;
    AppendUtf8(&encoded, c);
    char32_t decoded = 0;
    EXPECT_EQ(DecodeUtf8(encoded, &decoded), static_cast<int>(encoded.size())) << static_cast<unsigned>(c);
    EXPECT_EQ(decoded, c);
  }
}

}  // namespace
}  // namespace korvald
