// Taking back what a run that died in the middle of a message left: the
// rollback record read with the base's state, judged, and the message either
// left whole or taken out again.
#include <algorithm>

#include "msgbase/hudson_state.h"

namespace korvald::msgbase {

platform::IoStatus ReadState(HudsonFiles& base, BaseState* state) {
  for (const std::size_t i : {kIndexFile, kToIndexFile, kTextFile}) {
    const platform::IoStatus status = base.Files[i].Size(&state->Sizes[i]);
    if (!status.ok()) return status;
  }
  // One read both fetches the last header and, by coming back one byte
  // short of what it asked, shows that MSGHDR.BBS ends right after it.
  const std::uint64_t messages = state->Sizes[kIndexFile] / kMsgIdxRecordSize;
  if (messages > 0) {
    std::array<std::uint8_t, kMsgHdrRecordSize + 1> last{};
    std::size_t got = 0;
    const platform::IoStatus status =
        base.Files[kHeaderFile].ReadAt((messages - 1) * kMsgHdrRecordSize, last.data(), last.size(), &got);
    if (!status.ok()) return status;
    if (got == kMsgHdrRecordSize) {
      state->Sizes[kHeaderFile] = messages * kMsgHdrRecordSize;
      std::copy_n(last.begin(), kMsgHdrRecordSize, state->LastHeader.begin());
      state->LastHeaderRead = true;
    }
  }
  if (!state->LastHeaderRead) {
    const platform::IoStatus status = base.Files[kHeaderFile].Size(&state->Sizes[kHeaderFile]);
    if (!status.ok()) return status;
  }
  // One byte more than the record tells a longer file from a whole one.
  std::array<std::uint8_t, kMsgInfoRecordSize + 1> info{};
  std::size_t got = 0;
  platform::IoStatus status = base.Files[kInfoFile].ReadAt(0, info.data(), info.size(), &got);
  if (!status.ok()) return status;
  if (got > kMsgInfoRecordSize) {
    status = base.Files[kInfoFile].Size(&state->Sizes[kInfoFile]);
    if (!status.ok()) return status;
  } else {
    state->Sizes[kInfoFile] = got;
  }
  state->Info.fill(0);
  if (got >= kMsgInfoRecordSize) std::copy_n(info.begin(), kMsgInfoRecordSize, state->Info.begin());
  return base.RollbackFile.ReadAt(0, state->Rollback.data(), state->Rollback.size(), &state->RollbackLength);
}

// The record is cleared by zeroing its first bytes in place: cheaper than
// cutting the file and writing it anew, and a record without its mark is
// no record.
constexpr std::uint8_t kClearedMark[4] = {0, 0, 0, 0};

platform::IoStatus ClearRollback(HudsonFiles& base) {
  return base.RollbackFile.WriteAt(0, kClearedMark, sizeof kClearedMark);
}

namespace {

bool RollbackCleared(const BaseState& state) {
  return state.RollbackLength < sizeof kClearedMark ||
         std::equal(std::begin(kClearedMark), std::end(kClearedMark), state.Rollback.begin());
}

}  // namespace

// Puts the files back to the sizes and counters they had before the
// message. Cutting a file never needs room, so this works on a full disk.
platform::IoStatus RestoreBase(HudsonFiles& base, const RollbackRecord& record, bool info_written) {
  for (std::size_t i = kIndexFile; i < kBaseFileCount; ++i) {
    const platform::IoStatus status = base.Files[i].Truncate(record.OldSizes[i]);
    if (!status.ok()) return status;
  }
  if (info_written) {
    platform::IoStatus status = record.OldSizes[kInfoFile] == 0
                                    ? base.Files[kInfoFile].Truncate(0)
                                    : base.Files[kInfoFile].WriteAt(0, record.OldInfo.data(), record.OldInfo.size());
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

// What a program that died while adding a message left behind, finished or
// undone: the message is either whole (its counters are in MSGINFO.BBS) or
// taken out again. Only the files' ends that the dead program was writing
// are touched; when the base has changed in any other way since, nothing is
// touched and the base counts as damaged.
BaseStatus RecoverInterruptedMessage(HudsonFiles& base, BaseState* state) {
  if (RollbackCleared(*state)) return BaseStatus::Ok();
  RollbackRecord record;
  // A record that does not decode was being written when its program died,
  // before any file of the base was touched.
  if (!DecodeRollbackRecord(state->Rollback.data(), state->RollbackLength, &record)) {
    const platform::IoStatus status = ClearRollback(base);
    return status.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(status);
  }

  switch (JudgeRollback(record, state->Sizes, state->Info)) {
    case RollbackVerdict::kWhole: {
      const platform::IoStatus status = ClearRollback(base);
      return status.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(status);
    }
    case RollbackVerdict::kChangedSince:
      return BaseStatus::Fail(BaseFailure::kChangedSinceInterrupted);
    case RollbackVerdict::kTakeOut:
      break;
  }
  platform::IoStatus status = RestoreBase(base, record, false);
  if (status.ok()) status = ClearRollback(base);
  if (!status.ok()) return BaseStatus::FromIo(status);
  state->Sizes = record.OldSizes;
  state->LastHeaderRead = false;  // it may have been the dead message's
  return BaseStatus::Ok();
}

}  // namespace korvald::msgbase
