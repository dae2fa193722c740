#include "driver/helpers.h"

#include <cstdint>

#include "platform/clock.h"
#include "platform/file.h"
#include "terminal/screen.h"

namespace korvald::driver {

bool FileExists(std::string_view name) {
  return !name.empty() && platform::CanOpenReadWrite(name);
}

void AddBackslash(Str255& path) {
  if (path.Empty() || path.At(path.Length()) != '\\') path.Append('\\');
}

void ErrorBeep() {
  // The PC speaker's 300 Hz and 200 Hz tones become the terminal bell; the
  // program still holds for their length, but only where someone can hear.
  if (terminal::CurrentOutput() != terminal::Output::kTerminal) return;
  terminal::Beep();
  terminal::Present();
  platform::Pause(600);
}

Str255 UpperCase(std::string_view text) {
  Str255 result(text);
  for (std::size_t i = 0; i < result.Length(); ++i) {
    if (result[i] >= 'a' && result[i] <= 'z') result[i] = static_cast<char>(result[i] - 'a' + 'A');
  }
  return result;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t ParseInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;

  std::uint64_t value = 0;
  if (text[i] == '$') {
    ++i;
    if (i == text.size()) return 0;
    for (; i < text.size(); ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return 0;
      value = value * 16 + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFull) return 0;
    }
    // Up to 32 bits, read as two's complement.
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > 2147483648ull) return 0;
  }
  if (!negative && value > 2147483647ull) return 0;
  const auto magnitude = static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int16_t ParseInt16(std::string_view text) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(ParseInt32(text) & 0xFFFF));
}

}  // namespace korvald::driver
