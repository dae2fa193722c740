#include "driver/scan.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "driver/post_message.h"
#include "driver/setup.h"
#include "driver/startup.h"
#include "driver/work_file.h"
#include "msgbase/records/msg_info_record.h"
#include "msgbase/records/user_record.h"
#include "msgbase/user_file.h"
#include "common/cp437.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace korvald::driver {

PostRequest Request;
std::int32_t MessagesWritten = 0;

namespace {

std::int16_t board_number = 0;

enum class Match { kAll, kSecurity, kGroup };

// The Hudson base counts messages for boards 1 to 200 only; any other
// number would land its count on the totals or beyond the record. The
// number is judged as written, before it is cut to 16 bits: 65537 is no
// board, not board 1.
void RefuseBoardOutsideBase() {
  board_number = ParseInt16(Request.BoardText.View());
  const std::int32_t written = ParseInt32(Request.BoardText.View());
  if (written >= msgbase::kFirstBoard && written <= msgbase::kLastBoard) return;
  RefuseBoard(Request.BoardText);
}

// A message to nobody is what the sysop asked for, but not what he meant.
void NoteEmptyHandle(std::uint64_t record_number, const msgbase::UserRecord& user) {
  platform::WriteErrorLine("user record " + std::to_string(record_number) + " (" +
                           Cp437ToUtf8Glyphs(user.Name.View()) +
                           ") has no handle; the message to it is addressed to an empty name");
}

void WriteHeader(Match match) {
  WriteStatusMarker();
  if (match == Match::kAll) {
    console::WriteLn("Writing message to all Users.");
  } else {
    console::Write(match == Match::kSecurity ? "Checking for users with Security Level ["
                                             : "Checking for users with Group Number [");
    console::SetForeground(7);
    console::Write(Request.NumberText);
    console::SetForeground(15);
    console::WriteLn("]");
  }
  console::WriteLn();
}

void WriteProgressLine(Match match, const CountedStr<35>& recipient) {
  WriteStatusMarker();
  const bool group_colours = Request.EditorMode && match == Match::kGroup;
  if (Request.EditorMode) {
    console::Write("Posting");
    console::Write(" the message to [");
  } else {
    console::Write("Posting [");
    console::SetForeground(7);
    console::Write(UpperCase(platform::Argument(4)));
    console::SetForeground(15);
    console::Write("] as a message to [");
  }
  console::SetForeground(group_colours ? 11 : 7);
  console::Write(recipient);
  console::SetForeground(15);
  console::Write("] in board [");
  console::SetForeground(group_colours ? 12 : 7);
  console::WriteNumber(board_number);
  console::SetForeground(15);
  console::WriteLn("]");
}

bool Matches(Match match, const msgbase::UserRecord& user, std::int32_t selection) {
  switch (match) {
    case Match::kAll:
      return true;
    case Match::kSecurity:
      return selection == static_cast<std::int32_t>(user.Security);
    case Match::kGroup:
      return selection == static_cast<std::int32_t>(user.Group);
  }
  return false;
}

void ScanUsers(Match match) {
  RefuseBoardOutsideBase();

  Str255 users_name = MsgBaseDir;
  users_name.Append("users.bbs");
  platform::File users;
  console::CheckIo(platform::OpenFile(users_name.View(), &users));

  MessagesWritten = 0;
  console::MoveCursor(1, match == Match::kAll ? 4 : 5);
  WriteHeader(match);

  msgbase::UserFileReader reader(users);
  bool at_end = false;
  do {
    msgbase::UserRecord user;
    console::CheckIo(reader.Next(&user));

    const CountedStr<35> recipient = Request.UseAlias ? user.Handle : user.Name;
    board_number = ParseInt16(Request.BoardText.View());
    const std::int32_t selection = ParseInt32(Request.NumberText.View());

    if (Matches(match, user, selection)) {
      WriteProgressLine(match, recipient);
      // The line is out before its message goes in, so a log never shows
      // fewer messages than the base holds.
      platform::FlushOutput();
      if (Request.UseAlias && user.Handle.Empty()) NoteEmptyHandle(reader.RecordNumber(), user);
      ++MessagesWritten;
      PostMessage(static_cast<std::uint8_t>(board_number & 0xFF), MsgBaseDir, Str255(WorkFileName), SenderName,
                  Str255(recipient), Request.Subject, ProgramName());
    }
    console::CheckIo(reader.AtEnd(&at_end));
  } while (!at_end);

  console::CheckIo(users.Close());
  DeleteWorkFile();
}

}  // namespace

std::int16_t BoardNumber() { return board_number; }

void ScanAllUsers() { ScanUsers(Match::kAll); }
void ScanBySecurity() { ScanUsers(Match::kSecurity); }
void ScanByGroup() { ScanUsers(Match::kGroup); }

}  // namespace korvald::driver
