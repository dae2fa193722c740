// Small operations the posting driver and the message base writer share.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/counted_str.h"

namespace korvald::driver {

// True when the file can be opened for reading and writing and the name is
// not empty: a directory, a read-only file or a missing one is "missing".
bool FileExists(std::string_view name);
template <std::size_t N>
bool FileExists(const CountedStr<N>& name) { return FileExists(name.View()); }

// Appends a backslash unless the path ends in one; empty becomes "\".
void AddBackslash(Str255& path);

// The two-tone error beep; the caller waits its 600 ms.
void ErrorBeep();

// a..z become A..Z; everything else stays.
Str255 UpperCase(std::string_view text);
template <std::size_t N>
Str255 UpperCase(const CountedStr<N>& text) { return UpperCase(text.View()); }

// Whole numbers in decimal or "$" hexadecimal; 0 for text that is not one.
std::int32_t ParseInt32(std::string_view text);
std::int16_t ParseInt16(std::string_view text);

}  // namespace korvald::driver
