#include "msgbase/dos_text_file.h"

namespace korvald::msgbase {
namespace {

constexpr int kEndOfText = -1;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

}  // namespace

platform::IoStatus DosTextReader::Peek(int* byte) {
  if (!ended_ && position_ == filled_) {
    std::size_t got = 0;
    platform::IoStatus status = file_.Read(buffer_.data(), buffer_.size(), &got);
    if (!status.ok()) return status;
    position_ = 0;
    filled_ = got;
    if (got == 0) ended_ = true;
  }
  if (ended_ || buffer_[position_] == kCtrlZ) {
    // Nothing behind a Ctrl-Z counts, not even when more bytes follow.
    ended_ = true;
    *byte = kEndOfText;
  } else {
    *byte = buffer_[position_];
  }
  return platform::IoStatus::Ok();
}

platform::IoStatus DosTextReader::ReadLine(Str255* line) {
  line->Clear();
  for (;;) {
    int byte = 0;
    platform::IoStatus status = Peek(&byte);
    if (!status.ok()) return status;
    if (byte == kEndOfText) return status;
    ++position_;
    if (byte == kLf) return status;
    if (byte == kCr) {
      int next = 0;
      status = Peek(&next);
      if (!status.ok()) return status;
      if (next == kLf) {
        ++position_;
        return status;
      }
    }
    line->Append(static_cast<char>(byte));  // past 255 characters: dropped
  }
}

platform::IoStatus DosTextReader::AtEnd(bool* at_end) {
  int byte = 0;
  platform::IoStatus status = Peek(&byte);
  *at_end = byte == kEndOfText;
  return status;
}

}  // namespace korvald::msgbase
