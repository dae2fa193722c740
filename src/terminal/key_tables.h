// The tables behind the key decoder: which sequence or byte is which PC key,
// with Shift, Ctrl or Alt held, and the glyphs of the VT100 line-drawing
// set. Only the decoder uses them; BuiltInKeys (key_decoder.h) builds the
// sequence table from them.
#pragma once

#include <cstdint>
#include <optional>

#include "terminal/key_decoder.h"

namespace korvald::terminal::keys {

inline constexpr PcKey kEscKey{27, 1};
inline constexpr PcKey kEnterKey{13, 28};
inline constexpr PcKey kAltSpace{' ', 57};

constexpr PcKey Extended(std::uint8_t scan_code) { return PcKey{0, scan_code}; }

// Alt with a character sent as ESC and the character: the scan code of its
// key, or nullopt when the PC keyboard has none (Alt with most punctuation).
std::optional<std::uint8_t> AltScanFor(unsigned char c);
// Alt held with a key that sends a sequence (rxvt: ESC and the sequence).
std::optional<PcKey> AltVariant(PcKey key);
// The key of a control byte: Enter, Tab, Backspace and Ctrl-@ by their own
// codes, the others as Ctrl with a letter.
PcKey ControlKey(unsigned char byte);

// The character a byte of 0x5F to 0x7E stands for while the terminal has
// designated the VT100 line-drawing set (ESC ( 0): q is ─, x is │ ...
char32_t LineDrawing(unsigned char byte);

}  // namespace korvald::terminal::keys
