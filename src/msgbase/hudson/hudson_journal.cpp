#include "msgbase/hudson/hudson_journal.h"

#include <algorithm>
#include <array>

#include "msgbase/hudson/consistency.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/msg_idx_record.h"
#include "msgbase/hudson/msg_info_record.h"
#include "msgbase/hudson/msg_to_idx_record.h"

namespace korvald::msgbase {
namespace {

constexpr std::uint64_t kBlock = kMsgTxtRecordSize;
constexpr std::size_t kAttrOffset = 24;  // MsgAttr in MSGHDR.BBS

bool SameBytes(const std::vector<std::uint8_t>& bytes, const std::uint8_t* expected, std::size_t length) {
  return bytes.size() == length && std::equal(bytes.begin(), bytes.end(), expected);
}

// The one shape of an append: its three records are the ones korvald
// builds from its header, numbered one above the old highest number, and
// its counters are the old ones with the message added. A journal that
// claims another program's message as an append cannot pass: that
// program counted it, so the counters before it would already hold it.
bool DescribesAppend(const RollbackRecord& r) {
  if (!r.Changes.empty()) return false;
  for (const BaseFileIndex f : {kIndexFile, kHeaderFile, kToIndexFile}) {
    if (r.OldSizes[f] % kRecordSizes[f] != 0 || r.NewSizes[f] != r.OldSizes[f] + kRecordSizes[f]) return false;
  }
  const MsgHdrRecord header = DecodeMsgHdrRecord(r.HeaderRecord.data());
  if (r.BlockCount > kMaxBlocksPerMessage || r.StartBlock + static_cast<std::uint64_t>(r.BlockCount) > kTextBlockLimit)
    return false;
  if (header.StartBlock != r.StartBlock || header.NumBlocks != r.BlockCount) return false;
  if (!IsHudsonBoard(header.Board)) return false;
  const MsgInfoRecord old_info = DecodeMsgInfoRecord(r.OldInfo.data());
  if (static_cast<std::uint32_t>(old_info.HighMsg) + 1 != header.MsgNum || header.MsgNum > kLastMsgNum) return false;
  MsgInfoBytes counted = r.OldInfo;
  CountMessageAdded(header, counted.data());
  if (counted != r.NewInfo) return false;
  std::array<std::uint8_t, kMsgIdxRecordSize> index{};
  EncodeMsgIdxRecord(MsgIdxRecord{header.MsgNum, header.Board}, index.data());
  std::array<std::uint8_t, kMsgToIdxRecordSize> to_index{};
  EncodeMsgToIdxRecord(MsgToIdxRecord{header.WhoTo}, to_index.data());
  return index == r.IndexRecord && to_index == r.ToIndexRecord;
}

// The one shape of a deletion: the three marks of one message, each
// after-image exactly the mark (number $FFFF with the board kept, the
// deleted bit added to the attributes, the deleted name), at the places of
// one record.
bool DescribesDeletion(const RollbackRecord& r) {
  if (r.Changes.size() != 3) return false;
  const InPlaceChange& index = r.Changes[0];
  const InPlaceChange& attr = r.Changes[1];
  const InPlaceChange& to_index = r.Changes[2];
  if (index.File != kIndexFile || attr.File != kHeaderFile || to_index.File != kToIndexFile) return false;
  if (index.Offset % kMsgIdxRecordSize != 0) return false;
  const std::uint64_t record = index.Offset / kMsgIdxRecordSize;
  if (attr.Offset != record * kMsgHdrRecordSize + kAttrOffset || to_index.Offset != record * kMsgToIdxRecordSize)
    return false;
  if (record >= r.OldSizes[kHeaderFile] / kMsgHdrRecordSize) return false;

  const std::uint8_t index_mark[kMsgIdxRecordSize] = {0xFF, 0xFF, index.Before.size() == 3 ? index.Before[2] : std::uint8_t{0}};
  if (index.Before.size() != kMsgIdxRecordSize || !SameBytes(index.After, index_mark, sizeof index_mark)) return false;
  if (attr.Before.size() != 1 || (attr.Before[0] & kMsgAttrDeleted) != 0 ||
      attr.After[0] != (attr.Before[0] | kMsgAttrDeleted))
    return false;
  std::array<std::uint8_t, kMsgToIdxRecordSize> deleted_name{};
  EncodeMsgToIdxRecord(MsgToIdxRecord{CountedStr<35>(kDeletedName)}, deleted_name.data());
  return SameBytes(to_index.After, deleted_name.data(), deleted_name.size()) &&
         to_index.Before.size() == kMsgToIdxRecordSize;
}

// Whether the journal describes a change this program makes to a Hudson
// base at all: one message appended where the files ended, or one
// message's deletion marks; anything else was not written by it.
const char* Refuses(const Journal& j) {
  constexpr const char* kNone = "it describes no change korvald makes";
  RollbackRecord r;
  if (!RollbackRecordOf(j, &r)) return kNone;
  if (r.OldSizes[kInfoFile] != 0 && r.OldSizes[kInfoFile] != kMsgInfoRecordSize) return kNone;
  if (r.NewSizes[kInfoFile] != kMsgInfoRecordSize) return kNone;
  if (r.OldSizes[kInfoFile] == 0 && std::any_of(r.OldInfo.begin(), r.OldInfo.end(), [](std::uint8_t b) { return b != 0; }))
    return kNone;
  for (const InPlaceChange& change : r.Changes) {
    if (change.File == kInfoFile) return kNone;
  }
  if (r.AddsMessage) return DescribesAppend(r) ? nullptr : kNone;
  for (std::size_t f = kIndexFile; f < kBaseFileCount; ++f) {
    if (r.NewSizes[f] != r.OldSizes[f]) return kNone;
  }
  return DescribesDeletion(r) ? nullptr : kNone;
}

// A deletion's before-images are the message's own: its number and board
// in MSGIDX.BBS and its recipient in MSGTOIDX.BBS as its header gives
// them, and its counters less that message. The header's other bytes are
// untouched by a deletion, so they tell whose marks these are.
Verdict Own(const Journal& j, const BaseView& base) {
  RollbackRecord r;
  if (!RollbackRecordOf(j, &r) || r.AddsMessage) return {RollbackVerdict::kWhole, {}};
  const std::uint64_t record = r.Changes[0].Offset / kMsgIdxRecordSize;
  std::array<std::uint8_t, kMsgHdrRecordSize> bytes{};
  if (!base.Read(kHeaderFile, record * kMsgHdrRecordSize, bytes.size(), bytes.data())) {
    return {RollbackVerdict::kChangedSince, "the message it was deleting is no longer there"};
  }
  const MsgHdrRecord header = DecodeMsgHdrRecord(bytes.data());
  const MsgIdxRecord index = DecodeMsgIdxRecord(r.Changes[0].Before.data());
  const MsgToIdxRecord to_index = DecodeMsgToIdxRecord(r.Changes[2].Before.data());
  MsgInfoRecord counted = WithMessageDeleted(DecodeMsgInfoRecord(r.OldInfo.data()), header);
  counted.LowMsg = DecodeMsgInfoRecord(r.NewInfo.data()).LowMsg;
  MsgInfoBytes counted_bytes{};
  EncodeMsgInfoRecord(counted, counted_bytes.data());
  if (index.MsgNum != header.MsgNum || index.Board != header.Board || to_index.Name != header.WhoTo.View() ||
      counted_bytes != r.NewInfo) {
    return {RollbackVerdict::kNotThisBase, "its record of the message it deletes is not that message's"};
  }
  return {RollbackVerdict::kWhole, {}};
}

// Whether a header other than the journal's own points at a block of the
// text it would cut back: those blocks are then another message's text,
// whoever wrote them. Only the headers that were there before the
// journal's are its others; a header after them can only be its own, in
// part.
const char* GrowthClaimed(const Journal& j, const BaseView& base, bool* unreadable) {
  if (!j.AddsMessage || base.Size(kTextFile) <= j.Files[kTextFile].OldSize) return nullptr;
  const std::uint64_t first = j.Files[kTextFile].OldSize / kBlock;
  const std::uint64_t headers = j.Files[kHeaderFile].OldSize / kMsgHdrRecordSize;
  constexpr std::uint64_t kChunk = 256;
  std::vector<std::uint8_t> bytes(kChunk * kMsgHdrRecordSize);
  for (std::uint64_t at = 0; at < headers; at += kChunk) {
    const std::uint64_t n = std::min(kChunk, headers - at);
    if (!base.Read(kHeaderFile, at * kMsgHdrRecordSize, n * kMsgHdrRecordSize, bytes.data())) {
      *unreadable = true;
      return "MSGHDR.BBS cannot be read";
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const MsgHdrRecord h = DecodeMsgHdrRecord(bytes.data() + i * kMsgHdrRecordSize);
      if (h.NumBlocks != 0 && static_cast<std::uint64_t>(h.StartBlock) + h.NumBlocks > first) {
        return "another message's header points into its text";
      }
    }
  }
  return nullptr;
}

const char* FileName(std::size_t file) { return file < kBaseFileCount ? kShownNames[file] : "a file"; }

std::string Num(std::uint64_t n) { return std::to_string(n); }

std::string Describe(const Journal& j) {
  const std::string who = WriterOf(j);
  RollbackRecord r;
  if (!RollbackRecordOf(j, &r)) return who + " was cut off changing the base";
  if (r.AddsMessage) {
    const MsgHdrRecord header = DecodeMsgHdrRecord(r.HeaderRecord.data());
    return who + " was cut off adding message #" + Num(header.MsgNum) + " to " + header.WhoTo.Str() + " (record " +
           Num(r.OldSizes[kHeaderFile] / kMsgHdrRecordSize) + ")";
  }
  if (r.Changes.size() == 3 && r.Changes[0].Before.size() == kMsgIdxRecordSize &&
      r.Changes[2].Before.size() == kMsgToIdxRecordSize) {
    const MsgIdxRecord index = DecodeMsgIdxRecord(r.Changes[0].Before.data());
    const MsgToIdxRecord to_index = DecodeMsgToIdxRecord(r.Changes[2].Before.data());
    return who + " was cut off deleting message #" + Num(index.MsgNum) + " to " + to_index.Name.Str() +
           " (record " + Num(r.Changes[0].Offset / kMsgIdxRecordSize) + ")";
  }
  return who + " was cut off changing the base";
}

std::string TakeOut(const Journal& j, RecoveryTense tense) {
  if (!j.AddsMessage) return PutBackWords(tense);
  return TakenOutWords(tense, "MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS back to " +
                                  Num(j.Files[kHeaderFile].OldSize / kMsgHdrRecordSize) + " records and MSGTXT.BBS to " +
                                  Num(j.Files[kTextFile].OldSize / kBlock) + " blocks");
}

}  // namespace

const JournalShape kHudsonJournal{
    .Format = BaseKind::kHudson,
    .Refuses = Refuses,
    .Own = Own,
    .GrowthClaimed = GrowthClaimed,
    .FileName = FileName,
    .Describe = Describe,
    .TakeOut = TakeOut,
};

}  // namespace korvald::msgbase
