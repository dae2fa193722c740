// A message's text as the blocks it will occupy in MSGTXT.BBS: the text
// stream cut every 255 characters, without regard to lines.
#pragma once

#include <cstddef>
#include <vector>

#include "common/counted_str.h"

namespace korvald::msgbase {

struct TextBlockList {
  // Never empty; every block but the last holds exactly 255 characters.
  std::vector<Str255> blocks;
};

TextBlockList CreateTextBlockList(const Str255& initial_text);
// Fills the last block up to 255 characters, then starts one new block with
// the rest (a text holds at most 255 characters, so one block is enough).
void AppendText(TextBlockList& list, const Str255& text);
// "---", and for a non-empty identification a blank and its first 35
// characters; then CR.
void AppendTearLine(TextBlockList& list, const Str255& id_text);

std::size_t BlockCount(const TextBlockList& list);

}  // namespace korvald::msgbase
