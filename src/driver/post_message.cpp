#include "driver/post_message.h"

#include <string>
#include <vector>

#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "driver/work_file.h"
#include "msgbase/hudson/hudson.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "msgbase/receipt.h"
#include "common/cp437.h"
#include "platform/file.h"
#include "platform/process.h"

namespace korvald::driver {
namespace {

// The base's refusals come without the beep.
[[noreturn]] void Fail(console::Console& con, std::string_view line) { Refuse(con, {.Line = line, .Beep = false}); }

// A refusal may come in the middle of a run, after the refused user's
// progress line is out: the hint ends by saying who got nothing and what
// stays, since the screen alone reads as if that user had the message.
[[noreturn]] void FailWithHint(console::Console& con, const std::string& refused, std::string_view line,
                               const std::string& hint) {
  const std::string full = hint + refused;
  Refuse(con, {.Line = line, .Hint = full, .Beep = false});
}

std::string RefusedMessage(const Run& run, const MessageOrder& order) {
  if (run.Request.DryRun) return std::string();  // nobody was to get one
  const std::int32_t before = run.MessagesPosted;
  std::string text = "; " + Cp437ToUtf8Glyphs(order.Recipient.View()) + " got no message";
  if (before > 0) {
    text += ", and the " + std::to_string(before) +
            (before == 1 ? " message before it stays" : " messages before it stay") + " in board " +
            std::to_string(order.Area);
  }
  return text;
}

// A file of the base as the sysop knows it: its name in capitals, without
// the directory.
std::string ShownName(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return AsciiUpper(slash == std::string::npos ? host_path : host_path.substr(slash + 1));
}

// The JAM base's own words for what it refuses; what it shares with the
// Hudson base (a break, a board, a record beside it not trusted) falls
// through to ReportRefusal.
void ReportJamRefusal(console::Console& con, msgbase::MessageBase& base_files, const msgbase::BaseStatus& status,
                      const Str255& place, const std::string& base, const std::string& refused) {
  std::string journal = base_files.RollbackRecordHostPath();
  if (journal.empty()) journal = base + ".JRK";
  const std::string journal_name = ShownName(journal);
  switch (status.Failure) {
    case msgbase::BaseFailure::kIo:
      if (IsRefusedFile(status.Io)) {
        const std::string name = ShownName(status.Io.Path);
        const std::string path = UpperCase(place).Str();
        const std::size_t cut = path.find_last_of("\\/:");
        const std::string directory = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
        RefuseFileNotUsed(con, {.Name = name, .Directory = directory, .Tail = " Nothing was written.", .After = refused},
                          status.Io);
      }
      return;
    case msgbase::BaseFailure::kNoBase:
      Fail(con, "JAM Message Base not found: " + UpperCase(place).Str());
    case msgbase::BaseFailure::kLockRefused:
      FailWithHint(con, refused, "Unable to lock message base!",
                   "another program holds the lock of " + (status.Path.empty() ? base + ".JHR" : status.Path) +
                       " and did not give it up within 15 seconds; run again when it is done");
    case msgbase::BaseFailure::kNumbersUsedUp:
      FailWithHint(con, refused, "Message base full: message numbers end at 4294967295!",
                   "pack (renumber) the JAM base " + base + " with your JAM tool, then run again");
    case msgbase::BaseFailure::kTextFull:
      FailWithHint(con, refused, "Message base full: a file of the JAM base cannot grow past 4294967295 bytes!",
                   "pack the JAM base " + base + " with your JAM tool, then run again");
    case msgbase::BaseFailure::kMessageTooLong:
      Fail(con, "Message too long: a JAM message holds at most " +
                    std::to_string(base_files.Limits({}).LongestBody) + " characters!");
    case msgbase::BaseFailure::kChangedSinceInterrupted:
      FailWithHint(con, refused,
                   "Message base changed after an interrupted run: " + journal_name + " no longer fits it. Nothing was written.",
                   "a korvald run was cut off in the middle of a message and another program has written to the base "
                   "since; run korvald-check " + base + ", mend what it finds with your JAM tool, then delete " +
                       journal);
    case msgbase::BaseFailure::kInterruptedUnlocked:
      FailWithHint(con, refused, "Message base left by an interrupted run, and it cannot be locked. Nothing was written.",
                   "without the lock korvald cannot tell a run that was cut off from one still writing; when nothing "
                   "else uses the base, run korvald-check " + base + ", mend what it finds with your JAM tool, "
                   "then delete " + journal);
    default:
      return;
  }
}

// What the sysop reads when the base refuses a message. Nothing of the
// message is in the base at that point.
[[noreturn]] void ReportRefusal(console::Console& con, msgbase::MessageBase& base_files, const msgbase::BaseStatus& status,
                                const Str255& directory, std::uint32_t board, const std::string& refused,
                                msgbase::BaseKind kind) {
  // Hints name the directory as the host knows it, ready to paste into a
  // command; the DOS form is for the console line. A JAM base is named by
  // its path without extension, as korvald-check takes it.
  const bool opened = !base_files.RollbackRecordHostPath().empty();  // its names are known
  const std::string known = opened ? base_files.HostDirectory() : Cp437ToHostName(directory.View());
  const std::string base = known.empty() ? std::string(".") : known;
  if (kind == msgbase::BaseKind::kJam) ReportJamRefusal(con, base_files, status, directory, base, refused);
  switch (status.Failure) {
    case msgbase::BaseFailure::kNone:
    case msgbase::BaseFailure::kNotAsExpected:  // only a deletion meets these
    case msgbase::BaseFailure::kAlreadyDeleted:
      break;
    case msgbase::BaseFailure::kIo:
      // A file in the base's place that is not the base's own is a refusal
      // with its reason, not a failure of the system.
      if (IsRefusedFile(status.Io)) {
        const std::string name = ShownName(status.Io.Path);
        const Str255 shown_directory = UpperCase(directory);
        RefuseFileNotUsed(con,
                          {.Name = name, .Directory = shown_directory.View(), .Tail = " Nothing was written.",
                           .After = refused},
                          status.Io);
      }
      console::RuntimeError(status.Io);
    case msgbase::BaseFailure::kInterrupted:
      console::CheckBreak(con);
      break;
    case msgbase::BaseFailure::kNoBase: {
      Str255 line("Hudson Message Base not found in ");
      line.Append(UpperCase(directory).View());
      Fail(con, line.View());
    }
    case msgbase::BaseFailure::kLockRefused:
      FailWithHint(con, refused, "Unable to lock message base!",
                   "another program holds the lock of MSGINFO.BBS in " + base +
                       " and did not give it up within 15 seconds; run again when it is done");
    case msgbase::BaseFailure::kBoardOutOfRange:
      RefuseBoard(con, Str255(std::to_string(board)));
    case msgbase::BaseFailure::kNumbersUsedUp:
      FailWithHint(con, refused, "Message base full: message numbers end at " + std::to_string(msgbase::kLastMsgNum) + "!",
                   "pack (renumber) the message base in " + base + " with your Hudson tool, then run again");
    case msgbase::BaseFailure::kTextFull:
      FailWithHint(con, refused, "Message base full: MSGTXT.BBS cannot hold more than " + std::to_string(msgbase::kTextBlockLimit) +
                       " text blocks!",
                   "pack the message base in " + base + " with your Hudson tool, then run again");
    case msgbase::BaseFailure::kMessageTooLong:
      Fail(con, "Message too long: a message holds at most " + std::to_string(msgbase::kMaxBlocksPerMessage) +
                    " text blocks!");
    case msgbase::BaseFailure::kChangedSinceInterrupted: {
      std::string record = base_files.RollbackRecordHostPath();
      if (record.empty()) record = "MSGRBK.BBS in " + base;
      FailWithHint(con, refused, "Message base changed after an interrupted run: MSGRBK.BBS no longer fits it. Nothing was written.",
                   "a korvald run was cut off in the middle of a message and another program has written to the base "
                   "since; run korvald-check " + base + ", mend what it finds with your Hudson tool, then delete " +
                       record);
    }
    case msgbase::BaseFailure::kInterruptedOnOtherHost: {
      const std::string host = status.Detail;
      FailWithHint(con, refused, "Message base left by an interrupted run on " + host + ". Nothing was written.",
                   "a korvald run on " + host + " was cut off in the middle of a message, and only korvald there can "
                   "tell which bytes were its own; run korvald on " + host + " once beside " + base +
                       " to finish or take back that message, then run this again");
    }
    case msgbase::BaseFailure::kInterruptedUnlocked: {
      std::string record = base_files.RollbackRecordHostPath();
      if (record.empty()) record = "MSGRBK.BBS in " + base;
      FailWithHint(con, refused, "Message base left by an interrupted run, and it cannot be locked. Nothing was written.",
                   "without the lock korvald cannot tell a run that was cut off from one still writing; when nothing "
                   "else uses the base, run korvald-check " + base + ", mend what it finds with your Hudson tool, "
                   "then delete " + record);
    }
    case msgbase::BaseFailure::kDamaged:
      FailWithHint(con, refused, "Message base damaged: " + status.Detail + ". Nothing was written.",
                   "korvald-check " + base + " shows what is wrong with the base");
    case msgbase::BaseFailure::kUntrustedRecord: {
      // The record's name is one of ours in some letter case, so plain ASCII.
      const std::string shown = UpperCase(Str255(status.Path.substr(status.Path.rfind('/') + 1))).Str();
      FailWithHint(con, refused, shown + " beside the message base not used: another user could have written it. Nothing was written.",
                   status.Path + ": " + status.Detail +
                       "; korvald acts only on records nobody else could have written: delete it if you did not "
                       "make it, or give it the owner and permissions of the base files");
    }
  }
  EndRun(RunEnd::kRefused);
}

// What the sysop should know about the lock, once per run: a base written
// without one, and a holder that could not be asked to let go.
void NoteLockTrouble(Run& run, const Str255& directory) {
  const msgbase::MessageBase& opened = run.Base();
  LockNotes& notes = run.LockNotesGiven;
  const std::string base = opened.HostDirectory().empty() ? Cp437ToHostName(directory.View()) : opened.HostDirectory();
  if (opened.LockUnsupported() && !notes.Unlocked) {
    notes.Unlocked = true;
    platform::WriteErrorLine("the file system of " + (base.empty() ? std::string(".") : base) +
                             " takes no locks: the base is shared unsafely; run korvald only while nothing else "
                             "uses it");
  }
  const platform::IoStatus request = opened.UnlockRequestFailure();
  if (!request.ok() && !notes.Request) {
    notes.Request = true;
    platform::WriteErrorLine("could not ask the holder of the lock to let go (" + request.Path + ": " + platform::Describe(request) +
                             "); waiting all the same");
  }
}

// A recovery of what an interrupted writer left is said, whoever left it:
// the sysop reads which run it was and what was taken back or finished.
void NoteRecovery(msgbase::MessageBase& base) {
  const std::string note = base.TakeRecoveryNote();
  if (!note.empty()) platform::WriteErrorLine(Cp437ToUtf8Glyphs(note));
}

}  // namespace

void LookBeforePosting(Run& run, const msgbase::BasePlace& place) {
  console::Console& con = run.Console;
  // A Hudson base is a directory; a JAM base's path names its files.
  Str255 directory = place.Path;
  if (place.Kind == msgbase::BaseKind::kHudson) AddBackslash(directory);
  msgbase::MessageBase& base = run.Base();
  std::vector<platform::FileIdentity> base_files;
  const msgbase::BaseStatus looked = base.LookAtFiles(directory, &base_files);
  if (!looked.ok()) ReportRefusal(con, base, looked, directory, 0, std::string(), place.Kind);
  if (!run.Receipt) run.Receipt = std::make_unique<msgbase::RunReceipt>(msgbase::BasePlace{place.Kind, directory}, run.RunKey);
  const msgbase::BaseStatus receipt = run.Receipt->Look(base_files);
  if (receipt.Failure == msgbase::BaseFailure::kIo && IsRefusedFile(receipt.Io)) {
    const Str255 shown_directory = UpperCase(directory);
    RefuseFileNotUsed(con,
                      {.Name = msgbase::kReceiptShownName, .Directory = shown_directory.View(),
                       .Tail = " Nothing was written."},
                      receipt.Io);
  }
  if (!receipt.ok()) ReportRefusal(con, base, receipt, directory, 0, std::string(), place.Kind);
}

[[noreturn]] void RefuseBoard(console::Console& con, const Str255& board_text, RunEnd end) {
  Str255 line("Board [");
  line.Append(board_text.View());
  line.Append("] is not a message board: the Hudson message base has boards " + std::to_string(msgbase::kFirstBoard) +
              " to " + std::to_string(msgbase::kLastBoard) + ".");
  Refuse(con, {.Line = line.View(), .End = end});
}

void PostMessage(Run& run, const MessageOrder& order) {
  console::Console& con = run.Console;
  Str255 directory = order.Directory;
  if (order.Kind == msgbase::BaseKind::kHudson) AddBackslash(directory);
  WorkFile& work = run.Work;

  // The run's own work file is read through the handle that holds its
  // lock (a dry run's is the text it holds in memory); any other is looked
  // up by name.
  const bool held = (work.Held() || work.InMemory()) && order.WorkFileName == WorkFileName;
  platform::File named;
  if (!held) {
    if (!platform::FileExists(order.WorkFileName.View())) {
      Str255 line = UpperCase(order.WorkFileName);
      line.Append(" not found!");
      Fail(con, line.View());
    }
    console::CheckIo(platform::OpenFile(order.WorkFileName.View(), &named));
  }

  msgbase::MessageBase& base = run.Base();
  msgbase::BaseStatus status = base.Open(directory);
  if (!status.ok()) ReportRefusal(con, base, status, directory, order.Area, RefusedMessage(run, order), order.Kind);

  // The text is read in full before the lock is taken, so the base is
  // held only for the writing itself. The run's own work file cannot change
  // while the run holds it, so its lines are read once for all recipients.
  msgbase::SharedBody body = held ? work.KeptBody() : nullptr;
  if (body == nullptr) {
    std::vector<std::string> lines;
    console::CheckIo(msgbase::ReadMessageLines(held ? work.File() : named, base.Limits(order.IdText.View()).LongestBody,
                                               &lines));
    body = msgbase::MakeBody(std::move(lines));
    if (held) work.KeepBody(body);
  }
  if (!held) console::CheckIo(named.Close());

  msgbase::Message message;
  message.Area = order.Area;
  message.Recipient = order.Recipient.Str();
  message.Sender = order.Sender.Str();
  message.Subject = order.Subject.Str();
  message.Private = true;
  message.Local = true;
  message.ProgramId = order.IdText.Str();
  message.RunKey = run.RunKey;
  message.Body = std::move(body);

  // korvald-undo finds the run's messages by the receipt beside the base.
  if (!run.Receipt) run.Receipt = std::make_unique<msgbase::RunReceipt>(msgbase::BasePlace{order.Kind, directory}, run.RunKey);
  status = base.Lock();
  NoteLockTrouble(run, directory);
  if (status.ok()) status = base.Append(message, run.Receipt.get());
  NoteRecovery(base);
  base.Unlock();
  if (!status.ok()) ReportRefusal(con, base, status, directory, order.Area, RefusedMessage(run, order), order.Kind);
  ++run.MessagesPosted;

  // Let go until the next message; the run's end closes it.
  status = base.Release();
  if (!status.ok()) ReportRefusal(con, base, status, directory, order.Area, std::string(), order.Kind);
}

}  // namespace korvald::driver
