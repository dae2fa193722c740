// Adding one message at the end of a Hudson base, under its lock: the look
// at what the append relies on, the rollback record, the four appends and
// the counters.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "msgbase/hudson/consistency.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/message_text.h"
#include "msgbase/records/codec.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/msg_idx_record.h"
#include "msgbase/hudson/msg_to_idx_record.h"
#include "msgbase/hudson/msg_txt_record.h"
#include "platform/clock.h"

namespace korvald::msgbase {
namespace {

CountedStr<2> TwoDigits(int value) {
  const int v = value % 100;
  const char digits[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  return CountedStr<2>(std::string_view(digits, 2));
}

void StampDateTime(MsgHdrRecord& header, const platform::LocalDateTime& now) {
  header.PostDate = TwoDigits(now.Month);
  header.PostDate.Append('-');
  header.PostDate.Append(TwoDigits(now.Day).View());
  header.PostDate.Append('-');
  header.PostDate.Append(TwoDigits(now.Year).View());
  header.PostTime = TwoDigits(now.Hour);
  header.PostTime.Append(':');
  header.PostTime.Append(TwoDigits(now.Minute).View());
}

BaseStatus Damaged(std::string detail) { return BaseStatus::Fail(BaseFailure::kDamaged, std::move(detail)); }

}  // namespace

// The base's own rules (consistency.h), as far as they can be seen in
// constant time: the sizes, the last header and MSGINFO.BBS.
std::uint16_t HighestNumber(const BaseState& state) { return codec::GetU16(state.Info.data(), kHighMsgOffset); }

BaseStatus CheckBeforeWriting(HudsonFiles& base, const BaseState& state) {
  const BaseSizes& sizes = state.Sizes;
  if (Rule problem = SizeProblem(sizes)) return Damaged(*problem);
  const std::uint64_t headers = sizes[kHeaderFile] / kMsgHdrRecordSize;
  if (headers == 0) return BaseStatus::Ok();

  std::array<std::uint8_t, kMsgHdrRecordSize> bytes = state.LastHeader;
  if (!state.LastHeaderRead) {
    const platform::IoStatus status =
        base.Files[kHeaderFile].ReadExactAt((headers - 1) * kMsgHdrRecordSize, bytes.data(), bytes.size());
    if (!status.ok()) return BaseStatus::FromIo(status);
  }
  const MsgHdrRecord last = DecodeMsgHdrRecord(bytes.data());
  if (Rule problem = TextOutsideFile(last, headers - 1, sizes[kTextFile] / kMsgTxtRecordSize)) return Damaged(*problem);
  if (Rule problem = HighestBelow(HighestNumber(state), last.MsgNum)) return Damaged(*problem);
  return BaseStatus::Ok();
}

void EncodeText(const TextBlockList& text, EncodedText* encoded) {
  encoded->BlockCount = BlockCount(text);
  encoded->Blocks.resize(encoded->BlockCount * kMsgTxtRecordSize);
  std::string stream;
  for (std::size_t i = 0; i < encoded->BlockCount; ++i) {
    EncodeMsgTxtRecord(MsgTxtRecord{text.Blocks[i]}, encoded->Blocks.data() + i * kMsgTxtRecordSize);
    stream.append(text.Blocks[i].View());
  }
  encoded->Facts = FactsOf(stream);
}

namespace {

// The append itself, of a header and the text's blocks as they are; its
// date and time are written's. facts is filled with the message as it
// will stand (kept by the caller, so that its texts need no new memory
// from one message to the next).
BaseStatus AppendHeader(HudsonFiles& base, MsgHdrRecord& header, const EncodedText& text, AppendObserver* observer,
                        const platform::LocalDateTime& written, MessageFacts& facts) {
  if (!base.Open) return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kFileNotOpen, {}));
  if (base.LookOnly) return RefusedWhileLooking(base);
  if (!IsHudsonBoard(header.Board)) return BaseStatus::Fail(BaseFailure::kBoardOutOfRange);

  // The files as they are under the lock; another program may have changed
  // them since the opening. An empty MSGINFO.BBS is a new base, whose
  // record comes with the first message.
  BaseState state;
  BaseStatus status = ReadSettledState(base, &state);
  if (!status.ok()) return status;
  const BaseSizes& sizes = state.Sizes;

  RollbackRecord record;
  record.OldSizes = sizes;
  record.OldInfo = state.Info;
  status = CheckBeforeWriting(base, state);
  if (!status.ok()) return status;

  const std::uint64_t index_record = sizes[kIndexFile] / kMsgIdxRecordSize;
  const std::uint64_t start_block = sizes[kTextFile] / kMsgTxtRecordSize;
  const std::uint64_t block_count = text.BlockCount;
  const std::uint32_t number = static_cast<std::uint32_t>(HighestNumber(state)) + 1;
  // Everything the 16-bit fields cannot hold is refused before the first
  // byte of the message is written.
  if (number > kLastMsgNum) return BaseStatus::Fail(BaseFailure::kNumbersUsedUp);
  if (block_count > kMaxBlocksPerMessage) return BaseStatus::Fail(BaseFailure::kMessageTooLong);
  if (start_block + block_count > kTextBlockLimit) return BaseStatus::Fail(BaseFailure::kTextFull);

  header.MsgNum = static_cast<std::uint16_t>(number);
  header.StartBlock = static_cast<std::uint16_t>(start_block);
  header.NumBlocks = static_cast<std::uint16_t>(block_count);
  StampDateTime(header, written);

  std::array<std::uint8_t, kMsgIdxRecordSize> index_bytes{};
  EncodeMsgIdxRecord(MsgIdxRecord{header.MsgNum, header.Board}, index_bytes.data());
  std::array<std::uint8_t, kMsgHdrRecordSize> header_bytes{};
  EncodeMsgHdrRecord(header, header_bytes.data());
  std::array<std::uint8_t, kMsgToIdxRecordSize> to_index_bytes{};
  EncodeMsgToIdxRecord(MsgToIdxRecord{header.WhoTo}, to_index_bytes.data());

  record.NewInfo = record.OldInfo;
  CountMessageAdded(header, record.NewInfo.data());

  record.NewSizes = sizes;
  record.NewSizes[kInfoFile] = kMsgInfoRecordSize;
  record.NewSizes[kIndexFile] += kMsgIdxRecordSize;
  record.NewSizes[kHeaderFile] += kMsgHdrRecordSize;
  record.NewSizes[kToIndexFile] += kMsgToIdxRecordSize;
  record.NewSizes[kTextFile] = (start_block + block_count) * kMsgTxtRecordSize;

  record.AddsMessage = true;
  record.IndexRecord = index_bytes;
  record.HeaderRecord = header_bytes;
  record.ToIndexRecord = to_index_bytes;
  record.StartBlock = static_cast<std::uint32_t>(start_block);
  record.BlockCount = static_cast<std::uint32_t>(block_count);
  record.Files = HeldFileIds(base);

  std::string_view writer = base.Writer;
  FillFactsOfHeader(header, index_record, &facts);
  if (observer != nullptr) {
    status = observer->BeforeWrite(facts, text.Facts, base.Identities);
    if (!status.ok()) return status;
    if (!observer->Writer().empty()) writer = observer->Writer();
  }
  record.Writer.assign(writer.substr(0, kLongestWriter));

  // The text before the records that point at it, MSGINFO.BBS last.
  const BaseWrite appends[] = {
      {kTextFile, start_block * kMsgTxtRecordSize, text.Blocks.data(), text.Blocks.size()},
      {kIndexFile, index_record * kMsgIdxRecordSize, index_bytes.data(), index_bytes.size()},
      {kHeaderFile, index_record * kMsgHdrRecordSize, header_bytes.data(), header_bytes.size()},
      {kToIndexFile, index_record * kMsgToIdxRecordSize, to_index_bytes.data(), to_index_bytes.size()},
      {kInfoFile, 0, record.NewInfo.data(), record.NewInfo.size()},
  };
  return WriteJournaled(base, record, appends);
}

}  // namespace

BaseStatus HudsonBase::AppendRecord(MsgHdrRecord& header, const TextBlockList& text, AppendObserver* observer) {
  EncodedText encoded;
  EncodeText(text, &encoded);
  return AppendHeader(files_, header, encoded, observer, platform::Now(), facts_);
}

BaseStatus HudsonBase::Append(const Message& message, AppendObserver* observer, MessageFacts* stored) {
  MsgHdrRecord header = HudsonHeaderOf(message);
  // A run's messages share their body: it is made into blocks, and
  // checked, once.
  EncodedText& text = text_;
  if (text.Body != message.Body || text.ProgramId != message.ProgramId || text.RunKey != message.RunKey) {
    text.Body = nullptr;
    EncodeText(HudsonTextOf(message), &text);
    text.Body = message.Body;
    text.ProgramId = message.ProgramId;
    text.RunKey = message.RunKey;
  }
  const BaseStatus status = AppendHeader(files_, header, text, observer, message.Written.value_or(platform::Now()), facts_);
  if (status.ok() && stored != nullptr) *stored = facts_;
  return status;
}

// The same look the append takes, without writing anything: with the lock
// it tells what the next append will find, without it how things stand at
// this moment. A left record is judged as the append would; a record it
// would take out counts as taken out.
BaseStatus HudsonBase::LookAtState(BaseState* state) {
  if (!files_.Open) return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kFileNotOpen, {}));
  return ReadSettledState(files_, state, RecoveryMode::kLook);
}

BaseStatus HudsonBase::Check() {
  BaseState state;
  BaseStatus status = LookAtState(&state);
  if (!status.ok()) return status;
  status = CheckBeforeWriting(files_, state);
  if (!status.ok()) return status;
  if (static_cast<std::uint32_t>(HighestNumber(state)) + 1 > kLastMsgNum) return BaseStatus::Fail(BaseFailure::kNumbersUsedUp);
  if (state.Sizes[kTextFile] / kMsgTxtRecordSize + 1 > kTextBlockLimit) return BaseStatus::Fail(BaseFailure::kTextFull);
  return BaseStatus::Ok();
}

BaseStatus HudsonBase::Room(BaseRoom* room) {
  *room = BaseRoom{};
  BaseState state;
  const BaseStatus status = LookAtState(&state);
  if (!status.ok()) return status;
  const std::uint64_t high = HighestNumber(state);
  const std::uint64_t blocks = state.Sizes[kTextFile] / kMsgTxtRecordSize;
  room->Numbers = high >= kLastMsgNum ? 0 : kLastMsgNum - high;
  room->Left[0] = blocks >= kTextBlockLimit ? 0 : kTextBlockLimit - blocks;
  room->WhenFull[0] = BaseFailure::kTextFull;
  return BaseStatus::Ok();
}

}  // namespace korvald::msgbase
