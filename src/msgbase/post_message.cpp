#include "msgbase/post_message.h"

#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "msgbase/dos_text_file.h"
#include "msgbase/message_base.h"
#include "msgbase/records/msg_hdr_record.h"
#include "msgbase/text_blocks.h"
#include "platform/file.h"

namespace korvald::msgbase {
namespace {

[[noreturn]] void Fail(const Str255& line) {
  console::WriteLn(line.View());
  console::EndProgram(0);
}

// The message text: the control line, the work file's lines each ending in
// CR, two empty lines and the tear line.
TextBlockList ReadMessageText(const Str255& work_file, const Str255& id_text) {
  Str255 control("\x01" "PID: ");
  control.Append(id_text.View());
  control.Append('\r');
  TextBlockList text = CreateTextBlockList(Str255());
  AppendText(text, control);

  platform::File file;
  console::CheckIo(platform::OpenFile(work_file.View(), &file));
  DosTextReader reader(file);
  bool at_end = false;
  do {
    Str255 line;
    console::CheckIo(reader.ReadLine(&line));
    line.Append('\r');
    AppendText(text, line);
    // A text this long fits in no base and will be refused; reading on
    // would only fill memory.
    if (BlockCount(text) > kMaxBlocksPerMessage) break;
    console::CheckIo(reader.AtEnd(&at_end));
  } while (!at_end);

  AppendText(text, Str255("\r"));
  AppendText(text, Str255("\r"));
  AppendTearLine(text, id_text);
  console::CheckIo(file.Close());
  return text;
}

}  // namespace

void PostMessage(std::uint8_t board, Str255 directory, Str255 work_file, Str255 sender,
                 Str255 recipient, Str255 subject, Str255 id_text) {
  driver::AddBackslash(directory);

  if (!driver::FileExists(work_file)) {
    Str255 line = driver::UpperCase(work_file);
    line.Append(" not found!");
    Fail(line);
  }
  Str255 text_name = directory;
  text_name.Append("msgtxt.bbs");
  if (!driver::FileExists(text_name)) {
    Str255 line("Hudson Message Base not found in ");
    line.Append(driver::UpperCase(directory).View());
    Fail(line);
  }

  OpenMessageBase(directory);

  MsgHdrRecord header;
  header.MsgAttr = kMsgAttrPrivate | kMsgAttrLocal;
  header.Board = board;
  header.WhoTo = recipient;
  header.WhoFrom = sender;
  header.Subject = subject;

  // The text is read in full before the lock is taken, so the base is
  // held only for the writing itself.
  {
    const TextBlockList text = ReadMessageText(work_file, id_text);
    if (!LockMessageBase()) Fail(Str255("Unable to lock message base!"));
    WriteMessage(header, text);
    UnlockMessageBase();
  }
  CloseMessageBase();
}

}  // namespace korvald::msgbase
