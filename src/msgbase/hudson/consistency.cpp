/*
 * Judges the sizes and headers of a Hudson base and works out its MSGINFO.BBS counters when a
 * message is added or deleted. The functions keep no state and read no files: callers pass in
 * sizes and records, and a rule hands back the finding's text, or nullopt when it is kept.
 * SizeProblem chains the size rules and stops at the first finding, while the header rules judge
 * one header at a time. Counting up works on the record's raw bytes, counting down on the decoded
 * record.
 */
#include "msgbase/hudson/consistency.h"

#include "msgbase/records/codec.h"

namespace korvald::msgbase {
namespace {

std::string Num(std::uint64_t n) { return std::to_string(n); }

std::string Blocks(std::uint64_t n) { return Num(n) + (n == 1 ? " block" : " blocks"); }

}  // namespace

std::uint64_t UsableBytes(BaseFileIndex file) {
  switch (file) {
    case kInfoFile: return kMsgInfoRecordSize;
    case kTextFile: return std::uint64_t{kTextBlockLimit} * kMsgTxtRecordSize;
    default: return kMostMessageRecords * kRecordSizes[file];
  }
}

std::string MessageName(const MsgHdrRecord& header, std::uint64_t record) {
  return "message " + Num(header.MsgNum) + " (record " + Num(record) + ")";
}

Rule TornRecord(BaseFileIndex file, std::uint64_t size) {
  if (file == kInfoFile || size % kRecordSizes[file] == 0) return std::nullopt;
  return std::string(kShownNames[file]) + " ends in a torn record: " + Num(size) + " bytes are not whole records of " +
         Num(kRecordSizes[file]);
}

Rule UnequalRecordCounts(const BaseSizes& sizes) {
  // Division drops a torn tail, so this comparison means something only once TornRecord has passed
  // each file.
  const std::uint64_t index = sizes[kIndexFile] / kMsgIdxRecordSize;
  const std::uint64_t headers = sizes[kHeaderFile] / kMsgHdrRecordSize;
  const std::uint64_t to_index = sizes[kToIndexFile] / kMsgToIdxRecordSize;
  if (index == headers && to_index == headers) return std::nullopt;
  return "MSGIDX.BBS holds " + Num(index) + " records, MSGHDR.BBS " + Num(headers) + " and MSGTOIDX.BBS " +
         Num(to_index) + "; they must be the same";
}

Rule WrongInfoSize(std::uint64_t info_size, std::uint64_t headers) {
  if (info_size == kMsgInfoRecordSize) return std::nullopt;
  if (info_size == 0) {
    if (headers == 0) return std::nullopt;
    return "MSGINFO.BBS is empty but MSGHDR.BBS holds " + Num(headers) + (headers == 1 ? " message" : " messages");
  }
  return "MSGINFO.BBS holds " + Num(info_size) + " bytes instead of " + Num(kMsgInfoRecordSize);
}

Rule LongerThanUsable(BaseFileIndex file, std::uint64_t size) {
  const std::uint64_t usable = UsableBytes(file);
  // MSGINFO.BBS's own size rule speaks for it.
  if (file == kInfoFile || size <= usable) return std::nullopt;
  const std::string most = file == kTextFile ? Num(kTextBlockLimit) + " blocks"
                                             : Num(kMostMessageRecords) + " records";
  return std::string(kShownNames[file]) + " holds " + Num(size) + " bytes, more than a base can use (" + most +
         "); only its first " + Num(usable) + " bytes are read";
}

Rule SizeProblem(const BaseSizes& sizes) {
  // Starts past kInfoFile, whose size WrongInfoSize judges last, when the header count it needs is
  // known to be whole.
  for (std::size_t i = kIndexFile; i < kBaseFileCount; ++i) {
    if (Rule torn = TornRecord(static_cast<BaseFileIndex>(i), sizes[i])) return torn;
  }
  if (Rule counts = UnequalRecordCounts(sizes)) return counts;
  return WrongInfoSize(sizes[kInfoFile], sizes[kHeaderFile] / kMsgHdrRecordSize);
}

Rule TextOutsideFile(const MsgHdrRecord& header, std::uint64_t record, std::uint64_t text_blocks) {
  // The sum is taken in 64 bits and end is exclusive: start 65535 with one block gives 65536,
  // which fits a full file of 65536 blocks, where 16 bits would wrap to 0.
  const std::uint64_t start = header.StartBlock, end = start + header.NumBlocks;
  // A message without text points nowhere, wherever its start block says.
  if (header.NumBlocks == 0 || end <= text_blocks) return std::nullopt;
  return "the text of " + MessageName(header, record) + " takes blocks " + Num(start) + " to " + Num(end - 1) +
         " but MSGTXT.BBS holds " + Blocks(text_blocks);
}

Rule HighestBelow(std::uint16_t info_highest, std::uint32_t message_number) {
  if (info_highest >= message_number) return std::nullopt;
  return "MSGINFO.BBS gives " + Num(info_highest) + " as the highest number but message " + Num(message_number) +
         " is in the base; new messages would repeat numbers";
}

Rule LiveNumberedAsDeleted(const MsgHdrRecord& header, std::uint64_t record) {
  if (header.MsgNum != kDeletedIndexNumber || (header.MsgAttr & kMsgAttrDeleted) != 0) return std::nullopt;
  return MessageName(header, record) + " is not deleted, but " + Num(kDeletedIndexNumber) +
         " is the mark of a deleted message in MSGIDX.BBS: readers skip it and cannot delete it";
}

// Only the counters the message changes are touched; every other byte of
// the record stays as it was read.
void CountMessageAdded(const MsgHdrRecord& header, std::uint8_t* info) {
  const auto add_one = [info](std::size_t offset) {
    // The cast keeps the count to its 16-bit field, so 65535 wraps to 0.
    const auto count = static_cast<std::uint16_t>(codec::GetU16(info, offset) + 1);
    codec::PutU16(info, offset, count);
    return count;
  };
  if (IsHudsonBoard(header.Board)) add_one(BoardCountOffset(header.Board));
  const std::uint16_t total = add_one(kTotalMsgsOffset);
  // Set without comparing, so the caller must already have given the header a number above the old
  // highest, as AppendHeader does with highest plus one.
  codec::PutU16(info, kHighMsgOffset, header.MsgNum);
  // A total of 1 means no live message came before, so an older lowest number is stale. With 40
  // messages all deleted, adding number 41 makes both lowest and highest 41.
  if (total == 1 || codec::GetU16(info, kLowMsgOffset) == 0) codec::PutU16(info, kLowMsgOffset, header.MsgNum);
}

MsgInfoRecord WithMessageAdded(MsgInfoRecord info, const MsgHdrRecord& header) {
  // Goes through the encoded bytes so that both forms of the count share CountMessageAdded and
  // cannot drift apart.
  MsgInfoBytes bytes{};
  EncodeMsgInfoRecord(info, bytes.data());
  CountMessageAdded(header, bytes.data());
  return DecodeMsgInfoRecord(bytes.data());
}

MsgInfoRecord WithMessageDeleted(MsgInfoRecord info, const MsgHdrRecord& header) {
  // The highest number stays: the message keeps its number in its header,
  // and a new message must not repeat it.
  if (info.TotalMsgs > 0) --info.TotalMsgs;
  // Boards count from 1 and the array from 0. The range test must come first to keep the index
  // inside it, and a count already at 0 stays there instead of wrapping to 65535.
  if (IsHudsonBoard(header.Board) && info.BoardCounts[header.Board - 1] > 0) {
    --info.BoardCounts[header.Board - 1];
  }
  return info;
}

}  // namespace korvald::msgbase
