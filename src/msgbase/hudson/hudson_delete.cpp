// Taking one message back out of a Hudson base, as Hudson tools delete:
// the message stays where it is, marked deleted in its header, its index
// number and its recipient's name; MSGINFO.BBS no longer counts it. Every
// byte it changes is journalled first, before and after, so a failed write
// or a kill puts the message back as it was.
#include <algorithm>
#include <array>
#include <vector>

#include "msgbase/hudson/consistency.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/records/codec.h"
#include "msgbase/hudson/msg_idx_record.h"
#include "msgbase/hudson/msg_to_idx_record.h"

namespace korvald::msgbase {
namespace {

constexpr std::size_t kAttrOffset = 24;  // MsgAttr in MSGHDR.BBS

// The lowest number in MSGIDX.BBS that is not the deleted mark, leaving out
// one record; 0 when there is none. Read in pieces: deleting is rare, and
// a whole index is at most 196,605 bytes.
platform::IoStatus LowestLiveNumber(HudsonFiles& base, std::uint64_t records, std::uint64_t skip,
                                    std::uint16_t* lowest) {
  *lowest = 0;
  constexpr std::uint64_t kChunk = 4096;
  std::vector<std::uint8_t> bytes(kChunk * kMsgIdxRecordSize);
  for (std::uint64_t at = 0; at < records; at += kChunk) {
    const std::uint64_t n = std::min(kChunk, records - at);
    const platform::IoStatus status =
        base.Files[kIndexFile].ReadExactAt(at * kMsgIdxRecordSize, bytes.data(), n * kMsgIdxRecordSize);
    if (!status.ok()) return status;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (at + i == skip) continue;
      const MsgIdxRecord idx = DecodeMsgIdxRecord(bytes.data() + i * kMsgIdxRecordSize);
      if (idx.MsgNum == kDeletedIndexNumber || idx.MsgNum == 0) continue;
      if (*lowest == 0 || idx.MsgNum < *lowest) *lowest = idx.MsgNum;
    }
  }
  return platform::IoStatus::Ok();
}

// One record changed in place: its bytes now and as they will be.
platform::IoStatus PlanChange(HudsonFiles& base, BaseFileIndex file, std::uint64_t offset,
                              const std::vector<std::uint8_t>& after, InPlaceChange* change) {
  change->File = file;
  change->Offset = offset;
  change->After = after;
  change->Before.resize(after.size());
  return base.Files[file].ReadExactAt(offset, change->Before.data(), change->Before.size());
}

}  // namespace

BaseStatus HudsonBase::Delete(const MessageLocation& at, const MessagePrint& expected) {
  const std::uint64_t record_number = at.Place;
  HudsonFiles& base = files_;
  if (!base.Open) return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kFileNotOpen, {}));
  if (base.LookOnly) return RefusedWhileLooking(base);

  BaseState state;
  BaseStatus status = ReadSettledState(base, &state);
  if (!status.ok()) return status;
  MsgInfoRecord info = DecodeMsgInfoRecord(state.Info.data());
  status = CheckBeforeWriting(base, state);
  if (!status.ok()) return status;

  // The header must still be the one the caller knows, by its print, and
  // read back as it is stored (no bytes beyond its fields that the print
  // would not see): a pack or another program's edit may have put another
  // message there.
  const std::uint64_t messages = state.Sizes[kIndexFile] / kMsgIdxRecordSize;
  if (record_number >= messages) return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  std::vector<std::uint8_t> header(kMsgHdrRecordSize);
  platform::IoStatus io = base.Files[kHeaderFile].ReadExactAt(record_number * kMsgHdrRecordSize, header.data(), header.size());
  if (!io.ok()) return BaseStatus::FromIo(io);
  const MsgHdrRecord found = DecodeMsgHdrRecord(header.data());
  if ((found.MsgAttr & kMsgAttrDeleted) != 0) return BaseStatus::Fail(BaseFailure::kAlreadyDeleted);
  std::vector<std::uint8_t> canonical(kMsgHdrRecordSize);
  EncodeMsgHdrRecord(found, canonical.data());
  if (header != canonical || !(PrintOf(found) == expected)) return BaseStatus::Fail(BaseFailure::kNotAsExpected);

  RollbackRecord record;
  record.Writer = base.Writer.substr(0, kLongestWriter);
  record.OldSizes = state.Sizes;
  record.NewSizes = state.Sizes;
  record.OldInfo = state.Info;
  record.Files = HeldFileIds(base);

  // The message's index and recipient records must say what its header
  // says, as korvald wrote them: the journal's judge knows a deletion by
  // before-images that are the message's own.
  std::array<std::uint8_t, kMsgIdxRecordSize> index_now{};
  std::array<std::uint8_t, kMsgToIdxRecordSize> to_index_now{};
  io = base.Files[kIndexFile].ReadExactAt(record_number * kMsgIdxRecordSize, index_now.data(), index_now.size());
  if (io.ok()) {
    io = base.Files[kToIndexFile].ReadExactAt(record_number * kMsgToIdxRecordSize, to_index_now.data(),
                                              to_index_now.size());
  }
  if (!io.ok()) return BaseStatus::FromIo(io);
  const MsgIdxRecord index_found = DecodeMsgIdxRecord(index_now.data());
  if (index_found.MsgNum != found.MsgNum || index_found.Board != found.Board ||
      DecodeMsgToIdxRecord(to_index_now.data()).Name != found.WhoTo.View()) {
    return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  }

  std::vector<std::uint8_t> index(kMsgIdxRecordSize);
  EncodeMsgIdxRecord(MsgIdxRecord{kDeletedIndexNumber, found.Board}, index.data());
  std::vector<std::uint8_t> to_index(kMsgToIdxRecordSize);
  EncodeMsgToIdxRecord(MsgToIdxRecord{CountedStr<35>(kDeletedName)}, to_index.data());
  const std::vector<std::uint8_t> attr = {static_cast<std::uint8_t>(found.MsgAttr | kMsgAttrDeleted)};
  struct Planned {
    BaseFileIndex File;
    std::uint64_t Offset;
    const std::vector<std::uint8_t>& After;
  };
  const Planned planned[] = {
      {kIndexFile, record_number * kMsgIdxRecordSize, index},
      {kHeaderFile, record_number * kMsgHdrRecordSize + kAttrOffset, attr},
      {kToIndexFile, record_number * kMsgToIdxRecordSize, to_index},
  };
  for (const Planned& p : planned) {
    record.Changes.emplace_back();
    io = PlanChange(base, p.File, p.Offset, p.After, &record.Changes.back());
    if (!io.ok()) return BaseStatus::FromIo(io);
  }

  // The counters without the message; the lowest number moves up when it
  // was this one.
  info = WithMessageDeleted(info, found);
  if (info.LowMsg == found.MsgNum) {
    std::uint16_t lowest = 0;
    io = LowestLiveNumber(base, messages, record_number, &lowest);
    if (!io.ok()) return BaseStatus::FromIo(io);
    if (lowest != 0) info.LowMsg = lowest;
  }
  EncodeMsgInfoRecord(info, record.NewInfo.data());

  // The three marks, then the counters: once they are written the message
  // is deleted.
  std::vector<BaseWrite> writes;
  for (const InPlaceChange& change : record.Changes) {
    writes.push_back({change.File, change.Offset, change.After.data(), change.After.size()});
  }
  writes.push_back({kInfoFile, 0, record.NewInfo.data(), record.NewInfo.size()});
  return WriteJournaled(base, record, writes);
}

BaseStatus HudsonBase::Settle() {
  HudsonFiles& base = files_;
  if (!base.Open) return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kFileNotOpen, {}));
  if (base.LookOnly) return RefusedWhileLooking(base);
  BaseState state;
  return ReadSettledState(base, &state);
}

}  // namespace korvald::msgbase
