#include "driver/board_area.h"

#include <string>

#include "common/cp437.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "driver/run_end.h"
#include "driver/setup.h"
#include "driver/banner.h"
#include "driver/post_message.h"
#include "msgbase/dry_run_base.h"
#include "msgbase/message_areas.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/screen.h"

namespace korvald::driver {

namespace {

std::string AreaFile(const msgbase::BoardArea& area) {
  return area.HostPath.empty() ? std::string("MESSAGES.RA") : "MESSAGES.RA (" + area.HostPath + ")";
}

// What stdout holds goes out first, so a log that takes both streams
// keeps them in order.
void SayOnStderr(console::Console& con, const std::string& text) {
  con.Screen.Present();
  platform::FlushOutput();
  platform::WriteErrorLine(text);
}


// What RemoteAccess does with a private local message in an area of this
// kind, where that is not what the sysop may expect.
[[noreturn]] void RefuseArea(console::Console& con, const std::string& line, const std::string& hint) {
  Refuse(con, {.Line = line, .Hint = hint});
}

struct Concern {
  bool (*Applies)(const msgbase::MessagesRecord&);
  const char* What;
};

constexpr Concern kConcerns[] = {
    {[](const msgbase::MessagesRecord& a) { return a.MsgKinds == std::uint8_t(msgbase::AreaKinds::kReadOnly); },
     "a read-only area: RA shows the users these messages but lets none of them reply"},
    {[](const msgbase::MessagesRecord& a) { return a.MsgKinds == std::uint8_t(msgbase::AreaKinds::kPublic); },
     "a public-only area: RA lets users write only public messages there, so their replies to this private "
     "message are public"},
    {[](const msgbase::MessagesRecord& a) { return a.Typ == std::uint8_t(msgbase::AreaTyp::kEchoMail); },
     "an echomail area: these messages are private and local, not marked for export, so the echo's other "
     "systems never get them; RA shows them among the echo's mail"},
    {[](const msgbase::MessagesRecord& a) { return a.Typ == std::uint8_t(msgbase::AreaTyp::kNetMail); },
     "a netmail area: RA takes the area's messages for netmail, but these are local and carry no address, so "
     "no mailer sends them and RA shows them only here"},
};

}  // namespace

bool BoardInItsBase(std::string_view ra_dir, std::int32_t board) {
  const std::unique_ptr<msgbase::MessageBase> base = msgbase::MakeBase(msgbase::KindOfBoardArea(ra_dir, board));
  return base == nullptr || base->HoldsArea(static_cast<std::uint32_t>(board));
}

KnownBoard CheckBoardArea(console::Console& con, const PostRequest& request, const Setup& found) {
  KnownBoard known;
  known.Board = request.Board;
  // A board that is no area number was refused with the request, and a
  // request that selects nobody posts nowhere.
  if (request.Which == Selection::kNone) return known;
  if (request.Board < 1 || request.Board > msgbase::kLastAreaNumber) return known;

  msgbase::BoardArea area;
  const platform::IoStatus looked = msgbase::LookUpBoard(found.RaDir.View(), request.Board, &area);
  // A MESSAGES.RA that is there but cannot be read says nothing about the
  // board, and posting on a guess is what the file is read to prevent.
  if (!looked.ok()) {
    const std::string path = looked.Path.empty() ? std::string("MESSAGES.RA") : looked.Path;
    std::string hint;
    if (looked.AmbiguousName()) {
      hint = "neither was read, since RA could be reading either one: remove or rename one, or move both away "
             "to post without the check";
    } else if (IsRefusedFile(looked)) {
      hint = path + ": " + platform::Describe(looked) +
             "; korvald reads MESSAGES.RA only from a regular file and left this one as it is: put RA's file in "
             "its place, or move it away to post without the check";
    } else {
      hint = path + ": " + platform::Describe(looked) +
             "; make it readable for the user who runs korvald, or move it away to post without the check";
    }
    RefuseArea(con, "MESSAGES.RA cannot be read, so board [" + std::to_string(request.Board) + "] cannot be checked.",
               hint);
  }
  const std::string number = std::to_string(request.Board);
  switch (area.Finding) {
    case msgbase::AreaFinding::kNoAreaFile:
      return known;
    case msgbase::AreaFinding::kNoArea:
      RefuseArea(con, "Board [" + number + "] is not a message area: MESSAGES.RA has no area " + number + ".",
                 AreaFile(area) + " has no area " + number +
                     " (its record is unused, or the file ends before it), so RA would never show these messages; "
                     "post to a board that is an area, or set up area " + number + " with RACONFIG");
    case msgbase::AreaFinding::kArea:
      break;
  }

  const msgbase::MessagesRecord& record = area.Record;
  const std::string name = Cp437ToUtf8Glyphs(record.Name.View());  // for stderr; the console takes code page 437
  known.Known = true;
  known.Name = record.Name;
  if (msgbase::IsJamArea(record)) {
    known.Kind = msgbase::BaseKind::kJam;
    known.JamPath = record.JamBase;
    return known;
  }
  for (const Concern& concern : kConcerns) {
    if (concern.Applies(record)) {
      SayOnStderr(con, "warning: board " + number + " (" + name + ") is " + concern.What);
    }
  }
  return known;
}

namespace {

// A JAM area whose record names no base path: posting would put the
// base in whatever directory korvald runs in, where RA never looks.
[[noreturn]] void RefuseJamAreaWithoutPath(console::Console& con, const KnownBoard& board) {
  const std::string number = std::to_string(board.Board);
  const std::string name = Cp437ToUtf8Glyphs(board.Name.View());
  RefuseArea(con, "Board [" + number + "] (" + board.Name.Str() + ") is a JAM area without a JAM base path.",
             "RA keeps area " + number + " (" + name + ") in a JAM base, but its record in MESSAGES.RA names no "
             "path for it; set the area's JAM base path with RACONFIG, then run again");
}

}  // namespace

void ChooseBase(Run& run, const KnownBoard& board) {
  console::Console& con = run.Console;
  const PostRequest& request = run.Request;
  if (board.Kind == msgbase::BaseKind::kJam && board.JamPath.Empty()) RefuseJamAreaWithoutPath(con, board);
  run.Place = {board.Kind, board.Kind == msgbase::BaseKind::kJam ? Str255(board.JamPath) : run.Found.MsgBaseDir};
  if (board.Kind == msgbase::BaseKind::kHudson) RequireHudsonText(con, run.Found);
  if (!run.HasBase()) {
    std::unique_ptr<msgbase::MessageBase> base = msgbase::MakeBase(board.Kind);
    if (request.DryRun) base = std::make_unique<msgbase::DryRunBase>(std::move(base));
    run.SetBase(std::move(base));
  }
  if (!run.BaseInfo().HoldsArea(static_cast<std::uint32_t>(request.Board))) RefuseBoard(con, request.BoardText);
}

void WriteAreaLine(console::Console& con, const KnownBoard& board) {
  if (!board.Known) return;
  WriteStatusMarker(con);
  con.Write("Board [");
  con.SetForeground(7);
  con.WriteNumber(board.Board);
  con.SetForeground(15);
  con.Write("] is the message area [");
  con.SetForeground(7);
  // The name is RA's data: a CR, BEL, BS or escape in it shows as its glyph
  // and never acts on the screen.
  con.WriteGlyphs(board.Name);
  con.SetForeground(15);
  con.WriteLn("]");
}

}  // namespace korvald::driver
