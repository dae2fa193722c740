// korvald-list: lists the messages of a Hudson message base, so a sysop can
// see what a run wrote.
//
//   korvald-list [--brief] [--board N] DIR
//
// DIR is a host directory or a DOS one (drive letters through
// KORVALD_DRIVE_X); the base's files are found in either letter case.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "msgbase/reader.h"
#include "common/cp437.h"
#include "platform/path.h"
#include "tool_options.h"

namespace {

namespace msgbase = korvald::msgbase;
namespace platform = korvald::platform;
namespace tools = korvald::tools;
using korvald::Cp437ToUtf8Glyphs;

constexpr tools::ToolInfo kTool{
    "korvald-list",
    "[--brief] [--board N] DIR",
    "Lists the messages of the Hudson message base in DIR (a host directory, or a DOS\n"
    "one on a drive mapped with KORVALD_DRIVE_X): number, board, date, time,\n"
    "attributes, from, to, subject and text.\n"
    "\n"
    "  --brief     one line per message, the fields separated by tabs: number,\n"
    "              board, from, to, subject, date, time, attributes\n"
    "  --board N   only the messages of board N (1 to 200)\n"
    "\n"
    "Exit status: 0 listed (also an empty base), 2 usage error or unreadable base.\n",
};

constexpr tools::KnownOption kOptions[] = {{"--brief", false}, {"--board", true}};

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

// A text line for the terminal: a leading 0x01 as ^A, other bytes as glyphs.
std::string ShowLine(const std::string& line) {
  if (!line.empty() && line[0] == '\x01') return "^A" + Cp437ToUtf8Glyphs(line.substr(1));
  return Cp437ToUtf8Glyphs(line);
}

// In the directory's own style, so a failure shows C:\RA\MSGBASE\MSGTXT.BBS.
std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  const char separator = dir.find('\\') != std::string::npos ? '\\' : '/';
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += separator;
  path += name;
  return path;
}

platform::IoStatus Locate(const std::string& dir, std::string_view name) {
  std::string host;
  return platform::ResolveDosPath(Join(dir, name), platform::ResolveFor::kExisting, &host);
}

std::string WithPath(const platform::IoStatus& status) {
  return (status.Path.empty() ? std::string() : status.Path + ": ") + platform::Describe(status);
}

[[noreturn]] void Unreadable(const std::string& what) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kTool.Name.size()), kTool.Name.data(), what.c_str());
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

void PrintBlock(const msgbase::StoredMessage& m) {
  const msgbase::MsgHdrRecord& h = m.Header;
  std::printf("\n#%u  board %u  %s %s  %s\n", h.MsgNum, h.Board, Cp437ToUtf8Glyphs(h.PostDate.View()).c_str(),
              Cp437ToUtf8Glyphs(h.PostTime.View()).c_str(), Attributes(h.MsgAttr).c_str());
  std::printf("  From:    %s\n", Cp437ToUtf8Glyphs(h.WhoFrom.View()).c_str());
  std::printf("  To:      %s\n", Cp437ToUtf8Glyphs(h.WhoTo.View()).c_str());
  std::printf("  Subject: %s\n", Cp437ToUtf8Glyphs(h.Subject.View()).c_str());
  std::string text = m.Text;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\r', start);
    std::printf("  | %s\n", ShowLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start)).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Glyphs stand for every byte, tab and line ends among them, so a field
// never splits a line or a column.
void PrintBrief(const msgbase::StoredMessage& m) {
  const msgbase::MsgHdrRecord& h = m.Header;
  std::printf("%u\t%u\t%s\t%s\t%s\t%s\t%s\t%s\n", h.MsgNum, h.Board, Cp437ToUtf8Glyphs(h.WhoFrom.View()).c_str(),
              Cp437ToUtf8Glyphs(h.WhoTo.View()).c_str(), Cp437ToUtf8Glyphs(h.Subject.View()).c_str(),
              Cp437ToUtf8Glyphs(h.PostDate.View()).c_str(), Cp437ToUtf8Glyphs(h.PostTime.View()).c_str(),
              Attributes(h.MsgAttr).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const tools::ParsedCommandLine command_line = tools::ParseCommandLine(kTool, kOptions, argc, argv);
  bool brief = false;
  int only_board = 0;
  for (const tools::ParsedOption& option : command_line.Options) {
    if (option.Name == "--brief") {
      brief = true;
    } else if (option.Name == "--board") {
      const std::optional<int> board = tools::ParseBoard(option.Value);
      if (!board) tools::UsageError(kTool, "--board takes a board from 1 to 200, not '" + option.Value + "'");
      only_board = *board;
    }
  }
  if (command_line.Operands.size() != 1) {
    tools::UsageError(kTool, command_line.Operands.empty() ? "name the directory of the base" : "one directory only");
  }
  const char* shown_dir = command_line.Operands[0].c_str();
  const std::string dir = korvald::Utf8ToCp437(command_line.Operands[0]);

  std::vector<msgbase::StoredMessage> messages;
  const platform::IoStatus status = msgbase::ReadAllMessages(dir, &messages);
  if (!status.ok()) {
    // MSGTXT.BBS marks a base, as for korvald; the other files appear with
    // the first message.
    const platform::IoStatus marker = Locate(dir, "MSGTXT.BBS");
    if (!marker.ok()) Unreadable(std::string("no Hudson message base in ") + shown_dir + " (" + WithPath(marker) + ")");
    const bool no_headers = status.DosError == platform::dos_error::kFileNotFound &&
                            Locate(dir, "MSGHDR.BBS").DosError == platform::dos_error::kFileNotFound;
    if (!no_headers) Unreadable("cannot read the base: " + WithPath(status));
  }

  if (!brief) {
    msgbase::MsgInfoRecord info;
    const platform::IoStatus info_status = msgbase::ReadMsgInfo(dir, &info);
    PrintSummary(shown_dir, info_status, info, messages.empty());
  }
  for (const msgbase::StoredMessage& m : messages) {
    if (only_board != 0 && m.Header.Board != only_board) continue;
    if (brief) {
      PrintBrief(m);
    } else {
      PrintBlock(m);
    }
  }
  return tools::FinishOutput(kTool, tools::kExitOk);
}
