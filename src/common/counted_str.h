// Length-prefixed text of a fixed capacity, the way every RA and Hudson file
// stores text and the way the program holds text in memory. Characters are
// single bytes of code page 437; nothing here converts them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvald {

template <std::size_t N>
class CountedStr {
  static_assert(N >= 1 && N <= 255, "a counted string holds 1 to 255 characters");

 public:
  static constexpr std::size_t Capacity = N;

  CountedStr() = default;
  // Text longer than the capacity is cut, as assigning to a shorter string
  // field always was.
  CountedStr(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  template <std::size_t M>
  CountedStr(const CountedStr<M>& other) { Assign(other.View()); }  // NOLINT

  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::copy_n(text.data(), length_, chars_.data());
  }
  // Appends as much of the text as still fits.
  void Append(std::string_view text) {
    const std::size_t room = N - length_;
    const std::size_t take = std::min(room, text.size());
    std::copy_n(text.data(), take, chars_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + take);
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  void Clear() { length_ = 0; }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::string_view View() const { return std::string_view(chars_.data(), length_); }
  std::string Str() const { return std::string(View()); }
  char operator[](std::size_t i) const { return chars_[i]; }
  char& operator[](std::size_t i) { return chars_[i]; }
  // Characters of the text, 1-based as the system counts them.
  char At(std::size_t position) const { return chars_[position - 1]; }

  friend bool operator==(const CountedStr& a, std::string_view b) { return a.View() == b; }
  template <std::size_t M>
  friend bool operator==(const CountedStr& a, const CountedStr<M>& b) {
    return a.View() == b.View();
  }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> chars_{};
};

using Str255 = CountedStr<255>;

}  // namespace korvald
