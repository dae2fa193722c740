// The message file of command-line mode, copied into the work file in one
// front-to-back pass, so a pipe, a FIFO or a process substitution serves as
// well as a file. The copy stops at what one message can hold; a text in
// UTF-8 (what Linux editors write) is turned into code page 437 on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/dos_text_file.h"

namespace korvald::driver {

enum class Charset { kDetect, kCp437, kUtf8 };

// KORVALD_CHARSET: "cp437" or "utf-8" forces one reading; unset means
// detect. Another value is reported on stderr and detection used.
Charset CharsetFromEnvironment();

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

// Copies the message file (argument 4) into the work file; refuses a text
// longer than one message can hold, deleting the work file, and ends the
// program with the refusal line.
void CopyMessageFile();

}  // namespace korvald::driver
