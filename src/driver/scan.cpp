#include "driver/scan.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/dry_run.h"
#include "driver/helpers.h"
#include "driver/post_message.h"
#include "driver/setup.h"
#include "driver/banner.h"
#include "driver/work_file.h"
#include "msgbase/records/user_record.h"
#include "msgbase/user_file.h"
#include "common/cp437.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace korvald::driver {

namespace {

// A base holds the areas it holds (the Hudson base counts messages for
// boards 1 to 200 only; any other number would land its count on the
// totals or beyond the record). The number is judged as written: 65537 is
// no board, not board 1.
void RefuseBoardOutsideBase(Run& run) {
  const std::int32_t board = run.Request.Board;
  if (board >= 1 && run.BaseInfo().HoldsArea(static_cast<std::uint32_t>(board))) return;
  RefuseBoard(run.Console, run.Request.BoardText);
}

// A message to nobody is what the sysop asked for, but not what he meant.
void NoteEmptyHandle(std::uint64_t record_number, const msgbase::UserRecord& user) {
  platform::WriteErrorLine("user record " + std::to_string(record_number) + " (" +
                           Cp437ToUtf8Glyphs(user.Name.View()) +
                           ") has no handle; the message to it is addressed to an empty name");
}

void WriteHeader(console::Console& con, const PostRequest& request, const KnownBoard& board) {
  WriteStatusMarker(con);
  if (request.Which == Selection::kAll) {
    con.WriteLn("Writing message to all Users.");
  } else {
    con.Write(request.Which == Selection::kSecurity ? "Checking for users with Security Level ["
                                                         : "Checking for users with Group Number [");
    con.SetForeground(7);
    con.WriteGlyphs(request.NumberText);
    con.SetForeground(15);
    con.WriteLn("]");
  }
  WriteAreaLine(con, board);
  con.WriteLn();
}

void WriteProgressLine(console::Console& con, const PostRequest& request, const CountedStr<35>& recipient) {
  WriteStatusMarker(con);
  const bool group_colours = request.EditorMode() && request.Which == Selection::kGroup;
  if (request.EditorMode()) {
    con.Write(PostingVerb(request));
    con.Write(" the message to [");
  } else {
    con.Write(PostingVerb(request));
    con.Write(" [");
    con.SetForeground(7);
    con.WriteGlyphs(UpperCase(request.MessageFile));
    con.SetForeground(15);
    con.Write("] as a message to [");
  }
  con.SetForeground(group_colours ? 11 : 7);
  con.WriteGlyphs(recipient);
  con.SetForeground(15);
  con.Write("] in board [");
  con.SetForeground(group_colours ? 12 : 7);
  con.WriteNumber(request.Board);
  con.SetForeground(15);
  con.WriteLn("]");
}

// A dry run shows who a real run would pass over.
void WriteSkippedLine(console::Console& con, const CountedStr<35>& recipient) {
  WriteStatusMarker(con);
  con.Write("Would skip [");
  con.SetForeground(7);
  con.WriteGlyphs(recipient);
  con.SetForeground(15);
  con.WriteLn("]: marked deleted in USERS.BBS");
}

bool Matches(const PostRequest& request, const msgbase::UserRecord& user) {
  switch (request.Which) {
    case Selection::kNone:
      return false;
    case Selection::kAll:
      return true;
    case Selection::kSecurity:
      return request.Number == static_cast<std::int32_t>(user.Security);
    case Selection::kGroup:
      return request.Number == static_cast<std::int32_t>(user.Group);
  }
  return false;
}

void ScanUsers(Run& run, const KnownBoard& board, ScanResult* result) {
  console::Console& con = run.Console;
  const PostRequest& request = run.Request;
  RefuseBoardOutsideBase(run);
  LookBeforePosting(run, run.Place);

  const Str255 users_name = JoinDosPath(run.Found.MsgBaseDir, "users.bbs");
  platform::File users;
  console::CheckIo(platform::OpenFile(users_name.View(), platform::OpenMode::kReadOnly, &users, nullptr, kRaFileChecks));

  std::int32_t& written = result->MessagesWritten;
  con.MoveCursor(1, request.Which == Selection::kAll ? 4 : 5);
  WriteHeader(con, request, board);

  msgbase::UserFileReader reader(users);
  bool at_end = false;
  do {
    msgbase::UserRecord user;
    console::CheckIo(reader.Next(&user));

    const CountedStr<35> recipient = request.UseAlias ? user.Handle : user.Name;
    const bool matches = Matches(request, user);
    if (matches && request.SkipDeleted && user.Deleted()) {
      ++result->SkippedDeleted;
      if (request.DryRun) WriteSkippedLine(con, recipient);
    } else if (matches) {
      WriteProgressLine(con, request, recipient);
      // The line is out before its message goes in, so a log never shows
      // fewer messages than the base holds.
      platform::FlushOutput();
      if (request.UseAlias && user.Handle.Empty()) NoteEmptyHandle(reader.RecordNumber(), user);
      ++written;
      PostMessage(run, MessageOrder{.Area = static_cast<std::uint32_t>(request.Board),
                                    .Kind = run.Place.Kind,
                                    .Directory = run.Place.Path,
                                    .WorkFileName = Str255(WorkFileName),
                                    .Sender = run.Found.SenderName,
                                    .Recipient = Str255(recipient),
                                    .Subject = request.Subject,
                                    .IdText = run.ProgramName});
    }
    console::CheckIo(reader.AtEnd(&at_end));
  } while (!at_end);

  console::CheckIo(users.Close());
  // The receipt's last line is on disk only once its close says so (a
  // network drive reports a failed write there): a failure ends the run as
  // any other failed write does.
  if (run.Receipt) console::CheckIo(run.Receipt->Close());
  run.Work.Delete();
}

}  // namespace

void WriteRunSummary(Run& run, const ScanResult& scan) {
  console::Console& con = run.Console;
  const PostRequest& request = run.Request;
  con.WriteLn();
  WriteStatusMarker(con);
  con.Write(WroteVerb(request));
  con.Write(" [");
  con.SetForeground(7);
  con.WriteNumber(scan.MessagesWritten);
  con.SetForeground(15);
  con.Write("] messages in board [");
  con.SetForeground(7);
  con.WriteNumber(request.Board);
  con.SetForeground(15);
  con.Write("]");
  WriteSkippedCount(con, request, scan);
  con.WriteLn();
  WriteNothingPosted(con, scan);
  WriteDryRunNote(con, request);
  con.WriteLn();
  WriteFinishedLine(con, run.ProgramName);
  con.WriteLn();
}

ScanResult RunScan(Run& run, const KnownBoard& board) {
  ScanResult result;
  if (run.Request.Which == Selection::kNone) return result;
  result.Ran = true;
  ScanUsers(run, board, &result);
  return result;
}

void WriteSkippedCount(console::Console& con, const PostRequest& request, const ScanResult& scan) {
  if (!request.SkipDeleted) return;
  con.Write(", skipped [");
  con.SetForeground(7);
  con.WriteNumber(scan.SkippedDeleted);
  con.SetForeground(15);
  con.Write(scan.SkippedDeleted == 1 ? "] user marked deleted" : "] users marked deleted");
}

void WriteNothingPosted(console::Console& con, const ScanResult& scan) {
  if (scan.MessagesWritten != 0) return;
  WriteStatusMarker(con);
  con.WriteLn(scan.SkippedDeleted > 0 ? "Every user who matched is marked deleted, so nothing was posted."
                                      : "No user matched, so nothing was posted.");
}

}  // namespace korvald::driver
