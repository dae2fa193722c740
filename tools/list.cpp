// korvald-list: lists the messages of a message base, Hudson or JAM, so a
// sysop can see what a run wrote, or the message areas of the installation.
//
//   korvald-list [--brief] [--board N] BASE
//   korvald-list [--brief] --area N
//   korvald-list --areas
//
// BASE is a Hudson base's directory, or a JAM base by its path without
// extension or any of its files (base_target.h), a host path or a DOS one
// (drive letters through KORVALD_DRIVE_X); the base's files are found in
// either letter case. The areas come from MESSAGES.RA in the RA directory,
// found as korvald finds it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/counted_str.h"
#include "common/cp437.h"
#include "common/text.h"
#include "msgbase/hudson/consistency.h"
#include "msgbase/message_areas.h"
#include "msgbase/hudson/reader.h"
#include "platform/path.h"
#include "platform/process.h"
#include "base_target.h"
#include "list_jam.h"
#include "text_printer.h"
#include "tool_options.h"

namespace {

namespace msgbase = korvald::msgbase;
namespace platform = korvald::platform;
namespace tools = korvald::tools;
using korvald::Cp437ToUtf8Glyphs;

constexpr tools::ToolInfo kTool{
    "korvald-list",
    "[--brief] [--board N] BASE\n[--brief] --area N\n--areas",
    "Lists the messages of a message base: number, board, date, time, attributes,\n"
    "from, to, subject and text. BASE is the directory of a Hudson base, or a JAM\n"
    "base by its path without extension or any of its four files (.JHR, .JDT,\n"
    ".JDX, .JLR), a host path or a DOS one on a drive mapped with KORVALD_DRIVE_X.\n"
    "\n"
    "  --brief     one line per message, the fields separated by tabs: number,\n"
    "              board, from, to, subject, date, time, attributes\n"
    "  --board N   only the messages of board N (1 to 200) of a Hudson base\n"
    "  --area N    the messages of area N of MESSAGES.RA, found as korvald finds\n"
    "              them: the area's JAM base, or board N of the Hudson base\n"
    "  --areas     instead, the message areas of MESSAGES.RA in the RA directory,\n"
    "              one line each: number, Hudson or JAM, local, netmail or\n"
    "              echomail, name\n"
    "\n"
    "Exit status: 0 listed (also an empty base), 1 no MESSAGES.RA (--areas),\n"
    "2 usage error or unreadable base.\n",
};

constexpr tools::KnownOption kOptions[] = {
    {"--brief", false}, {"--board", true}, {"--area", true}, {"--areas", false}};

struct AttributeName {
  std::uint8_t Bit;
  const char* Name;
};
constexpr AttributeName kAttributes[] = {
    {msgbase::kMsgAttrDeleted, "deleted"},     {msgbase::kMsgAttrUnmovedNet, "unmoved-net"},
    {msgbase::kMsgAttrNetMail, "netmail"},     {msgbase::kMsgAttrPrivate, "private"},
    {msgbase::kMsgAttrReceived, "received"},   {msgbase::kMsgAttrUnmovedEcho, "unmoved-echo"},
    {msgbase::kMsgAttrLocal, "local"},         {0x80, "bit7"},
};

std::string Attributes(std::uint8_t bits) {
  std::string names;
  for (const AttributeName& a : kAttributes) {
    if (bits & a.Bit) names += (names.empty() ? "" : " ") + std::string(a.Name);
  }
  return names.empty() ? "none" : names;
}

std::string WithPath(const platform::IoStatus& status) {
  std::string text = status.Path.empty() ? std::string() : status.Path + ": ";
  if (status.DosError == platform::dos_error::kDiskReadError && !status.HasHostError()) {
    return text + "shorter than one record";
  }
  return text + platform::Describe(status);
}

[[noreturn]] void Unreadable(const std::string& what) {
  platform::WriteErrorLine(what);
  std::exit(tools::kExitTrouble);
}

void PrintSummary(const char* shown_dir, const platform::IoStatus& info_status, const msgbase::MsgInfoRecord& info,
                  bool no_headers) {
  if (no_headers && (!info_status.ok() || info.TotalMsgs == 0)) {
    std::printf("Hudson message base %s: no messages\n", shown_dir);
    return;
  }
  if (!info_status.ok()) {
    std::printf("Hudson message base %s: %s\n", shown_dir,
                info_status.DosError == platform::dos_error::kFileNotFound ? "no MSGINFO.BBS"
                                                                            : "MSGINFO.BBS unreadable");
    return;
  }
  std::printf("Hudson message base %s: %u messages, numbers %u to %u\n", shown_dir, info.TotalMsgs, info.LowMsg,
              info.HighMsg);
  for (int b = msgbase::kFirstBoard; b <= msgbase::kLastBoard; ++b) {
    if (info.BoardCounts[b - 1] != 0) std::printf("  board %d: %u\n", b, info.BoardCounts[b - 1]);
  }
}

void PrintBlock(msgbase::OpenedBase& base, const msgbase::MsgHdrRecord& h, std::uint64_t record) {
  std::printf("\n#%u  board %u  %s %s  %s\n", h.MsgNum, h.Board, Cp437ToUtf8Glyphs(h.PostDate.View()).c_str(),
              Cp437ToUtf8Glyphs(h.PostTime.View()).c_str(), Attributes(h.MsgAttr).c_str());
  std::printf("  From:    %s\n", Cp437ToUtf8Glyphs(h.WhoFrom.View()).c_str());
  std::printf("  To:      %s\n", Cp437ToUtf8Glyphs(h.WhoTo.View()).c_str());
  std::printf("  Subject: %s\n", Cp437ToUtf8Glyphs(h.Subject.View()).c_str());
  tools::TextPrinter printer;
  const platform::IoStatus status = msgbase::StreamText(base, h, [&](std::string_view b) { printer.Take(b); });
  printer.Finish();
  if (!status.ok()) Unreadable("cannot read the base: " + WithPath(status));
  if (const msgbase::Rule outside = msgbase::TextOutsideFile(h, record, base.UsableRecords(msgbase::kTextFile))) {
    std::printf("  (note: %s; the text above leaves out what is not there)\n", outside->c_str());
  }
}

// Glyphs stand for every byte, tab and line ends among them, so a field
// never splits a line or a column.
void PrintBrief(const msgbase::MsgHdrRecord& h) {
  std::printf("%u\t%u\t%s\t%s\t%s\t%s\t%s\t%s\n", h.MsgNum, h.Board, Cp437ToUtf8Glyphs(h.WhoFrom.View()).c_str(),
              Cp437ToUtf8Glyphs(h.WhoTo.View()).c_str(), Cp437ToUtf8Glyphs(h.Subject.View()).c_str(),
              Cp437ToUtf8Glyphs(h.PostDate.View()).c_str(), Cp437ToUtf8Glyphs(h.PostTime.View()).c_str(),
              Attributes(h.MsgAttr).c_str());
}

// Files longer than a base can use are listed from their usable part; the
// sysop hears of the rest on stderr, away from the listing.
void NoteOverlongFiles(const msgbase::OpenedBase& base) {
  for (std::size_t i = 0; i < msgbase::kBaseFileCount; ++i) {
    if (const msgbase::Rule longer = msgbase::LongerThanUsable(static_cast<msgbase::BaseFileIndex>(i), base.Sizes[i])) {
      platform::WriteErrorLine("note: " + *longer);
    }
  }
}

std::string HostDirectoryOf(std::string_view dos_dir) {
  std::string host;
  if (platform::ResolveDosPath(dos_dir, platform::ResolveFor::kExisting, &host).ok()) {
    return host.empty() ? "." : host;
  }
  return Cp437ToUtf8Glyphs(dos_dir);
}

const char* AreaTypName(std::uint8_t typ) {
  switch (static_cast<msgbase::AreaTyp>(typ)) {
    case msgbase::AreaTyp::kLocalMail: return "local";
    case msgbase::AreaTyp::kNetMail: return "netmail";
    case msgbase::AreaTyp::kEchoMail: return "echomail";
  }
  return nullptr;
}

// The areas of MESSAGES.RA, one aligned line each, the name last so it
// may hold blanks: "    4  Hudson  echomail  FidoNet Sysops".
int ListAreas() {
  const std::optional<korvald::Str255> ra_dir = tools::RaDirectory();
  if (!ra_dir) Unreadable(std::string(tools::kRaNotSet));

  msgbase::AreaList list;
  const platform::IoStatus status = msgbase::ListAreas(ra_dir->View(), &list);
  if (!status.ok()) Unreadable("cannot read MESSAGES.RA: " + WithPath(status));
  if (!list.FileFound) {
    platform::WriteErrorLine("no MESSAGES.RA in " + HostDirectoryOf(ra_dir->View()) + " (RA=" +
                             platform::GetHostEnvironment("RA").value_or("") +
                             "), so no areas to list; korvald takes every board of the Hudson base as it is");
    return tools::FinishOutput(kTool, tools::kExitProblems);
  }
  if (list.Areas.empty()) platform::WriteErrorLine("note: " + list.HostPath + " holds no area in use");
  for (const msgbase::NumberedArea& area : list.Areas) {
    const char* typ = AreaTypName(area.Record.Typ);
    const std::string typ_text = typ != nullptr ? typ : "type " + std::to_string(area.Record.Typ);
    std::printf("%5d  %-6s  %-8s  %s\n", area.Number, msgbase::IsJamArea(area.Record) ? "JAM" : "Hudson",
                typ_text.c_str(), Cp437ToUtf8Glyphs(area.Record.Name.View()).c_str());
  }
  return tools::FinishOutput(kTool, tools::kExitOk);
}

}  // namespace

int main(int argc, char** argv) {
  const tools::ParsedCommandLine command_line = tools::ParseCommandLine(kTool, kOptions, argc, argv);
  bool brief = false;
  bool areas = false;
  int only_board = 0;
  int area = 0;
  for (const tools::ParsedOption& option : command_line.Options) {
    if (option.Name == "--brief") {
      brief = true;
    } else if (option.Name == "--areas") {
      areas = true;
    } else if (option.Name == "--board") {
      const std::optional<int> board = tools::ParseBoard(option.Value);
      if (!board) tools::UsageError(kTool, "--board takes a board from " + std::to_string(msgbase::kFirstBoard) + " to " +
                                             std::to_string(msgbase::kLastBoard) + ", not '" + option.Value + "'");
      only_board = *board;
    } else if (option.Name == "--area") {
      const std::optional<int> number = tools::ParseArea(option.Value);
      if (!number) tools::UsageError(kTool, "--area takes an area from 1 to 65535, not '" + option.Value + "'");
      area = *number;
    }
  }
  if (areas) {
    if (brief || only_board != 0 || area != 0) {
      tools::UsageError(kTool, area != 0 ? "--areas lists every area: leave out --area"
                                         : "--areas lists the areas, not messages: leave out --brief and --board");
    }
    if (!command_line.Operands.empty()) {
      tools::UsageError(kTool, "--areas takes no directory: RA says where MESSAGES.RA is");
    }
    return ListAreas();
  }
  tools::BaseTarget target;
  if (area != 0) {
    if (!command_line.Operands.empty()) {
      tools::UsageError(kTool, "--area takes no base: MESSAGES.RA says where the area's messages are");
    }
    if (only_board != 0) tools::UsageError(kTool, "--area names the board already: leave out --board");
    target = tools::BaseOfArea(area);
    if (target.Kind == tools::BaseKind::kHudson) only_board = area;
  } else {
    if (command_line.Operands.size() != 1) {
      tools::UsageError(kTool, command_line.Operands.empty() ? "name the base: a Hudson directory or a JAM base"
                                                             : "one base only");
    }
    target = tools::BaseOfOperand(command_line.Operands[0]);
    if (target.Kind == tools::BaseKind::kJam && only_board != 0) {
      tools::UsageError(kTool, command_line.Operands[0] +
                                   " is a JAM base, which holds the messages of one area: leave out --board");
    }
  }
  if (target.Kind == tools::BaseKind::kJam) return tools::ListJamBase(kTool, target, brief);
  const char* shown_dir = target.Shown.c_str();
  const std::string& dir = target.Path;

  msgbase::OpenedBase base;
  const platform::IoStatus status = msgbase::OpenBase(dir, &base);
  if (status.DosError == platform::dos_error::kFileNotFound || status.DosError == platform::dos_error::kPathNotFound ||
      status.DosError == platform::dos_error::kInvalidDrive) {
    // MSGTXT.BBS marks a base, as for korvald; the other files appear with
    // the first message. What is no directory may have been meant as a JAM
    // base.
    Unreadable(std::string("no Hudson message base in ") + shown_dir + " (" + WithPath(status) + ")" +
               (target.Directory ? "" : ", nor a JAM message base (no " + target.Shown + ".JHR)"));
  }
  if (!status.ok()) Unreadable("cannot read the base: " + WithPath(status));
  NoteOverlongFiles(base);

  const std::uint64_t headers = base.UsableRecords(msgbase::kHeaderFile);
  if (!brief) {
    msgbase::MsgInfoRecord info;
    const platform::IoStatus info_status = msgbase::ReadMsgInfo(base, &info);
    PrintSummary(shown_dir, info_status, info, headers == 0);
  }
  std::vector<msgbase::MsgHdrRecord> batch;
  constexpr std::uint64_t kBatch = 1024;
  for (std::uint64_t first = 0; first < headers; first += kBatch) {
    const platform::IoStatus read = msgbase::ReadHeaders(base, first, kBatch, &batch);
    if (!read.ok()) Unreadable("cannot read the base: " + WithPath(read));
    for (std::uint64_t i = 0; i < batch.size(); ++i) {
      const msgbase::MsgHdrRecord& h = batch[i];
      if (only_board != 0 && h.Board != only_board) continue;
      if (brief) {
        PrintBrief(h);
        if (const msgbase::Rule outside = msgbase::TextOutsideFile(h, first + i, base.UsableRecords(msgbase::kTextFile))) {
          platform::WriteErrorLine("note: " + *outside);
        }
      } else {
        PrintBlock(base, h, first + i);
      }
    }
  }
  return tools::FinishOutput(kTool, tools::kExitOk);
}
