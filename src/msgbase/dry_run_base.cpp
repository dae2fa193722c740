#include "msgbase/dry_run_base.h"

#include "msgbase/hudson.h"

namespace korvald::msgbase {

BaseStatus DryRunBase::Open(const Str255& directory, BaseAccess) {
  BaseStatus status = real_->Open(directory, BaseAccess::kLook);
  if (!status.ok()) return status;
  status = real_->Check();
  if (!status.ok()) (void)real_->Close();
  return status;
}

BaseStatus DryRunBase::Append(MsgHdrRecord& header, const TextBlockList& text, AppendObserver*) {
  if (header.Board < kFirstBoard || header.Board > kLastBoard) return BaseStatus::Fail(BaseFailure::kBoardOutOfRange);
  if (BlockCount(text) > kMaxBlocksPerMessage) return BaseStatus::Fail(BaseFailure::kMessageTooLong);
  header.MsgNum = static_cast<std::uint16_t>(++appended_);
  return BaseStatus::Ok();
}

BaseStatus DryRunBase::Delete(std::uint64_t, const MsgHdrRecord&) { return BaseStatus::Ok(); }
// What an interrupted writer left is the next real run's to settle.
BaseStatus DryRunBase::Settle() { return BaseStatus::Ok(); }

}  // namespace korvald::msgbase
