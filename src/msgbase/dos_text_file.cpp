#include "msgbase/dos_text_file.h"

#include <cstring>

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
    platform::IoStatus status = last_read_short_ ? platform::IoStatus::Ok()
                                                 : file_->ReadAt(file_offset_, buffer_.data(), buffer_.size(), &got);
    if (!status.ok()) return status;
    data_ = buffer_.data();
    // A regular file gives less than asked only at its end: no read is
    // spent on finding that out.
    last_read_short_ = got < buffer_.size();
    file_offset_ += got;
    position_ = 0;
    filled_ = got;
    if (got == 0) ended_ = true;
  }
  if (ended_ || data_[position_] == kCtrlZ) {
    // Nothing behind a Ctrl-Z counts, not even when more bytes follow.
    ended_ = true;
    *byte = kEndOfText;
  } else {
    *byte = data_[position_];
  }
  return platform::IoStatus::Ok();
}

platform::IoStatus DosTextReader::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    int byte = 0;
    platform::IoStatus status = Peek(&byte);
    if (!status.ok()) return status;
    if (byte == kEndOfText) return status;
    // The ordinary characters up to the next line end or Ctrl-Z, at once.
    std::size_t end = filled_;
    for (const std::uint8_t special : {kLf, kCr, kCtrlZ}) {
      const void* found = std::memchr(data_ + position_, special, end - position_);
      if (found != nullptr) end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data_);
    }
    if (end > position_) {
      line->append(reinterpret_cast<const char*>(data_ + position_), end - position_);
      position_ = end;
      continue;
    }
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
    line->push_back(static_cast<char>(byte));
  }
}

platform::IoStatus DosTextReader::AtEnd(bool* at_end) {
  int byte = 0;
  platform::IoStatus status = Peek(&byte);
  *at_end = byte == kEndOfText;
  return status;
}

void TextStreamMeter::Feed(const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length && !ended_; ++i) {
    const std::uint8_t byte = bytes[i];
    if (pending_cr_) {
      pending_cr_ = false;
      if (byte == kLf) {
        ++characters_;  // CR LF ends the line; the stream has its CR
        line_open_ = false;
        any_line_end_ = true;
        continue;
      }
      ++characters_;  // a lone CR is a character of the line
      line_open_ = true;
    }
    if (byte == kCtrlZ) {
      ended_ = true;
    } else if (byte == kCr) {
      pending_cr_ = true;
    } else if (byte == kLf) {
      ++characters_;
      line_open_ = false;
      any_line_end_ = true;
    } else {
      ++characters_;
      line_open_ = true;
    }
  }
  if (ended_ && pending_cr_) {
    pending_cr_ = false;
    ++characters_;
    line_open_ = true;
  }
}

std::uint64_t TextStreamMeter::FinalCharacters() const {
  std::uint64_t total = characters_;
  bool open = line_open_;
  if (pending_cr_) {
    ++total;
    open = true;
  }
  // The last line gets its CR; a text without any line is one empty line.
  if (open || !any_line_end_) ++total;
  return total;
}

}  // namespace korvald::msgbase
