#include "msgbase/text_blocks.h"

#include <algorithm>

#include "msgbase/records/msg_txt_record.h"

namespace korvald::msgbase {

TextBlockList CreateTextBlockList(std::string_view initial_text) {
  TextBlockList list;
  list.Blocks.emplace_back();
  AppendText(list, initial_text);
  return list;
}

void AppendText(TextBlockList& list, std::string_view text) {
  while (!text.empty()) {
    Str255& last = list.Blocks.back();
    const std::size_t take = std::min(kBlockCapacity - last.Length(), text.size());
    last.Append(text.substr(0, take));
    text.remove_prefix(take);
    if (!text.empty()) list.Blocks.emplace_back();
  }
}

void AppendTearLine(TextBlockList& list, const Str255& id_text) {
  Str255 line("---");
  if (!id_text.Empty()) {
    line.Append(' ');
    line.Append(id_text.View().substr(0, 35));
  }
  line.Append('\r');
  AppendText(list, line.View());
}

std::size_t BlockCount(const TextBlockList& list) { return list.Blocks.size(); }

}  // namespace korvald::msgbase
