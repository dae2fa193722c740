#include "platform/locale.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <string>

namespace korvald::platform {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

LocaleConverter::LocaleConverter() {
  ::setlocale(LC_CTYPE, "");
  const char* name = ::nl_langinfo(CODESET);
  const std::string codeset = name != nullptr ? name : "";
  std::string folded;
  for (char c : codeset) {
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  utf8_ = folded == "UTF8";
  if (utf8_) return;
  iconv_t cd = ::iconv_open(codeset.c_str(), "UTF-8");
  if (cd != kNoConverter) converter_ = cd;
}

LocaleConverter::~LocaleConverter() {
  if (converter_ != nullptr) ::iconv_close(static_cast<iconv_t>(converter_));
}

std::optional<std::string> LocaleConverter::Convert(std::string_view utf8) {
  if (utf8_) return std::string(utf8);
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(utf8);
  if (converter_ == nullptr) return std::nullopt;
  iconv_t cd = static_cast<iconv_t>(converter_);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string in(utf8);
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  std::string out;
  char buffer[64];
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    // iconv may count a character it could only approximate.
    if (r != static_cast<std::size_t>(-1) && r > 0) return std::nullopt;
  }
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  ::iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
  out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
  return out;
}

}  // namespace korvald::platform
