#include "msgbase/hudson/check.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "msgbase/hudson/consistency.h"
#include "msgbase/hudson/hudson.h"
#include "msgbase/hudson/hudson_journal.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/msg_idx_record.h"
#include "msgbase/hudson/msg_info_record.h"
#include "msgbase/hudson/msg_to_idx_record.h"
#include "msgbase/hudson/msg_txt_record.h"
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

void Report(Reporter& out, const char* kind, const Rule& rule) {
  if (rule) out.Problem(kind, *rule);
}

// The files' sizes alone: torn records, lengths, records that must pair.
void CheckSizes(const BaseImage& image, Reporter& out) {
  const BaseSizes sizes = image.Sizes();
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    const auto file = static_cast<BaseFileIndex>(i);
    Report(out, "torn records", TornRecord(file, sizes[i]));
    Report(out, "files longer than a base can use", LongerThanUsable(file, sizes[i]));
  }
  if (image.RollbackBeyond > 0) {
    out.Note("MSGRBK.BBS size", std::string(kRollbackShownName) + " holds " +
                                    Num(image.Rollback.size() + image.RollbackBeyond) +
                                    " bytes, more than its record can take; only its first " +
                                    Num(image.Rollback.size()) + " bytes are read");
  }
  Report(out, "MSGINFO.BBS size", WrongInfoSize(sizes[kInfoFile], sizes[kHeaderFile] / kMsgHdrRecordSize));
  Report(out, "record counts", UnequalRecordCounts(sizes));
}

// What decided a verdict, as the judge tells it.
std::string Why(const std::string& why, const char* before, const char* after) {
  return why.empty() ? std::string() : before + why + after;
}

// A record beside the base that another account could have written is
// acted on by nobody: that is the finding, and the record is not judged.
constexpr const char* kUntrustedAdvice =
    "; korvald and korvald-undo refuse to write the base while it is there: delete it if you did not make it, or "
    "give it the owner and permissions of the base files";

// A rollback record left behind, judged by the rule the writer goes by, and
// what the next writer would do about it.
void CheckRollback(const BaseImage& image, Reporter& out) {
  if (!image.RollbackRefused.empty()) {
    out.Problem("rollback record", std::string(kRollbackShownName) + " is not korvald's to act on: " +
                                       image.RollbackRefused + kUntrustedAdvice);
    return;
  }
  Journal rollback;
  if (!DecodeHudsonJournal(image.Rollback.data(), image.Rollback.size(), &rollback)) return;
  // The judge sees the files' sizes on disk, and bytes only where they were read.
  std::span<const FileId> ids;
  if (image.Ids) ids = *image.Ids;
  const Verdict judged =
      JudgeJournal(rollback, ImageView(image.Files, ids, platform::ThisHost(), image.Beyond), kHudsonJournal);
  const RollbackVerdict verdict = judged.Value;
  const std::string& why = judged.Why;
  switch (verdict) {
    case RollbackVerdict::kWhole:
    case RollbackVerdict::kTakeOut:
      out.Problem("rollback record", "MSGRBK.BBS holds the journal of an interrupted change: " +
                                         DescribeChange(rollback, kHudsonJournal) + "; " +
                                         DescribeRecovery(rollback, kHudsonJournal, verdict, RecoveryTense::kToBeDone));
      break;
    case RollbackVerdict::kChangedSince:
      out.Problem("rollback record",
                  "MSGRBK.BBS holds the journal of an interrupted change (" + DescribeChange(rollback, kHudsonJournal) +
                      "), and another program has written to the base since" + Why(why, " (", ")") +
                      "; mend what this check finds with your Hudson tool, then delete MSGRBK.BBS");
      break;
    case RollbackVerdict::kNotThisBase:
      out.Problem("rollback record",
                  "MSGRBK.BBS holds a rollback record that is not this base's" + Why(why, ": ", "") +
                  " (copied from another base, or forged); korvald touches nothing while it is there: delete MSGRBK.BBS");
      break;
    case RollbackVerdict::kOtherHost:
      out.Problem("rollback record",
                  "MSGRBK.BBS holds the rollback record of an interrupted korvald run on " + why +
                      ", which only korvald there can settle; korvald here touches nothing while it is there: run "
                      "korvald on " + why + " once beside this base");
      break;
  }
}

// The receipt decides what korvald-undo deletes.
void CheckReceipt(const BaseImage& image, Reporter& out) {
  if (image.ReceiptRefused.empty()) return;
  out.Problem("receipt", "KORVALD.RCP is not korvald's to act on: " + image.ReceiptRefused + kUntrustedAdvice);
}

// Where a message's text lies, for the look at shared and unused blocks.
struct Span {
  std::uint64_t Start, End, Record;
  std::uint16_t Number;
};

// What the headers add up to, for the counters of MSGINFO.BBS.
struct Tally {
  std::uint64_t Live = 0;
  std::array<std::uint64_t, kLastBoard> BoardCounts{};
  std::uint32_t LowestLive = 0, HighestAny = 0;
  std::vector<Span> Spans;
};

// Header r's index and to-index records say what the header says.
void CheckIndexRecords(const BaseImage& image, const MsgHdrRecord& h, std::uint64_t r, Reporter& out) {
  const bool deleted = (h.MsgAttr & kMsgAttrDeleted) != 0;
  const std::string name = MessageName(h, r);
  if (r < image.Files[kIndexFile].size() / kMsgIdxRecordSize) {
    const MsgIdxRecord idx = DecodeMsgIdxRecord(image.Files[kIndexFile].data() + r * kMsgIdxRecordSize);
    const bool number_ok = idx.MsgNum == h.MsgNum || (deleted && idx.MsgNum == kDeletedIndexNumber);
    if (!number_ok) {
      out.Problem("index records unlike their header",
                  "MSGIDX.BBS record " + Num(r) + " gives number " + Num(idx.MsgNum) + " for " + name);
    }
    if (idx.Board != h.Board) {
      out.Problem("index records unlike their header", "MSGIDX.BBS record " + Num(r) + " gives board " +
                                                           Num(idx.Board) + " for " + name + " in board " +
                                                           Num(h.Board));
    }
  }
  if (r < image.Files[kToIndexFile].size() / kMsgToIdxRecordSize) {
    const MsgToIdxRecord to = DecodeMsgToIdxRecord(image.Files[kToIndexFile].data() + r * kMsgToIdxRecordSize);
    const bool name_ok = to.Name == h.WhoTo.View() || (deleted && to.Name == kDeletedName);
    if (!name_ok) {
      out.Problem("to-index names unlike their header", "MSGTOIDX.BBS record " + Num(r) + " names \"" +
                                                            to.Name.Str() + "\" but " + name + " is to \"" +
                                                            h.WhoTo.Str() + "\"");
    }
  }
}

// Every header on its own and beside the one before it, tallied.
Tally CheckHeaders(const BaseImage& image, Reporter& out) {
  Tally tally;
  const std::uint64_t headers = image.Files[kHeaderFile].size() / kMsgHdrRecordSize;
  const std::uint64_t blocks = image.Files[kTextFile].size() / kMsgTxtRecordSize;
  tally.Spans.reserve(headers);
  std::uint32_t previous = 0;
  for (std::uint64_t r = 0; r < headers; ++r) {
    const MsgHdrRecord h = DecodeMsgHdrRecord(image.Files[kHeaderFile].data() + r * kMsgHdrRecordSize);
    const std::string name = MessageName(h, r);
    if (h.MsgNum == 0) {
      out.Problem("messages numbered 0", "MSGHDR.BBS record " + Num(r) + " has the number 0");
    } else if (r > 0 && h.MsgNum == previous) {
      out.Problem("repeated numbers", name + " has the same number as the message before it");
    } else if (r > 0 && h.MsgNum < previous) {
      out.Problem("numbers out of order", name + " comes after message " + Num(previous) + ": numbers must ascend");
    }
    previous = h.MsgNum;
    tally.HighestAny = std::max<std::uint32_t>(tally.HighestAny, h.MsgNum);
    if (!IsHudsonBoard(h.Board)) {
      static const std::string boards = Num(kFirstBoard) + " to " + Num(kLastBoard);
      out.Problem("boards outside " + boards, name + " is in board " + Num(h.Board) + "; the base has boards " + boards);
    }
    static const std::string deleted_number = "live messages numbered " + Num(kDeletedIndexNumber);
    Report(out, deleted_number.c_str(), LiveNumberedAsDeleted(h, r));
    CheckIndexRecords(image, h, r, out);
    Report(out, "text outside MSGTXT.BBS", TextOutsideFile(h, r, blocks));
    const std::uint64_t start = h.StartBlock, end = start + h.NumBlocks;
    if (h.NumBlocks > 0) tally.Spans.push_back({start, std::min(end, blocks), r, h.MsgNum});

    if ((h.MsgAttr & kMsgAttrDeleted) == 0) {
      ++tally.Live;
      if (IsHudsonBoard(h.Board)) ++tally.BoardCounts[h.Board - 1];
      if (tally.Live == 1 || h.MsgNum < tally.LowestLive) tally.LowestLive = h.MsgNum;
    }
  }
  return tally;
}

// Text shared by two messages, and text that belongs to none.
void CheckTextSpans(std::vector<Span> spans, std::uint64_t blocks, Reporter& out) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.Start != b.Start ? a.Start < b.Start : a.Record < b.Record; });
  std::uint64_t covered = 0, reach = 0;
  const Span* reaching = nullptr;
  for (const Span& s : spans) {
    if (s.Start >= s.End) continue;
    if (reaching != nullptr && s.Start < reach) {
      out.Problem("shared text blocks", "messages " + Num(reaching->Number) + " (record " + Num(reaching->Record) +
                                            ") and " + Num(s.Number) + " (record " + Num(s.Record) +
                                            ") share text block " + Num(s.Start));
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
}

// MSGINFO.BBS's counters against what the headers add up to.
void CheckCounters(const MsgInfoRecord& info, const Tally& tally, std::uint64_t headers, Reporter& out) {
  if (info.TotalMsgs != tally.Live) {
    out.Problem("message counters", "MSGINFO.BBS counts " + Num(info.TotalMsgs) + " messages but " + Num(tally.Live) +
                                        " are in the base (not deleted)");
  }
  for (int b = kFirstBoard; b <= kLastBoard; ++b) {
    if (info.BoardCounts[b - 1] != tally.BoardCounts[b - 1]) {
      out.Problem("board counters", "MSGINFO.BBS counts " + Num(info.BoardCounts[b - 1]) + " messages in board " +
                                        Num(b) + " but " + Num(tally.BoardCounts[b - 1]) + " are there");
    }
  }
  if (Rule below = HighestBelow(info.HighMsg, tally.HighestAny)) {
    out.Problem("highest number", *below);
  } else if (headers > 0 && info.HighMsg > tally.HighestAny) {
    out.Note("highest number", "MSGINFO.BBS gives " + Num(info.HighMsg) +
                                   " as the highest number; the highest in the base is " + Num(tally.HighestAny));
  }
  if (tally.Live == 0) return;
  if (info.LowMsg == 0 || info.LowMsg > tally.LowestLive) {
    out.Problem("lowest number", "MSGINFO.BBS gives " + Num(info.LowMsg) + " as the lowest number but message " +
                                     Num(tally.LowestLive) + " is the lowest in the base");
  } else if (info.LowMsg < tally.LowestLive) {
    out.Note("lowest number", "MSGINFO.BBS gives " + Num(info.LowMsg) +
                                  " as the lowest number; the lowest in the base is " + Num(tally.LowestLive));
  }
}

}  // namespace

BaseSizes BaseImage::Sizes() const {
  BaseSizes sizes{};
  for (std::size_t i = 0; i < kBaseFileCount; ++i) sizes[i] = Files[i].size() + Beyond[i];
  return sizes;
}

CheckReport CheckBase(const BaseImage& image) {
  CheckReport report;
  Reporter out(&report);
  CheckSizes(image, out);
  CheckRollback(image, out);
  CheckReceipt(image, out);
  const Tally tally = CheckHeaders(image, out);
  CheckTextSpans(tally.Spans, image.Files[kTextFile].size() / kMsgTxtRecordSize, out);
  report.Messages = image.Files[kHeaderFile].size() / kMsgHdrRecordSize;
  report.LiveMessages = tally.Live;
  if (image.Files[kInfoFile].size() >= kMsgInfoRecordSize) {
    CheckCounters(DecodeMsgInfoRecord(image.Files[kInfoFile].data()), tally, report.Messages, out);
  }
  out.Finish();
  return report;
}

}  // namespace korvald::msgbase
