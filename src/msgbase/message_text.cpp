#include "msgbase/message_text.h"

#include <string>

#include "msgbase/dos_text_file.h"
#include "msgbase/hudson.h"

namespace korvald::msgbase {

namespace {

platform::IoStatus BuildFrom(DosTextReader& reader, const Str255& id_text, TextBlockList* text) {
  std::string control("\x01" "PID: ");
  control.append(id_text.View());
  control.push_back('\r');
  *text = CreateTextBlockList(control);

  bool at_end = false;
  std::string line;
  do {
    platform::IoStatus status = reader.ReadLine(&line);
    if (!status.ok()) return status;
    line.push_back('\r');
    AppendText(*text, line);
    // A text this long fits in no base and will be refused; reading on
    // would only fill memory.
    if (BlockCount(*text) > kMaxBlocksPerMessage) return platform::IoStatus::Ok();
    status = reader.AtEnd(&at_end);
    if (!status.ok()) return status;
  } while (!at_end);

  AppendText(*text, "\r\r");
  AppendTearLine(*text, id_text);
  return platform::IoStatus::Ok();
}

}  // namespace

platform::IoStatus BuildMessageText(platform::File& work_file, const Str255& id_text, TextBlockList* text) {
  DosTextReader reader(work_file);
  return BuildFrom(reader, id_text, text);
}

TextBlockList BuildMessageText(std::string_view work_text, const Str255& id_text) {
  DosTextReader reader(work_text);
  TextBlockList text;
  (void)BuildFrom(reader, id_text, &text);  // memory gives no I/O errors
  return text;
}

}  // namespace korvald::msgbase
