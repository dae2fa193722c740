/*
 * Turns UTF-8 into CP437 bytes, appending them to the caller's string as pieces arrive. Feed keeps
 * a character cut off at the end of a piece in carry_ and puts it before the next piece, so Finish
 * must come last to turn a leftover into one '?'. Both report through Unmappable, which counts
 * each failure but lists only the first ten.
 */
#include "msgbase/message_charset.h"

#include "common/cp437.h"

namespace korvald::msgbase {
namespace {

constexpr std::size_t kReportedUnmapped = 10;
constexpr char kUnmappable = '?';
constexpr char32_t kByteOrderMark = 0xFEFF;

// The CP437 byte a character stands for in message text, or -1: the
// pictures of the control codes stay pictures only on a screen.
int TextByteFor(char32_t c) {
  const int byte = UnicodeToCp437(c);
  if (c >= 0x80 && (byte < 0x20 || byte == 0x7F)) return -1;
  return byte;
}

}  // namespace

void Utf8ToCp437Converter::Unmappable(char32_t c, std::string* cp437) {
  cp437->push_back(kUnmappable);
  ++unmapped_count_;
  if (unmapped_.size() < kReportedUnmapped) unmapped_.push_back({line_, c});
}

void Utf8ToCp437Converter::Feed(std::string_view utf8, std::string* cp437) {
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(utf8);
    // The view now points into joined, which is declared outside this block so that it lives until
    // Feed returns.
    utf8 = joined;
    carry_.clear();
  }
  while (!utf8.empty()) {
    const auto lead = static_cast<std::uint8_t>(utf8.front());
    if (lead < 0x80) {
      cp437->push_back(static_cast<char>(lead));
      if (lead == '\n') ++line_;
      utf8.remove_prefix(1);
      at_start_ = false;
      continue;
    }
    char32_t c = 0;
    const int used = DecodeUtf8(utf8, &c);
    if (used == 0) {
      carry_.assign(utf8);
      return;
    }
    if (used < 0) {
      valid_ = false;
      Unmappable(0, cp437);
      // Only one byte is dropped, so decoding tries again at the very next one.
      utf8.remove_prefix(1);
      at_start_ = false;
      continue;
    }
    beyond_ascii_ = true;
    utf8.remove_prefix(static_cast<std::size_t>(used));
    if (at_start_ && c == kByteOrderMark) {
      at_start_ = false;
      continue;
    }
    at_start_ = false;
    const int byte = TextByteFor(c);
    if (byte < 0) {
      Unmappable(c, cp437);
    } else {
      cp437->push_back(static_cast<char>(byte));
    }
  }
}

void Utf8ToCp437Converter::Finish(std::string* cp437) {
  if (carry_.empty()) return;
  carry_.clear();
  valid_ = false;
  Unmappable(0, cp437);
}

}  // namespace korvald::msgbase
