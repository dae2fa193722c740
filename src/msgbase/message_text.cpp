#include "msgbase/message_text.h"

#include <string>

#include "msgbase/dos_text_file.h"
#include "msgbase/hudson.h"

namespace korvald::msgbase {

platform::IoStatus BuildMessageText(platform::File& work_file, const Str255& id_text, TextBlockList* text) {
  std::string control("\x01" "PID: ");
  control.append(id_text.View());
  control.push_back('\r');
  *text = CreateTextBlockList(control);

  DosTextReader reader(work_file);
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

}  // namespace korvald::msgbase
