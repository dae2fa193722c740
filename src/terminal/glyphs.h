// What the terminal shows for each byte of code page 437: the glyph in the
// locale's character set where the set has it, else an ASCII stand-in, so
// that a C locale draws box lines as + - | rather than as question marks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvald::terminal {

// The ASCII stand-in for a byte's glyph: box lines as +, - and |, shades
// and blocks as #, the fill dot as '.', the status mark as '*', letters
// without their accents. Printable ASCII stands for itself, 0 for a blank.
char AsciiStandIn(std::uint8_t byte);

// Each byte's glyph for the current locale, read afresh. Every glyph takes
// one column, or the terminal's cursor would drift from the screen's: in a
// locale that is not UTF-8 only a one-byte character is taken.
std::array<std::string, 256> LocaleGlyphs();

}  // namespace korvald::terminal
