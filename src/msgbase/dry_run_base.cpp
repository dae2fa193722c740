#include "msgbase/dry_run_base.h"

#include "msgbase/hudson.h"

namespace korvald::msgbase {

BaseStatus DryRunBase::Open(const Str255& directory, BaseAccess) {
  BaseStatus status = real_->Open(directory, BaseAccess::kLook);
  if (!status.ok()) return status;
  status = real_->Check();
  if (status.ok()) status = real_->Room(&room_);
  if (!status.ok()) (void)real_->Close();
  return status;
}

BaseStatus DryRunBase::Append(MsgHdrRecord& header, const TextBlockList& text, AppendObserver*) {
  if (header.Board < kFirstBoard || header.Board > kLastBoard) return BaseStatus::Fail(BaseFailure::kBoardOutOfRange);
  // The room is the real base's as the look found it, less what this run
  // would have put in so far: a real run runs out at the same message.
  if (appended_ >= room_.Numbers) return BaseStatus::Fail(BaseFailure::kNumbersUsedUp);
  const std::uint64_t blocks = BlockCount(text);
  if (blocks > kMaxBlocksPerMessage) return BaseStatus::Fail(BaseFailure::kMessageTooLong);
  if (blocks > room_.Blocks - blocks_) return BaseStatus::Fail(BaseFailure::kTextFull);
  blocks_ += blocks;
  header.MsgNum = static_cast<std::uint16_t>(++appended_);
  return BaseStatus::Ok();
}

BaseStatus DryRunBase::Delete(std::uint64_t, const MsgHdrRecord&) { return BaseStatus::Ok(); }
// What an interrupted writer left is the next real run's to settle.
BaseStatus DryRunBase::Settle() { return BaseStatus::Ok(); }

}  // namespace korvald::msgbase
