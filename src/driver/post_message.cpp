#include "driver/post_message.h"

#include <memory>
#include <string>

#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "driver/work_file.h"
#include "msgbase/hudson_base.h"
#include "msgbase/message_text.h"
#include "msgbase/receipt.h"
#include "msgbase/records/msg_hdr_record.h"
#include "common/cp437.h"
#include "platform/file.h"
#include "platform/process.h"

namespace korvald::driver {

namespace {
std::unique_ptr<msgbase::HudsonBase>& PostingBaseSlot() {
  static std::unique_ptr<msgbase::HudsonBase> base = std::make_unique<msgbase::HudsonBase>();
  return base;
}
// The run's receipt beside the base (korvald-undo reads it back).
std::unique_ptr<msgbase::RunReceipt>& ReceiptSlot() {
  static std::unique_ptr<msgbase::RunReceipt> receipt;
  return receipt;
}
msgbase::RunReceipt& RunReceiptFor(const Str255& directory) {
  std::unique_ptr<msgbase::RunReceipt>& receipt = ReceiptSlot();
  if (!receipt) receipt = std::make_unique<msgbase::RunReceipt>(directory);
  return *receipt;
}

// What the sysop has been told of the lock in this run.
struct LockNotes {
  bool Unlocked = false;
  bool Request = false;
};
LockNotes& Notes() {
  static LockNotes notes;
  return notes;
}
}  // namespace

msgbase::HudsonBase& PostingBase() { return *PostingBaseSlot(); }

void ResetPostingBaseForTest() {
  PostingBaseSlot() = std::make_unique<msgbase::HudsonBase>();
  ReceiptSlot().reset();
  Notes() = {};
}

namespace {

// At every end of the program the base is closed and its lock released,
// before the console's own end step runs.
void CloseBaseAtExit() {
  const msgbase::BaseStatus status = PostingBase().Close();
  if (status.Failure == msgbase::BaseFailure::kIo) console::CheckIo(status.Io);
}

[[noreturn]] void Fail(std::string_view line) {
  console::SetForeground(15);
  console::WriteLn(line);
  console::EndProgram(0);
}

[[noreturn]] void FailWithHint(std::string_view line, std::string_view hint) {
  platform::WriteErrorLine(hint);
  Fail(line);
}

// What the sysop reads when the base refuses a message. Nothing of the
// message is in the base at that point.
[[noreturn]] void ReportRefusal(const msgbase::BaseStatus& status, const Str255& directory, std::uint8_t board) {
  // Hints name the directory as the host knows it, ready to paste into a
  // command; the DOS form is for the console line.
  const bool opened = !PostingBase().RollbackRecordHostPath().empty();  // its names are known
  const std::string known = opened ? PostingBase().HostDirectory() : Cp437ToHostName(directory.View());
  const std::string base = known.empty() ? std::string(".") : known;
  switch (status.Failure) {
    case msgbase::BaseFailure::kNone:
    case msgbase::BaseFailure::kNotAsExpected:  // only a deletion meets these
    case msgbase::BaseFailure::kAlreadyDeleted:
      break;
    case msgbase::BaseFailure::kIo:
      console::RuntimeError(status.Io);
    case msgbase::BaseFailure::kInterrupted:
      console::CheckBreak();
      break;
    case msgbase::BaseFailure::kNoBase: {
      Str255 line("Hudson Message Base not found in ");
      line.Append(UpperCase(directory).View());
      Fail(line.View());
    }
    case msgbase::BaseFailure::kLockRefused:
      FailWithHint("Unable to lock message base!",
                   "another program holds the lock of MSGINFO.BBS in " + base +
                       " and did not give it up within 15 seconds; run again when it is done");
    case msgbase::BaseFailure::kBoardOutOfRange:
      RefuseBoard(Str255(std::to_string(board)));
    case msgbase::BaseFailure::kNumbersUsedUp:
      FailWithHint("Message base full: message numbers end at 65534!",
                   "pack (renumber) the message base in " + base + " with your Hudson tool, then run again");
    case msgbase::BaseFailure::kTextFull:
      FailWithHint("Message base full: MSGTXT.BBS cannot hold more than 65536 text blocks!",
                   "pack the message base in " + base + " with your Hudson tool, then run again");
    case msgbase::BaseFailure::kMessageTooLong:
      Fail("Message too long: a message holds at most 65535 text blocks!");
    case msgbase::BaseFailure::kChangedSinceInterrupted: {
      std::string record = PostingBase().RollbackRecordHostPath();
      if (record.empty()) record = "MSGRBK.BBS in " + base;
      FailWithHint("Message base changed after an interrupted run: MSGRBK.BBS no longer fits it. Nothing was written.",
                   "a korvald run was cut off in the middle of a message and another program has written to the base "
                   "since; run korvald-check " + base + ", mend what it finds with your Hudson tool, then delete " +
                       record);
    }
    case msgbase::BaseFailure::kInterruptedUnlocked: {
      std::string record = PostingBase().RollbackRecordHostPath();
      if (record.empty()) record = "MSGRBK.BBS in " + base;
      FailWithHint("Message base left by an interrupted run, and it cannot be locked. Nothing was written.",
                   "without the lock korvald cannot tell a run that was cut off from one still writing; when nothing "
                   "else uses the base, run korvald-check " + base + ", mend what it finds with your Hudson tool, "
                   "then delete " + record);
    }
    case msgbase::BaseFailure::kDamaged:
      FailWithHint("Message base damaged: " + status.Detail + ". Nothing was written.",
                   "korvald-check " + base + " shows what is wrong with the base");
  }
  console::EndProgram(0);
}

std::string Describe(const platform::IoStatus& status) {
  std::string text = status.Path.empty() ? std::string() : status.Path + ": ";
  if (status.Refusal != nullptr) return text + status.Refusal;
  return text + (status.HostErrno != 0 ? platform::HostErrorText(status.HostErrno)
                                       : "error " + std::to_string(status.DosError));
}

// What the sysop should know about the lock, once per run: a base written
// without one, and a holder that could not be asked to let go.
void NoteLockTrouble(const Str255& directory) {
  msgbase::HudsonBase& opened = PostingBase();
  const std::string base = opened.HostDirectory().empty() ? Cp437ToHostName(directory.View()) : opened.HostDirectory();
  if (opened.LockUnsupported() && !Notes().Unlocked) {
    Notes().Unlocked = true;
    platform::WriteErrorLine("the file system of " + (base.empty() ? std::string(".") : base) +
                             " takes no locks: the base is shared unsafely; run korvald only while nothing else "
                             "uses it");
  }
  const platform::IoStatus request = opened.UnlockRequestFailure();
  if (!request.ok() && !Notes().Request) {
    Notes().Request = true;
    platform::WriteErrorLine("could not ask the holder of the lock to let go (" + Describe(request) +
                             "); waiting all the same");
  }
}

}  // namespace

[[noreturn]] void RefuseBoard(const Str255& board_text) {
  console::SetForeground(15);
  ErrorBeep();
  Str255 line("Board [");
  line.Append(board_text.View());
  line.Append("] is not a message board: the Hudson message base has boards 1 to 200.");
  console::WriteLn(line.View());
  DeleteWorkFile();
  console::EndProgram(0);
}

void PostMessage(std::uint8_t board, Str255 directory, Str255 work_file, Str255 sender, Str255 recipient,
                 Str255 subject, Str255 id_text) {
  AddBackslash(directory);

  // The run's own work file is read through the handle that holds its
  // lock; any other is looked up by name.
  const bool held = TheWorkFile.Held && work_file == WorkFileName;
  platform::File named;
  if (!held) {
    if (!platform::FileExists(work_file.View())) {
      Str255 line = UpperCase(work_file);
      line.Append(" not found!");
      Fail(line.View());
    }
    console::CheckIo(platform::OpenFile(work_file.View(), &named));
  }
  platform::File& text_file = held ? TheWorkFile.File : named;

  console::RegisterExitHandlerOnce(CloseBaseAtExit);
  msgbase::BaseStatus status = PostingBase().Open(directory);
  if (!status.ok()) ReportRefusal(status, directory, board);

  msgbase::MsgHdrRecord header;
  header.MsgAttr = msgbase::kMsgAttrPrivate | msgbase::kMsgAttrLocal;
  header.Board = board;
  header.WhoTo = recipient;
  header.WhoFrom = sender;
  header.Subject = subject;

  // The text is read in full before the lock is taken, so the base is
  // held only for the writing itself. The run's own work file cannot change
  // while the run holds it, so its text is read once for all recipients.
  static msgbase::TextBlockList held_text;
  static std::uint64_t held_text_version = 0;
  static Str255 held_text_id;
  msgbase::TextBlockList named_text;
  const bool reuse = held && held_text_version == TheWorkFile.Version && held_text_id == id_text;
  if (!reuse) {
    msgbase::TextBlockList& text = held ? held_text : named_text;
    console::CheckIo(msgbase::BuildMessageText(text_file, id_text, &text));
    if (held) {
      held_text_version = TheWorkFile.Version;
      held_text_id = id_text;
    }
  }
  if (!held) console::CheckIo(named.Close());
  const msgbase::TextBlockList& text = held ? held_text : named_text;

  msgbase::RunReceipt& receipt = RunReceiptFor(directory);
  receipt.SetText(text);
  status = PostingBase().Lock();
  NoteLockTrouble(directory);
  if (status.ok()) status = PostingBase().Append(header, text, &receipt);
  PostingBase().Unlock();
  if (!status.ok()) ReportRefusal(status, directory, board);

  status = PostingBase().Close();
  if (!status.ok()) ReportRefusal(status, directory, board);
}

}  // namespace korvald::driver
