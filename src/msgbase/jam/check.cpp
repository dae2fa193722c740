#include "msgbase/jam/check.h"

#include <algorithm>
#include <map>

#include "msgbase/jam/consistency.h"
#include "msgbase/jam/jam_journal.h"
#include "msgbase/rollback_judge.h"

namespace korvald::msgbase::jam {
namespace {

// Findings of one kind beyond this many are summed up in one line, so a
// base damaged all through still gives a report one can read.
constexpr std::size_t kFindingsPerKind = 20;

std::string Num(std::uint64_t n) { return std::to_string(n); }

class Reporter {
 public:
  explicit Reporter(JamCheckReport* report) : report_(report) {}

  // The findings left out, one line per kind.
  void Finish() {
    for (const auto& [kind, count] : overflow_) {
      report_->Findings.push_back({kind.second, "and " + Num(count) + " more findings of the kind: " + kind.first});
    }
  }

  void Add(JamSeverity level, const std::string& kind, std::string text) {
    const Kind key{kind, level};
    if (++seen_[key] > kFindingsPerKind) {
      ++overflow_[key];
      return;
    }
    report_->Findings.push_back({level, std::move(text)});
  }
  void Problem(const std::string& kind, const Rule& rule) {
    if (rule) Add(JamSeverity::kProblem, kind, *rule);
  }
  void Note(const std::string& kind, const Rule& rule) {
    if (rule) Add(JamSeverity::kNote, kind, *rule);
  }

 private:
  using Kind = std::pair<std::string, JamSeverity>;
  JamCheckReport* report_;
  std::map<Kind, std::size_t> seen_;
  std::map<Kind, std::size_t> overflow_;
};

// A header found by walking .JHR from the first message header on, each
// one beginning where the one before it ends.
struct WalkedHeader {
  std::uint64_t Offset;
  std::uint32_t Number;
  bool Deleted;
  bool Pointed = false;  // by an index entry
  std::uint64_t FirstPointer = 0;
};

// Where the walk stopped short of the end of .JHR, and why.
struct Walk {
  std::vector<WalkedHeader> Headers;  // ascending offsets
  std::uint64_t StoppedAt = 0;
  JamHeaderState StoppedOn = JamHeaderState::kWhole;  // kWhole: it reached the end
};

platform::IoStatus WalkHeaders(const JamBytes& base, Walk* walk) {
  const std::uint64_t size = base.Size(kJamHeaderFile);
  std::uint64_t at = kJamFixedHeaderRecordSize;
  JamMessageHeader header;
  while (at < size && at < kJamHeaderOffsetLimit) {
    const platform::IoStatus status = ReadJamMessageHeader(base, at, &header);
    if (!status.ok()) return status;
    // A header whose subfields are not whole still has its length.
    if (header.State != JamHeaderState::kWhole && header.State != JamHeaderState::kBadSubfields) {
      walk->StoppedAt = at;
      walk->StoppedOn = header.State;
      return platform::IoStatus::Ok();
    }
    walk->Headers.push_back({at, header.Header.MessageNumber, header.Header.Deleted()});
    at = header.End();
  }
  return platform::IoStatus::Ok();
}

WalkedHeader* FindWalked(Walk& walk, std::uint64_t offset) {
  auto it = std::lower_bound(walk.Headers.begin(), walk.Headers.end(), offset,
                             [](const WalkedHeader& h, std::uint64_t o) { return h.Offset < o; });
  return it != walk.Headers.end() && it->Offset == offset ? &*it : nullptr;
}

// The fixed header and the files' sizes; false when nothing more can be
// judged.
bool CheckFixedHeader(const JamBytes& base, JamFixedHeaderRecord* fixed, Reporter& out,
                      platform::IoStatus* status) {
  for (const JamFileIndex file : {kJamTextFile, kJamIndexFile, kJamLastReadFile}) {
    out.Problem("missing files", MissingFile(base, file));
  }
  for (const JamFileIndex file : {kJamIndexFile, kJamLastReadFile}) {
    out.Problem("torn records", TornRecords(base, file));
  }
  if (Rule short_header = ShortFixedHeader(base)) {
    out.Problem("fixed header", short_header);
    return false;
  }
  *status = ReadJamFixedHeader(base, fixed);
  if (!status->ok()) return false;
  if (Rule signature = WrongSignature(base, *fixed)) {
    out.Problem("fixed header", signature);
    return false;
  }
  out.Problem("fixed header", BaseNumberZero(base, *fixed));
  out.Note("password", PasswordSet(base, *fixed));
  out.Problem("index longer than numbers reach", IndexLongerThanNumbers(base, *fixed));
  return true;
}

// Each index entry against the header it points at.
platform::IoStatus CheckEntries(const JamBytes& base, const JamFixedHeaderRecord& fixed, Walk& walk,
                                JamCheckReport* report, Reporter& out) {
  bool tail_pointed = false;
  const platform::IoStatus status = ForEachJamMessage(base, fixed, [&](const JamMessage& m) {
    const JamMessageHeader& h = m.Header;
    WalkedHeader* walked = FindWalked(walk, h.Offset);
    if (walk.StoppedOn != JamHeaderState::kWhole && h.Offset == walk.StoppedAt) tail_pointed = true;
    // Inside what the walk covered, a header begins only where one ended.
    const std::uint64_t walked_to = walk.StoppedOn == JamHeaderState::kWhole ? base.Size(kJamHeaderFile)
                                                                             : walk.StoppedAt;
    if (walked == nullptr && h.Offset >= kJamFixedHeaderRecordSize && h.Offset < walked_to) {
      out.Problem("index entries that point at no header",
                  "the index entry of " + JamMessageName(m.Number) + " points at offset " + Num(h.Offset) + " of " +
                      base.Name(kJamHeaderFile) + ", inside another message's header");
      return true;
    }
    if (walked != nullptr) {
      if (walked->Pointed) {
        out.Problem("index entries that share a header",
                    "messages " + Num(walked->FirstPointer) + " and " + Num(m.Number) +
                        " point at the same header (offset " + Num(h.Offset) + " of " + base.Name(kJamHeaderFile) +
                        ")");
        return true;
      }
      walked->Pointed = true;
      walked->FirstPointer = m.Number;
    }
    if (Rule nowhere = EntryPointsNowhere(base, m.Number, h)) {
      out.Problem("index entries that point at no header", nowhere);
      return true;
    }
    ++report->Messages;
    if (!h.Header.Deleted()) ++report->LiveMessages;
    out.Problem("headers unlike their index entry", NumberUnlikeEntry(m.Number, h));
    out.Problem("header revisions", UnknownRevision(m.Number, h));
    out.Problem("receiver CRCs unlike the receiver", ReceiverCrcDisagrees(m.Number, m.Index, h));
    out.Problem("text outside the data file", TextOutsideFile(base, m.Number, h.Header));
    if (h.SubfieldsCut) {
      out.Note("subfields longer than read",
               "the subfields of " + JamMessageName(m.Number) + " take " + Num(h.Header.SubfieldLen) +
                   " bytes; only the first " + Num(kJamSubfieldsRead) + " are read");
    }
    return true;
  });
  if (!status.ok()) return status;

  // What the walk met where a header should have begun, unless an entry's
  // finding said it already.
  if (walk.StoppedOn != JamHeaderState::kWhole && !tail_pointed) {
    const std::string where = "offset " + Num(walk.StoppedAt) + " of " + base.Name(kJamHeaderFile);
    out.Problem("torn headers", walk.StoppedOn == JamHeaderState::kTorn
                                    ? Rule(base.Name(kJamHeaderFile) + " ends in a torn header at offset " +
                                           Num(walk.StoppedAt))
                                    : Rule("no message header begins at " + where +
                                           ", where the header before it ends; what follows is not read as headers"));
  }
  return platform::IoStatus::Ok();
}

// A live header that no entry points at is a message no reader finds.
void CheckUnpointed(const JamBytes& base, const Walk& walk, Reporter& out) {
  for (const WalkedHeader& h : walk.Headers) {
    if (h.Pointed || h.Deleted) continue;
    out.Problem("headers in no index entry",
                "the header at offset " + Num(h.Offset) + " of " + base.Name(kJamHeaderFile) + " (message " +
                    Num(h.Number) + ") is not deleted, but no index entry points at it: readers never find it");
  }
}

// The base as the journal's judge reads it.
class JamView final : public BaseView {
 public:
  explicit JamView(const JamBytes& base) : base_(base) {}
  std::size_t FileCount() const override { return kJamFileCount; }
  std::uint64_t Size(std::size_t file) const override { return base_.Size(static_cast<JamFileIndex>(file)); }
  bool Identity(std::size_t file, FileId* id) const override {
    return base_.Identity(static_cast<JamFileIndex>(file), id);
  }
  bool Read(std::size_t file, std::uint64_t offset, std::size_t length, std::uint8_t* out) const override {
    return base_.Read(static_cast<JamFileIndex>(file), offset, out, length).ok();
  }

 private:
  const JamBytes& base_;
};

std::string Why(const std::string& why, const char* before, const char* after) {
  return why.empty() ? std::string() : before + why + after;
}

// A journal beside the base, judged by the rule the writer goes by, and
// what the next writer would do about it. One whose mark is cleared (or
// whose writing was cut short, before any byte of the base) is nothing.
void CheckJournal(const JamBytes& base, Reporter& out) {
  if (!base.JournalExists()) return;
  const std::string name = base.JournalName();
  if (!base.JournalRefused().empty()) {
    out.Add(JamSeverity::kProblem, "journal",
            name + " is not korvald's to act on: " + base.JournalRefused() +
                "; korvald and korvald-undo refuse to write the base while it is there: delete it if you did not "
                "make it, or give it the owner and permissions of the base files");
    return;
  }
  const std::span<const std::uint8_t> bytes = base.JournalBytes();
  if (JournalVersionOf(bytes.data(), bytes.size()) == 0) return;
  Journal journal;
  if (!DecodeJamJournal(bytes.data(), bytes.size(), &journal)) {
    out.Add(JamSeverity::kProblem, "journal",
            name + " holds a journal that is not a JAM base's (copied from another base, or forged); korvald "
                   "touches nothing while it is there: delete " + name);
    return;
  }
  const Verdict judged = JudgeJournal(journal, JamView(base), kJamJournal);
  const std::string& why = judged.Why;
  switch (judged.Value) {
    case RollbackVerdict::kWhole:
    case RollbackVerdict::kTakeOut:
      out.Add(JamSeverity::kProblem, "journal",
              name + " holds the journal of an interrupted change: " + DescribeChange(journal, kJamJournal) + "; " +
                  DescribeRecovery(journal, kJamJournal, judged.Value, RecoveryTense::kToBeDone));
      break;
    case RollbackVerdict::kChangedSince:
      out.Add(JamSeverity::kProblem, "journal",
              name + " holds the journal of an interrupted change (" + DescribeChange(journal, kJamJournal) +
                  "), and another program has written to the base since" + Why(why, " (", ")") +
                  "; mend what this check finds with your JAM tool, then delete " + name);
      break;
    case RollbackVerdict::kNotThisBase:
      out.Add(JamSeverity::kProblem, "journal",
              name + " holds a journal that is not this base's" + Why(why, ": ", "") +
                  " (copied from another base, or forged); korvald touches nothing while it is there: delete " +
                  name);
      break;
    case RollbackVerdict::kOtherHost:
      out.Add(JamSeverity::kProblem, "journal",
              name + " holds the journal of an interrupted korvald run on " + why +
                  ", which only korvald there can settle; korvald here touches nothing while it is there: run "
                  "korvald on " + why + " once beside this base");
      break;
  }
}

}  // namespace

bool JamCheckReport::Clean() const {
  return std::none_of(Findings.begin(), Findings.end(),
                      [](const JamFinding& f) { return f.Level == JamSeverity::kProblem; });
}

platform::IoStatus CheckJamBase(const JamBytes& base, JamCheckReport* report) {
  *report = JamCheckReport{};
  Reporter out(report);
  // First, since a change that was cut off may explain what follows.
  CheckJournal(base, out);
  JamFixedHeaderRecord fixed;
  platform::IoStatus status = platform::IoStatus::Ok();
  if (CheckFixedHeader(base, &fixed, out, &status)) {
    Walk walk;
    status = WalkHeaders(base, &walk);
    if (status.ok()) status = CheckEntries(base, fixed, walk, report, out);
    if (status.ok()) {
      CheckUnpointed(base, walk, out);
      out.Problem("ActiveMsgs", ActiveMessagesDisagree(base, fixed, report->LiveMessages));
    }
  }
  out.Finish();
  return status;
}

}  // namespace korvald::msgbase::jam
