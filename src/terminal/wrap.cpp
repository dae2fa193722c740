/*
 * Breaks text at spaces into lines of at most width bytes, joining words with one space however
 * many stood between them; text without words gives no lines.
 */
#include "terminal/wrap.h"

namespace korvald::terminal {

std::vector<std::string> WrapWords(std::string_view text, std::size_t width) {
  if (width == 0) width = 1;
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    // A word longer than a line is cut: at width 4, "abcdefghij" gives "abcd" and "efgh", and "ij"
    // starts the next line.
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(std::move(line));
      lines.emplace_back(word.substr(0, width));
      line.clear();
      word.remove_prefix(width);
    }
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace korvald::terminal
