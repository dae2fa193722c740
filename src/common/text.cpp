/*
 * Upper-cases text, joins DOS paths and reads numbers, all byte by byte and without regard to
 * locale. The path functions build on Str255, which cuts whatever passes 255 characters without
 * reporting it. ParseInt16 narrows what ParseInt32 gives, and that in turn rests on ReadInt32, the
 * one place where number syntax and range are checked.
 */
#include "common/text.h"

#include <optional>

namespace korvald {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

Str255 UpperCase(std::string_view text) { return Str255(AsciiUpper(text)); }

void AddBackslash(Str255& path) {
  // The empty test must come first, since At is 1-based and At(0) would read before the text. An
  // empty path becomes "\"; a full one stays as it is.
  if (path.Empty() || path.At(path.Length()) != '\\') path.Append('\\');
}

Str255 JoinDosPath(const Str255& directory, std::string_view name) {
  Str255 path = directory;
  AddBackslash(path);
  path.Append(name);
  return path;
}

// Decimal values must fit in 32 signed bits; "$" values may have 32 bits and
// are read as two's complement. Anything else is not a number: 0.
std::optional<std::int32_t> ReadInt32(std::string_view text) {
  constexpr std::nullopt_t kNotANumber = std::nullopt;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Reached by empty text, spaces alone or a bare sign.
  if (i == text.size()) return kNotANumber;

  std::uint64_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i == text.size()) return kNotANumber;
    for (; i < text.size(); ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return kNotANumber;
      magnitude = magnitude * 16 + static_cast<unsigned>(d);
      // Checked after each digit, so magnitude cannot overflow however long the text is.
      if (magnitude > 0xFFFFFFFFull) return kNotANumber;
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    // Negation wraps within 32 bits: "-$1" becomes 0xFFFFFFFF, which reads as -1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return kNotANumber;
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    // Allows one more than the largest positive value, so that "-2147483648" passes; the test
    // after the loop refuses it without the minus.
    if (magnitude > 2147483648ull) return kNotANumber;
  }
  if (!negative && magnitude > 2147483647ull) return kNotANumber;
  const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
}

std::int32_t ParseInt32(std::string_view text) { return ReadInt32(text).value_or(0); }

std::int16_t ParseInt16(std::string_view text) {
  // Keeps the low 16 bits instead of refusing larger values: 40000 gives -25536 and 65536 gives 0.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(ParseInt32(text) & 0xFFFF));
}

}  // namespace korvald
