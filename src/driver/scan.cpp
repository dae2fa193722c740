#include "driver/scan.h"

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "driver/setup.h"
#include "driver/startup.h"
#include "msgbase/post_message.h"
#include "msgbase/records/user_record.h"
#include "platform/file.h"
#include "platform/process.h"

namespace korvald::driver {

PostRequest Request;
std::int32_t MessagesWritten = 0;

namespace {

std::int16_t board_number = 0;

// The Hudson base counts messages for boards 1 to 200 only; any other
// number would land its count on the totals or beyond the record.
constexpr int kFirstBoard = 1;
constexpr int kLastBoard = 200;

enum class Match { kAll, kSecurity, kGroup };

void RefuseBoardOutsideBase() {
  board_number = ParseInt16(Request.BoardText.View());
  if (board_number >= kFirstBoard && board_number <= kLastBoard) return;
  console::SetForeground(15);
  ErrorBeep();
  Str255 line("Board [");
  line.Append(Request.BoardText.View());
  line.Append("] is not a message board: the Hudson message base has boards 1 to 200.");
  console::WriteLn(line.View());
  DeleteWorkFile();
  console::EndProgram(0);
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

  std::array<std::uint8_t, msgbase::kUserRecordSize> bytes{};
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  do {
    console::CheckIo(users.ReadExactAt(position, bytes.data(), bytes.size()));
    position += bytes.size();
    const msgbase::UserRecord user = msgbase::DecodeUserRecord(bytes.data());

    const CountedStr<35> recipient = Request.UseAlias ? user.Handle : user.Name;
    board_number = ParseInt16(Request.BoardText.View());
    const std::int32_t selection = ParseInt32(Request.NumberText.View());

    if (Matches(match, user, selection)) {
      WriteProgressLine(match, recipient);
      ++MessagesWritten;
      msgbase::PostMessage(static_cast<std::uint8_t>(board_number & 0xFF), MsgBaseDir,
                           Str255(WorkFileName), SenderName, Str255(recipient),
                           Request.Subject, ProgramName());
    }
    // The file is measured again each round: a user who registers while
    // the run goes on is still reached.
    console::CheckIo(users.Size(&size));
  } while (position < size);

  console::CheckIo(users.Close());
  DeleteWorkFile();
}

}  // namespace

std::int16_t BoardNumber() { return board_number; }

void DeleteWorkFile() {
  if (FileExists(WorkFileName)) console::CheckIo(platform::DeleteFile(WorkFileName));
}

void ScanAllUsers() { ScanUsers(Match::kAll); }
void ScanBySecurity() { ScanUsers(Match::kSecurity); }
void ScanByGroup() { ScanUsers(Match::kGroup); }

}  // namespace korvald::driver
