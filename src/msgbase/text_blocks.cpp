#include "msgbase/text_blocks.h"

#include <algorithm>
#include <string_view>

#include "msgbase/records/msg_txt_record.h"

namespace korvald::msgbase {

TextBlockList CreateTextBlockList(const Str255& initial_text) {
  TextBlockList list;
  list.blocks.push_back(initial_text);
  return list;
}

void AppendText(TextBlockList& list, const Str255& text) {
  std::string_view rest = text.View();
  Str255& last = list.blocks.back();
  const std::size_t take = std::min(kBlockCapacity - last.Length(), rest.size());
  last.Append(rest.substr(0, take));
  rest.remove_prefix(take);
  if (!rest.empty()) list.blocks.emplace_back(rest);
}

void AppendTearLine(TextBlockList& list, const Str255& id_text) {
  Str255 line("---");
  if (!id_text.Empty()) {
    line.Append(' ');
    line.Append(id_text.View().substr(0, 35));
  }
  line.Append('\r');
  AppendText(list, line);
}

std::size_t BlockCount(const TextBlockList& list) { return list.blocks.size(); }

}  // namespace korvald::msgbase
