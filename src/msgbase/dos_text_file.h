// Reading a file line by line as DOS text files are read: a line ends at
// CR LF or at a lone LF (a CR not followed by LF is an ordinary character),
// and a Ctrl-Z ends the file wherever it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/counted_str.h"
#include "platform/file.h"

namespace korvald::msgbase {

class DosTextReader {
 public:
  // Reads through the file from its current position; the file stays owned
  // by the caller.
  explicit DosTextReader(platform::File& file) : file_(file) {}

  // The next line without its line end; a line keeps its first 255
  // characters and the rest of it is skipped. At the end of the file the
  // line is empty.
  platform::IoStatus ReadLine(Str255* line);
  // True when nothing but the end (or a Ctrl-Z) is left.
  platform::IoStatus AtEnd(bool* at_end);

 private:
  // The next byte without taking it; -1 at the end of the text.
  platform::IoStatus Peek(int* byte);

  platform::File& file_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

}  // namespace korvald::msgbase
