// Text broken into lines that fit a width, at word boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvald::terminal {

// Words are separated by blanks; a word longer than the width is cut.
std::vector<std::string> WrapWords(std::string_view text, std::size_t width);

}  // namespace korvald::terminal
