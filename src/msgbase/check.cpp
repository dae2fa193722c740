#include "msgbase/check.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "msgbase/hudson.h"
#include "msgbase/records/msg_hdr_record.h"
#include "msgbase/records/msg_idx_record.h"
#include "msgbase/records/msg_info_record.h"
#include "msgbase/records/msg_to_idx_record.h"
#include "msgbase/records/msg_txt_record.h"
#include "msgbase/rollback_judge.h"

namespace korvald::msgbase {
namespace {

// Findings of one kind beyond this many are summed up in one line, so a
// base damaged all through still gives a report one can read.
constexpr std::size_t kFindingsPerKind = 20;


std::string Num(std::uint64_t n) { return std::to_string(n); }

class Reporter {
 public:
  explicit Reporter(CheckReport* report) : report_(report) {}

  // The findings left out, one line per kind.
  void Finish() {
    for (const auto& [kind, count] : overflow_) {
      report_->Findings.push_back({kind.second, "and " + Num(count) + " more findings of the kind: " + kind.first});
    }
  }

  void Add(Severity level, const std::string& kind, std::string text) {
    std::size_t& seen = seen_[std::make_pair(kind, level)];
    if (++seen > kFindingsPerKind) {
      ++overflow_[std::make_pair(kind, level)];
      return;
    }
    report_->Findings.push_back({level, std::move(text)});
  }
  void Problem(const std::string& kind, std::string text) { Add(Severity::kProblem, kind, std::move(text)); }
  void Note(const std::string& kind, std::string text) { Add(Severity::kNote, kind, std::move(text)); }

 private:
  using Kind = std::pair<std::string, Severity>;
  CheckReport* report_;
  std::map<Kind, std::size_t> seen_;
  std::map<Kind, std::size_t> overflow_;
};

std::string MessageName(const MsgHdrRecord& header, std::uint64_t record) {
  return "message " + Num(header.MsgNum) + " (record " + Num(record) + ")";
}

}  // namespace

bool CheckReport::Clean() const {
  return std::none_of(Findings.begin(), Findings.end(),
                      [](const Finding& f) { return f.Level == Severity::kProblem; });
}

CheckReport CheckBase(const BaseImage& image) {
  CheckReport report;
  Reporter out(&report);

  std::uint64_t counts[kBaseFileCount] = {};
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    const std::uint64_t size = image.Files[i].size();
    counts[i] = size / kRecordSizes[i];
    if (i != kInfoFile && size % kRecordSizes[i] != 0) {
      out.Problem("torn records", std::string(kShownNames[i]) + " ends in a torn record: " + Num(size) +
                              " bytes are not whole records of " + Num(kRecordSizes[i]));
    }
  }
  const std::uint64_t info_size = image.Files[kInfoFile].size();
  const std::uint64_t headers = counts[kHeaderFile];
  if (info_size != kMsgInfoRecordSize && !(info_size == 0 && headers == 0)) {
    out.Problem("MSGINFO.BBS size", "MSGINFO.BBS holds " + Num(info_size) + " bytes instead of 406");
  }
  if (counts[kIndexFile] != headers || counts[kToIndexFile] != headers) {
    out.Problem("record counts", "MSGIDX.BBS holds " + Num(counts[kIndexFile]) + " records, MSGHDR.BBS " + Num(headers) +
                              " and MSGTOIDX.BBS " + Num(counts[kToIndexFile]) + "; they must be the same");
  }
  RollbackRecord rollback;
  if (DecodeRollbackRecord(image.Rollback.data(), std::min<std::size_t>(image.Rollback.size(), kRollbackRecordSize),
                           &rollback)) {
    switch (JudgeRollback(rollback, ImageView(image.Files))) {
      case RollbackVerdict::kWhole:
        out.Problem("rollback record", "MSGRBK.BBS holds the rollback record of an interrupted run whose message is "
                                       "whole; the next korvald run clears it");
        break;
      case RollbackVerdict::kTakeOut:
        out.Problem("rollback record", "MSGRBK.BBS holds the rollback record of an interrupted run; the next korvald "
                                       "run takes the pieces of that message out again");
        break;
      case RollbackVerdict::kChangedSince:
        out.Problem("rollback record",
                    "MSGRBK.BBS holds the rollback record of an interrupted run, and another program has written to "
                    "the base since; mend what this check finds with your Hudson tool, then delete MSGRBK.BBS");
        break;
      case RollbackVerdict::kNotThisBase:
        out.Problem("rollback record",
                    "MSGRBK.BBS holds a rollback record that is not this base's (copied from another base, or "
                    "forged); korvald touches nothing while it is there: delete MSGRBK.BBS");
        break;
    }
  }

  const std::uint64_t blocks = counts[kTextFile];
  std::uint64_t live = 0;
  std::array<std::uint64_t, kLastBoard> board_counts{};
  std::uint32_t lowest_live = 0, highest_live = 0, highest_any = 0;
  struct Span {
    std::uint64_t Start, End, Record;
    std::uint16_t Number;
  };
  std::vector<Span> spans;
  spans.reserve(headers);
  std::uint32_t previous = 0;
  for (std::uint64_t r = 0; r < headers; ++r) {
    const MsgHdrRecord h = DecodeMsgHdrRecord(image.Files[kHeaderFile].data() + r * kMsgHdrRecordSize);
    const bool deleted = (h.MsgAttr & kMsgAttrDeleted) != 0;
    const std::string name = MessageName(h, r);
    if (h.MsgNum == 0) {
      out.Problem("messages numbered 0", "MSGHDR.BBS record " + Num(r) + " has the number 0");
    } else if (r > 0 && h.MsgNum == previous) {
      out.Problem("repeated numbers", name + " has the same number as the message before it");
    } else if (r > 0 && h.MsgNum < previous) {
      out.Problem("numbers out of order", name + " comes after message " + Num(previous) + ": numbers must ascend");
    }
    previous = h.MsgNum;
    highest_any = std::max<std::uint32_t>(highest_any, h.MsgNum);
    if (h.Board < kFirstBoard || h.Board > kLastBoard) {
      out.Problem("boards outside 1 to 200", name + " is in board " + Num(h.Board) + "; the base has boards 1 to 200");
    }

    if (r < counts[kIndexFile]) {
      const MsgIdxRecord idx = DecodeMsgIdxRecord(image.Files[kIndexFile].data() + r * kMsgIdxRecordSize);
      const bool number_ok = idx.MsgNum == h.MsgNum || (deleted && idx.MsgNum == kDeletedIndexNumber);
      if (!number_ok) {
        out.Problem("index records unlike their header", "MSGIDX.BBS record " + Num(r) + " gives number " + Num(idx.MsgNum) + " for " + name);
      }
      if (idx.Board != h.Board) {
        out.Problem("index records unlike their header", "MSGIDX.BBS record " + Num(r) + " gives board " + Num(idx.Board) + " for " + name +
                                 " in board " + Num(h.Board));
      }
    }
    if (r < counts[kToIndexFile]) {
      const MsgToIdxRecord to = DecodeMsgToIdxRecord(image.Files[kToIndexFile].data() + r * kMsgToIdxRecordSize);
      const bool name_ok = to.Name == h.WhoTo.View() || (deleted && to.Name == kDeletedName);
      if (!name_ok) {
        out.Problem("to-index names unlike their header", "MSGTOIDX.BBS record " + Num(r) + " names \"" + to.Name.Str() + "\" but " + name +
                                    " is to \"" + h.WhoTo.Str() + "\"");
      }
    }

    const std::uint64_t start = h.StartBlock, end = start + h.NumBlocks;
    if (end > blocks) {
      out.Problem("text outside MSGTXT.BBS", "the text of " + name + " takes blocks " + Num(start) + " to " + Num(end - 1) +
                                      " but MSGTXT.BBS holds " + Num(blocks) + " blocks");
    }
    if (h.NumBlocks > 0) spans.push_back({start, std::min(end, blocks), r, h.MsgNum});

    if (!deleted) {
      ++live;
      if (h.Board >= kFirstBoard && h.Board <= kLastBoard) ++board_counts[h.Board - 1];
      if (live == 1 || h.MsgNum < lowest_live) lowest_live = h.MsgNum;
      highest_live = std::max<std::uint32_t>(highest_live, h.MsgNum);
    }
  }
  report.Messages = headers;
  report.LiveMessages = live;

  // Text shared by two messages, and text that belongs to none.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.Start < b.Start; });
  std::uint64_t covered = 0, reach = 0;
  const Span* reaching = nullptr;
  for (const Span& s : spans) {
    if (s.Start >= s.End) continue;
    if (reaching != nullptr && s.Start < reach) {
      out.Problem("shared text blocks", "messages " + Num(reaching->Number) + " (record " + Num(reaching->Record) +
                                     ") and " + Num(s.Number) + " (record " + Num(s.Record) + ") share text block " +
                                     Num(s.Start));
    }
    covered += s.End - std::max(s.Start, std::min(reach, s.End));
    if (s.End > reach) {
      reach = s.End;
      reaching = &s;
    }
  }
  if (blocks > covered) {
    out.Note("unused text blocks", Num(blocks - covered) + " of the " + Num(blocks) +
                                  " text blocks belong to no message; packing the base wins them back");
  }

  if (info_size >= kMsgInfoRecordSize) {
    const MsgInfoRecord info = DecodeMsgInfoRecord(image.Files[kInfoFile].data());
    if (info.TotalMsgs != live) {
      out.Problem("message counters", "MSGINFO.BBS counts " + Num(info.TotalMsgs) + " messages but " + Num(live) +
                                  " are in the base (not deleted)");
    }
    for (int b = kFirstBoard; b <= kLastBoard; ++b) {
      if (info.BoardCounts[b - 1] != board_counts[b - 1]) {
        out.Problem("board counters", "MSGINFO.BBS counts " + Num(info.BoardCounts[b - 1]) + " messages in board " +
                                          Num(b) + " but " + Num(board_counts[b - 1]) + " are there");
      }
    }
    if (info.HighMsg < highest_any) {
      out.Problem("highest number", "MSGINFO.BBS gives " + Num(info.HighMsg) + " as the highest number but message " +
                              Num(highest_any) + " is in the base; new messages would repeat numbers");
    } else if (headers > 0 && info.HighMsg > highest_any) {
      out.Note("highest number", "MSGINFO.BBS gives " + Num(info.HighMsg) + " as the highest number; the highest in the base is " +
                           Num(highest_any));
    }
    if (live > 0) {
      if (info.LowMsg == 0 || info.LowMsg > lowest_live) {
        out.Problem("lowest number", "MSGINFO.BBS gives " + Num(info.LowMsg) + " as the lowest number but message " +
                               Num(lowest_live) + " is the lowest in the base");
      } else if (info.LowMsg < lowest_live) {
        out.Note("lowest number", "MSGINFO.BBS gives " + Num(info.LowMsg) + " as the lowest number; the lowest in the base is " +
                            Num(lowest_live));
      }
    }
  }
  out.Finish();
  return report;
}

}  // namespace korvald::msgbase
