// The character set of the locale (LC_CTYPE) that the terminal shows text
// in, and conversion of UTF-8 text into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvald::platform {

// Reads the locale afresh when made; holds a converter while it lives.
class LocaleConverter {
 public:
  LocaleConverter();
  ~LocaleConverter();
  LocaleConverter(const LocaleConverter&) = delete;
  LocaleConverter& operator=(const LocaleConverter&) = delete;

  bool Utf8() const { return utf8_; }
  // The text in the locale's character set, or nullopt when the set has no
  // exact form for one of its characters.
  std::optional<std::string> Convert(std::string_view utf8);

 private:
  bool utf8_ = true;
  void* converter_ = nullptr;  // an iconv_t; null when there is none
};

}  // namespace korvald::platform
