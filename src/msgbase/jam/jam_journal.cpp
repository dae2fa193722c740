#include "msgbase/jam/jam_journal.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/index_record.h"
#include "msgbase/jam/msg_header_record.h"
#include "msgbase/jam/name_crc.h"
#include "msgbase/message_text.h"
#include "msgbase/records/codec.h"

namespace korvald::msgbase::jam {
namespace {

constexpr std::string_view kRunKeyTag = "KORVALD-RUN: ";

std::string Num(std::uint64_t n) { return std::to_string(n); }

std::vector<std::uint8_t> FixedBytes(const JamFixedHeaderRecord& fixed) {
  std::vector<std::uint8_t> bytes(kJamFixedHeaderRecordSize);
  EncodeJamFixedHeaderRecord(fixed, bytes.data());
  return bytes;
}

std::vector<std::uint8_t> HeaderBytes(const JamMsgHeaderRecord& header) {
  std::vector<std::uint8_t> bytes(kJamMsgHeaderRecordSize);
  EncodeJamMsgHeaderRecord(header, bytes.data());
  return bytes;
}

bool IsAppended(const JournalWrite& w, JamFileIndex file, std::uint64_t offset) {
  return !w.InPlace() && w.File == file && w.Offset == offset;
}

bool IsInPlace(const JournalWrite& w, JamFileIndex file, std::size_t length) {
  return w.InPlace() && w.File == file && w.After.size() == length;
}

// The last write as a change of this program makes it: the counters of
// the fixed header and nothing else of it, ActiveMsgs moved by one (added
// or taken away) and ModCounter one up. The rest of the fixed header is not
// written, so the base itself says whose it is (FixedHeaderOf).
bool CountsOneMessage(const JournalWrite& w, int active_change) {
  if (!IsInPlace(w, kJamHeaderFile, kJamCountersSize) || w.Offset != kJamCountersOffset) return false;
  const std::uint32_t mod_counter = codec::GetU32(w.Before.data(), 0);
  const std::uint32_t active = codec::GetU32(w.Before.data(), 4);
  if (active_change < 0 && active == 0) return false;
  return codec::GetU32(w.After.data(), 0) == mod_counter + 1 &&
         codec::GetU32(w.After.data(), 4) == active + static_cast<std::uint32_t>(active_change);
}

// The fixed header the change was made to, as the base holds it: its
// counters are the journal's to judge, its signature and BaseMsgNum
// (which the change does not write) must be a JAM base's.
std::optional<JamFixedHeaderRecord> FixedHeaderOf(const BaseView& base) {
  std::uint8_t bytes[kJamFixedHeaderRecordSize];
  if (!base.Read(kJamHeaderFile, 0, sizeof bytes, bytes)) return std::nullopt;
  JamFixedHeaderRecord fixed = DecodeJamFixedHeaderRecord(bytes);
  if (!fixed.SignatureIsJam() || fixed.BaseMsgNum == 0) return std::nullopt;
  return fixed;
}

// The number of the message a journal appends, as its header says.
std::uint64_t AppendedNumber(const Journal& j) { return DecodeJamMsgHeaderRecord(j.Writes[0].After.data()).MessageNumber; }

// The subfields this program writes, each once at most: the three names
// and the run's key are always there. No other program writes a
// KORVALD-RUN kludge, so no other program's message passes for an append
// of this one's.
bool OwnSubfields(const std::vector<JamSubfieldRecord>& fields) {
  int sender = 0, receiver = 0, subject = 0, pid = 0, key = 0;
  for (const JamSubfieldRecord& f : fields) {
    if (f.HiId != 0) return false;
    switch (f.LoId) {
      case kJamSenderName: ++sender; break;
      case kJamReceiverName: ++receiver; break;
      case kJamSubject: ++subject; break;
      case kJamPid: ++pid; break;
      case kJamFtsKludge:
        if (!JamRunKeyOf(f.Data)) return false;
        ++key;
        break;
      default: return false;
    }
  }
  return sender == 1 && receiver == 1 && subject == 1 && pid <= 1 && key == 1;
}

// A header as EncodeJamMessage and the append plan make it, for the
// message numbered number with its text where .JDT ended.
bool OwnHeader(const std::vector<std::uint8_t>& bytes, std::uint64_t number, std::uint64_t text_offset,
               std::uint64_t text_length, std::uint32_t* receiver_crc) {
  if (bytes.size() < kJamMsgHeaderRecordSize) return false;
  const JamMsgHeaderRecord h = DecodeJamMsgHeaderRecord(bytes.data());
  const std::uint32_t own_bits = kJamAttrTypeLocal | kJamAttrPrivate | kJamAttrLocal;
  if (!h.SignatureIsJam() || h.Revision != kJamRevision || h.ReservedWord != 0 ||
      h.SubfieldLen != bytes.size() - kJamMsgHeaderRecordSize || h.TimesRead != 0 || h.MsgIdCrc != kJamNoCrc ||
      h.ReplyCrc != kJamNoCrc || h.ReplyTo != 0 || h.Reply1st != 0 || h.ReplyNext != 0 || h.DateReceived != 0 ||
      h.DateProcessed != 0 || h.Attribute2 != 0 || h.PasswordCrc != kJamNoCrc || h.Cost != 0) {
    return false;
  }
  if ((h.Attribute & kJamAttrTypeLocal) == 0 || (h.Attribute & ~own_bits) != 0) return false;
  if (h.MessageNumber != number || h.TxtOffset != text_offset || h.TxtLen != text_length) return false;
  std::vector<JamSubfieldRecord> fields;
  if (!DecodeJamSubfields(bytes.data() + kJamMsgHeaderRecordSize, h.SubfieldLen, &fields) || !OwnSubfields(fields)) {
    return false;
  }
  *receiver_crc = JamNameCrc(FindJamSubfield(fields, kJamReceiverName)->Data);
  return true;
}

bool DescribesCreate(const Journal& j) {
  if (j.Writes.size() != 1 || !IsAppended(j.Writes[0], kJamHeaderFile, 0)) return false;
  for (std::size_t f = 0; f < kJamFileCount; ++f) {
    if (j.Files[f].OldSize != 0) return false;
    if (j.Files[f].NewSize != (f == kJamHeaderFile ? kJamFixedHeaderRecordSize : 0)) return false;
  }
  const std::vector<std::uint8_t>& bytes = j.Writes[0].After;
  if (bytes.size() != kJamFixedHeaderRecordSize) return false;
  JamFixedHeaderRecord fresh;  // the signature, no password, BaseMsgNum 1, the rest 0
  fresh.DateCreated = DecodeJamFixedHeaderRecord(bytes.data()).DateCreated;
  return FixedBytes(fresh) == bytes;
}

bool DescribesAppend(const Journal& j) {
  if (j.Writes.size() != 3) return false;
  const JournalFile& jhr = j.Files[kJamHeaderFile];
  const JournalFile& jdt = j.Files[kJamTextFile];
  const JournalFile& jdx = j.Files[kJamIndexFile];
  const JournalWrite& header = j.Writes[0];
  const JournalWrite& entry = j.Writes[1];
  if (!IsAppended(header, kJamHeaderFile, jhr.OldSize) || !IsAppended(entry, kJamIndexFile, jdx.OldSize)) return false;
  if (!CountsOneMessage(j.Writes[2], +1)) return false;
  if (jhr.OldSize < kJamFixedHeaderRecordSize || jhr.NewSize != jhr.OldSize + header.After.size()) return false;
  if (jdx.OldSize % kJamIndexRecordSize != 0 || jdx.NewSize != jdx.OldSize + kJamIndexRecordSize) return false;
  if (entry.After.size() != kJamIndexRecordSize || jdt.NewSize <= jdt.OldSize) return false;
  for (const JournalFile& f : j.Files) {
    if (f.NewSize > kJamFileSizeLimit) return false;
  }
  // Numbered BaseMsgNum + the old entries, BaseMsgNum at least 1 (Own
  // holds it to the base's).
  if (header.After.size() < kJamMsgHeaderRecordSize) return false;
  const std::uint64_t number = AppendedNumber(j);
  if (number <= jdx.OldSize / kJamIndexRecordSize || number > kJamHighestMsgNum) return false;
  std::uint32_t receiver_crc = 0;
  if (!OwnHeader(header.After, number, jdt.OldSize, jdt.NewSize - jdt.OldSize, &receiver_crc)) return false;
  const JamIndexRecord index = DecodeJamIndexRecord(entry.After.data());
  return index.UserCrc == receiver_crc && index.HdrOffset == jhr.OldSize;
}

bool DescribesDeletion(const Journal& j) {
  if (j.Writes.size() != 2) return false;
  const JournalWrite& mark = j.Writes[0];
  if (!IsInPlace(mark, kJamHeaderFile, kJamMsgHeaderRecordSize) || mark.Offset < kJamFixedHeaderRecordSize) {
    return false;
  }
  if (!CountsOneMessage(j.Writes[1], -1)) return false;
  const JamMsgHeaderRecord before = DecodeJamMsgHeaderRecord(mark.Before.data());
  if (!before.SignatureIsJam() || before.Deleted()) return false;
  JamMsgHeaderRecord after = before;
  after.Attribute |= kJamAttrDeleted;
  return HeaderBytes(after) == mark.After && before.MessageNumber != 0;
}

enum class Change { kNone, kCreate, kAppend, kDelete };

Change ChangeOf(const Journal& j) {
  if (j.Format != BaseKind::kJam || j.Files.size() != kJamFileCount) return Change::kNone;
  if (j.Files[kJamLastReadFile].NewSize != j.Files[kJamLastReadFile].OldSize) return Change::kNone;
  if (j.AddsMessage) return DescribesAppend(j) ? Change::kAppend : Change::kNone;
  if (DescribesCreate(j)) return Change::kCreate;
  for (const JournalFile& f : j.Files) {
    if (f.NewSize != f.OldSize) return Change::kNone;
  }
  return DescribesDeletion(j) ? Change::kDelete : Change::kNone;
}

const char* Refuses(const Journal& j) {
  return ChangeOf(j) == Change::kNone ? "it describes no change korvald makes" : nullptr;
}

// The fixed header the base holds must be a JAM base's, and the one the
// change was made to: an append numbered BaseMsgNum + the old entries. A
// deletion's header must be the one the index entry of its number points
// at: the before-image of another header would otherwise be written over
// whatever lies there.
Verdict Own(const Journal& j, const BaseView& base) {
  const Change change = ChangeOf(j);
  if (change != Change::kAppend && change != Change::kDelete) return {RollbackVerdict::kWhole, {}};
  const std::optional<JamFixedHeaderRecord> fixed = FixedHeaderOf(base);
  if (!fixed) return {RollbackVerdict::kChangedSince, "the .JHR file no longer begins with a JAM base's fixed header"};
  if (change == Change::kAppend) {
    const std::uint64_t entries = j.Files[kJamIndexFile].OldSize / kJamIndexRecordSize;
    if (AppendedNumber(j) != fixed->BaseMsgNum + entries) {
      return {RollbackVerdict::kChangedSince, "the base's first number is not the one the message was numbered from"};
    }
    return {RollbackVerdict::kWhole, {}};
  }
  const JournalWrite& mark = j.Writes[0];
  const JamMsgHeaderRecord header = DecodeJamMsgHeaderRecord(mark.Before.data());
  std::uint8_t bytes[kJamIndexRecordSize];
  if (header.MessageNumber < fixed->BaseMsgNum ||
      !base.Read(kJamIndexFile, (std::uint64_t{header.MessageNumber} - fixed->BaseMsgNum) * kJamIndexRecordSize,
                 sizeof bytes, bytes) ||
      DecodeJamIndexRecord(bytes).HdrOffset != mark.Offset) {
    return {RollbackVerdict::kNotThisBase, "its record of the message it deletes is not that message's"};
  }
  return {RollbackVerdict::kWhole, {}};
}

// Text past .JDT's old end that a header other than the journal's own
// points into is another message's, whoever wrote it. The journal's own
// header is the one at .JHR's old end; every other one an index entry
// before the journal's points at is looked at.
const char* GrowthClaimed(const Journal& j, const BaseView& base, bool* unreadable) {
  if (!j.AddsMessage || base.Size(kJamTextFile) <= j.Files[kJamTextFile].OldSize) return nullptr;
  const std::uint64_t text_end = j.Files[kJamTextFile].OldSize;
  const std::uint64_t entries = j.Files[kJamIndexFile].OldSize / kJamIndexRecordSize;
  constexpr std::uint64_t kChunk = 4096;
  std::vector<std::uint8_t> index(kChunk * kJamIndexRecordSize);
  std::uint8_t header[kJamMsgHeaderRecordSize];
  for (std::uint64_t at = 0; at < entries; at += kChunk) {
    const std::uint64_t n = std::min(kChunk, entries - at);
    if (!base.Read(kJamIndexFile, at * kJamIndexRecordSize, n * kJamIndexRecordSize, index.data())) {
      *unreadable = true;
      return "the .JDX file cannot be read";
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const JamIndexRecord entry = DecodeJamIndexRecord(index.data() + i * kJamIndexRecordSize);
      if (entry.NoHeader() || entry.HdrOffset < kJamFixedHeaderRecordSize) continue;
      if (!base.Read(kJamHeaderFile, entry.HdrOffset, sizeof header, header)) continue;  // points nowhere
      const JamMsgHeaderRecord h = DecodeJamMsgHeaderRecord(header);
      if (h.SignatureIsJam() && h.TxtLen != 0 && std::uint64_t{h.TxtOffset} + h.TxtLen > text_end) {
        return "another message's header points into its text";
      }
    }
  }
  return nullptr;
}

const char* FileName(std::size_t file) {
  static constexpr const char* kNames[kJamFileCount] = {"the .JHR file", "the .JDT file", "the .JDX file",
                                                        "the .JLR file"};
  return file < kJamFileCount ? kNames[file] : "a file";
}

std::string Describe(const Journal& j) {
  const std::string who = WriterOf(j);
  switch (ChangeOf(j)) {
    case Change::kCreate: return who + " was cut off making the base";
    case Change::kAppend: {
      const std::uint64_t number = AppendedNumber(j);
      const std::vector<std::uint8_t>& bytes = j.Writes[0].After;
      std::vector<JamSubfieldRecord> fields;
      (void)DecodeJamSubfields(bytes.data() + kJamMsgHeaderRecordSize, bytes.size() - kJamMsgHeaderRecordSize,
                               &fields);
      const JamSubfieldRecord* to = FindJamSubfield(fields, kJamReceiverName);
      return who + " was cut off adding message #" + Num(number) + " to " + (to == nullptr ? "" : to->Data) +
             " (header at " + Num(j.Files[kJamHeaderFile].OldSize) + ")";
    }
    case Change::kDelete: {
      const JamMsgHeaderRecord h = DecodeJamMsgHeaderRecord(j.Writes[0].Before.data());
      return who + " was cut off deleting message #" + Num(h.MessageNumber) + " (header at " +
             Num(j.Writes[0].Offset) + ")";
    }
    case Change::kNone: break;
  }
  return who + " was cut off changing the base";
}

std::string TakeOut(const Journal& j, RecoveryTense tense) {
  const bool done = tense == RecoveryTense::kDone;
  switch (ChangeOf(j)) {
    case Change::kCreate:
      return done ? "taken out again (.JHR emptied); the base is made anew with the next message"
                  : "the next run of korvald takes it out again and makes the base anew";
    case Change::kAppend: {
      return TakenOutWords(tense, ".JHR back to " + Num(j.Files[kJamHeaderFile].OldSize) + " bytes, .JDT to " +
                                      Num(j.Files[kJamTextFile].OldSize) + " and .JDX to " +
                                      Num(j.Files[kJamIndexFile].OldSize));
    }
    case Change::kDelete:
    case Change::kNone: break;
  }
  return PutBackWords(tense);
}

}  // namespace

const JournalShape kJamJournal{
    .Format = BaseKind::kJam,
    .Refuses = Refuses,
    .Own = Own,
    .GrowthClaimed = GrowthClaimed,
    .FileName = FileName,
    .Describe = Describe,
    .TakeOut = TakeOut,
};

void FillJamJournal(const JamPlan& plan, const JamFileIds& ids, bool adds_message, std::string_view writer,
                    Journal* journal) {
  journal->Format = BaseKind::kJam;
  journal->AddsMessage = adds_message;
  journal->Writer.assign(writer.substr(0, kLongestJournalName));
  journal->Host = platform::ThisHost();
  journal->Files.resize(kJamFileCount);
  for (std::size_t f = 0; f < kJamFileCount; ++f) journal->Files[f] = {ids[f], plan.OldSizes[f], plan.NewSizes[f]};
  // Each write over the one before it in the same place, so that a writer
  // journalling change after change keeps their buffers.
  std::size_t used = 0;
  for (const JamWrite& w : plan.Writes) {
    // The text is described by the sizes of .JDT and by the header that
    // points at it.
    if (w.File == kJamTextFile && !w.InPlace()) continue;
    if (journal->Writes.size() <= used) journal->Writes.emplace_back();
    JournalWrite& j = journal->Writes[used++];
    j.File = static_cast<std::uint8_t>(w.File);
    j.Offset = w.Offset;
    j.After.assign(w.Bytes.begin(), w.Bytes.end());
    j.Before.assign(w.Before.begin(), w.Before.end());
  }
  journal->Writes.resize(used);
}

bool DecodeJamJournal(const std::uint8_t* bytes, std::size_t length, Journal* journal) {
  return DecodeJournal(bytes, length, journal) && journal->Format == BaseKind::kJam;
}

std::string JamRunKeyKludge(std::string_view key) { return std::string(kRunKeyTag) + std::string(key); }

std::optional<std::string> JamRunKeyOf(std::string_view kludge) {
  return RunKeyOf("\x01" + std::string(kludge) + "\r");
}

}  // namespace korvald::msgbase::jam
