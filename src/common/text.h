// Text operations the whole program shares: DOS letter case, the trailing
// backslash of a directory, and whole numbers written as text. DOS folded
// only the 26 ASCII letters; accented letters stay as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/counted_str.h"

namespace korvald {

constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string AsciiUpper(std::string_view text);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// a..z become A..Z; everything else stays.
Str255 UpperCase(std::string_view text);
template <std::size_t N>
Str255 UpperCase(const CountedStr<N>& text) { return UpperCase(text.View()); }

// Appends a backslash unless the path ends in one; empty becomes "\". A
// full 255-character path stays as it is: there is no room.
void AddBackslash(Str255& path);
// The DOS name of a file in a directory: the directory text, a backslash
// where it has none, then the name.
Str255 JoinDosPath(const Str255& directory, std::string_view name);

// Whole numbers in decimal or "$" hexadecimal, after blanks (not tabs);
// 0 for text that is not one or does not fit. ParseInt16 keeps the low 16
// bits of the 32-bit value.
std::int32_t ParseInt32(std::string_view text);
// The same reading, telling a text that is no number from one that is 0.
std::optional<std::int32_t> ReadInt32(std::string_view text);
std::int16_t ParseInt16(std::string_view text);

}  // namespace korvald
