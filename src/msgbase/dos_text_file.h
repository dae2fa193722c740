// Reading a file line by line as DOS text files are read: a line ends at
// CR LF or at a lone LF (a CR not followed by LF is an ordinary character),
// and a Ctrl-Z ends the file wherever it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace korvald::msgbase {

class DosTextReader {
 public:
  // Reads the file from its first byte on, whatever else has read it; the
  // file stays owned by the caller.
  explicit DosTextReader(platform::File& file) : file_(&file) {}
  // Reads a text held in memory (a dry run's, which is written nowhere);
  // the bytes stay owned by the caller.
  explicit DosTextReader(std::string_view bytes)
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), filled_(bytes.size()), last_read_short_(true) {}
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  // The next line without its line end, however long it is. At the end of
  // the file the line is empty.
  platform::IoStatus ReadLine(std::string* line);
  // True when nothing but the end (or a Ctrl-Z) is left.
  platform::IoStatus AtEnd(bool* at_end);

 private:
  // The next byte without taking it; -1 at the end of the text.
  platform::IoStatus Peek(int* byte);

  platform::File* file_ = nullptr;  // null for a text in memory
  std::array<std::uint8_t, 4096> buffer_{};  // a pipe is read front to back
  const std::uint8_t* data_ = buffer_.data();  // the bytes at hand: the buffer, or the text in memory
  std::uint64_t file_offset_ = 0;  // of the byte after the buffer's last
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool last_read_short_ = false;
};

// The length of the text stream DosTextReader's lines give, each with its
// CR, counted as the bytes go by: for bounding a text before it is read as
// lines (a pipe may never end).
class TextStreamMeter {
 public:
  void Feed(const std::uint8_t* bytes, std::size_t length);
  // Characters so far, not counting the CR of a last line still open.
  std::uint64_t Characters() const { return characters_; }
  // The whole stream once the bytes have ended.
  std::uint64_t FinalCharacters() const;
  // True after a Ctrl-Z: nothing that follows belongs to the text.
  bool Ended() const { return ended_; }

 private:
  std::uint64_t characters_ = 0;
  bool pending_cr_ = false;  // a CR whose meaning depends on the next byte
  bool line_open_ = false;   // characters since the last line end
  bool any_line_end_ = false;
  bool ended_ = false;
};

}  // namespace korvald::msgbase
