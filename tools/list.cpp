// korvald-list: lists the messages of a Hudson message base, so a sysop can
// see what a run wrote.
//
//   korvald-list DIR [--board N]
//
// DIR is a host directory or a DOS one (drive letters through
// KORVALD_DRIVE_X); the base's files are found in either letter case.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "msgbase/reader.h"
#include "common/cp437.h"

namespace {

namespace msgbase = korvald::msgbase;
using korvald::Cp437ToUtf8Glyphs;

struct AttributeName {
  std::uint8_t bit;
  const char* name;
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
    if (bits & a.bit) names += (names.empty() ? "" : " ") + std::string(a.name);
  }
  return names.empty() ? "none" : names;
}

// A text line for the terminal: a leading 0x01 as ^A, other bytes as glyphs.
std::string ShowLine(const std::string& line) {
  if (!line.empty() && line[0] == '\x01') return "^A" + Cp437ToUtf8Glyphs(line.substr(1));
  return Cp437ToUtf8Glyphs(line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: korvald-list DIR [--board N]\n");
    return 2;
  }
  int only_board = 0;
  if (argc == 4) only_board = std::atoi(argv[3]);
  const std::string dir = korvald::Utf8ToCp437(argv[1]);

  msgbase::MsgInfoRecord info;
  const auto info_status = msgbase::ReadMsgInfo(dir, &info);
  std::vector<msgbase::StoredMessage> messages;
  const auto status = msgbase::ReadAllMessages(dir, &messages);
  if (!status.ok()) {
    std::fprintf(stderr, "korvald-list: no Hudson message base in %s (%s)\n", argv[1],
                 status.path.empty() ? "MSGHDR.BBS" : status.path.c_str());
    return 1;
  }

  if (info_status.ok()) {
    std::printf("Hudson message base %s: %u messages, numbers %u to %u\n", argv[1], info.TotalMsgs,
                info.LowMsg, info.HighMsg);
    for (int b = msgbase::kFirstBoard; b <= msgbase::kLastBoard; ++b) {
      if (info.BoardCounts[b - 1] != 0) std::printf("  board %d: %u\n", b, info.BoardCounts[b - 1]);
    }
  } else {
    std::printf("Hudson message base %s: no MSGINFO.BBS\n", argv[1]);
  }

  for (const msgbase::StoredMessage& m : messages) {
    const msgbase::MsgHdrRecord& h = m.header;
    if (only_board != 0 && h.Board != only_board) continue;
    std::printf("\n#%u  board %u  %s %s  %s\n", h.MsgNum, h.Board, Cp437ToUtf8Glyphs(h.PostDate.View()).c_str(),
                Cp437ToUtf8Glyphs(h.PostTime.View()).c_str(), Attributes(h.MsgAttr).c_str());
    std::printf("  From:    %s\n", Cp437ToUtf8Glyphs(h.WhoFrom.View()).c_str());
    std::printf("  To:      %s\n", Cp437ToUtf8Glyphs(h.WhoTo.View()).c_str());
    std::printf("  Subject: %s\n", Cp437ToUtf8Glyphs(h.Subject.View()).c_str());
    std::string text = m.text;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = text.find('\r', start);
      std::printf("  | %s\n", ShowLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start)).c_str());
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return 0;
}
