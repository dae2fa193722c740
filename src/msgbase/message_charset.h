// Message files written in UTF-8, as every Linux editor writes them, turned
// into code page 437, the characters of the base, piece by piece as they are
// read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvald::msgbase {

// A character of a UTF-8 text with no CP437 form, and where it stood.
struct UnmappedCharacter {
  std::uint64_t Line = 0;  // counted from 1
  char32_t Character = 0;  // 0 for a byte that is not UTF-8
};

// The CP437 form of UTF-8 text, for a converter fed piece by piece.
// Characters without a CP437 form, those whose CP437 code is a control
// (the glyph pictures of 1..31 and 127, which would act as line ends or
// control lines), and bytes that are not UTF-8 become '?'. A byte order mark
// at the very start is dropped.
class Utf8ToCp437Converter {
 public:
  void Feed(std::string_view utf8, std::string* cp437);
  void Finish(std::string* cp437);
  const std::vector<UnmappedCharacter>& Unmapped() const { return unmapped_; }
  std::uint64_t UnmappedCount() const { return unmapped_count_; }
  // Whether what was fed is UTF-8 at all, and holds more than ASCII.
  bool Valid() const { return valid_; }
  bool BeyondAscii() const { return beyond_ascii_; }

 private:
  void Unmappable(char32_t c, std::string* cp437);
  std::string carry_;
  bool at_start_ = true;
  bool valid_ = true;
  bool beyond_ascii_ = false;
  std::uint64_t line_ = 1;
  std::vector<UnmappedCharacter> unmapped_;  // the first few, for the report
  std::uint64_t unmapped_count_ = 0;
};

}  // namespace korvald::msgbase
