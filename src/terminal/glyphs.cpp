#include "terminal/glyphs.h"

#include <optional>
#include <string_view>

#include "common/cp437.h"
#include "platform/locale.h"

namespace korvald::terminal {
namespace {

// Bytes 0 to 31: the pictures of the control codes (☺ ☻ ♥ ... ▲ ▼).
constexpr std::string_view kControlStandIns = " oo*****#o#mfdd*><|!PS-|^v><L-^v";
// Bytes 128 to 255, sixteen to a line.
constexpr std::string_view kHighStandIns =
    "CueaaaaceeeiiiAA"   // 80 Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"   // 90 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--24!<>"   // A0 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"   // B0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++-++"   // C0 └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#####"   // D0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "aBGpSsutFOOd8fen"   // E0 α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><()/~o..vn2* ";  // F0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ (no-break space)
static_assert(kControlStandIns.size() == 32 && kHighStandIns.size() == 128);

}  // namespace

char AsciiStandIn(std::uint8_t byte) {
  if (byte < 0x20) return kControlStandIns[byte];
  if (byte == 0x7F) return '^';  // ⌂
  if (byte < 0x80) return static_cast<char>(byte);
  return kHighStandIns[byte - 0x80];
}

std::array<std::string, 256> LocaleGlyphs() {
  platform::LocaleConverter locale;
  std::array<std::string, 256> glyphs;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::string utf8;
    AppendUtf8(&utf8, Cp437Glyph(byte));
    std::optional<std::string> local = locale.Convert(utf8);
    if (!locale.Utf8() && local.has_value() && local->size() != 1) local.reset();
    glyphs[static_cast<std::size_t>(b)] = local.value_or(std::string(1, AsciiStandIn(byte)));
  }
  return glyphs;
}

}  // namespace korvald::terminal
