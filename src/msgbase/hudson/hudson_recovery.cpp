// Taking back what a run that died in the middle of a message left: the
// rollback record read with the base's state, judged, and the message either
// left whole or taken out again.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/hudson/hudson_journal.h"
#include "msgbase/hudson/hudson_state.h"
#include "msgbase/rollback_judge.h"

namespace korvald::msgbase {

namespace {

// A base opened only to be looked at leaves a missing file unmade: it reads
// as empty.
platform::IoStatus SizeOf(const platform::File& file, std::uint64_t* size) {
  *size = 0;
  return file.IsOpen() ? file.Size(size) : platform::IoStatus::Ok();
}

// The size of one of the five files: as the look at its name found it
// under the lock, where nothing was written since, else asked of it.
platform::IoStatus SizeNow(HudsonFiles& base, BaseFileIndex index, bool fresh, BaseState* state) {
  state->Sizes[index] = 0;
  const platform::File& file = base.Files[index];
  if (!file.IsOpen()) return platform::IoStatus::Ok();
  if (fresh) {
    state->Sizes[index] = base.Held[index].Size;
    return platform::IoStatus::Ok();
  }
  return file.Size(&state->Sizes[index]);
}

platform::IoStatus ReadIfOpen(platform::File& file, std::uint64_t offset, void* buffer, std::size_t length,
                              std::size_t* got) {
  *got = 0;
  return file.IsOpen() ? file.ReadAt(offset, buffer, length, got) : platform::IoStatus::Ok();
}

}  // namespace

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

// The journal is read a page at a time: a cleared one needs no more, and
// the journal of a message fits the first.
constexpr std::size_t kRollbackFirstRead = 4096;

platform::IoStatus ReadState(HudsonFiles& base, BaseState* state) {
  const bool fresh = std::exchange(base.SizesFresh, false);
  for (const BaseFileIndex i : {kIndexFile, kToIndexFile, kTextFile}) {
    const platform::IoStatus status = SizeNow(base, i, fresh, state);
    if (!status.ok()) return status;
  }
  // One read both fetches the last header and, by coming back one byte
  // short of what it asked, shows that MSGHDR.BBS ends right after it.
  const std::uint64_t messages = state->Sizes[kIndexFile] / kMsgIdxRecordSize;
  if (messages > 0) {
    std::array<std::uint8_t, kMsgHdrRecordSize + 1> last{};
    std::size_t got = 0;
    const platform::IoStatus status =
        ReadIfOpen(base.Files[kHeaderFile], (messages - 1) * kMsgHdrRecordSize, last.data(), last.size(), &got);
    if (!status.ok()) return status;
    if (got == kMsgHdrRecordSize) {
      state->Sizes[kHeaderFile] = messages * kMsgHdrRecordSize;
      std::copy_n(last.begin(), kMsgHdrRecordSize, state->LastHeader.begin());
      state->LastHeaderRead = true;
    }
  }
  if (!state->LastHeaderRead) {
    const platform::IoStatus status = SizeNow(base, kHeaderFile, fresh, state);
    if (!status.ok()) return status;
  }
  // One byte more than the record tells a longer file from a whole one.
  std::array<std::uint8_t, kMsgInfoRecordSize + 1> info{};
  std::size_t got = 0;
  platform::IoStatus status = ReadIfOpen(base.Files[kInfoFile], 0, info.data(), info.size(), &got);
  if (!status.ok()) return status;
  if (got > kMsgInfoRecordSize) {
    status = SizeNow(base, kInfoFile, fresh, state);
    if (!status.ok()) return status;
  } else {
    state->Sizes[kInfoFile] = got;
  }
  state->Info.fill(0);
  if (got >= kMsgInfoRecordSize) std::copy_n(info.begin(), kMsgInfoRecordSize, state->Info.begin());
  status = ReadIfOpen(base.RollbackFile, 0, state->Rollback.data(), kRollbackFirstRead, &state->RollbackLength);
  if (!status.ok() || state->RollbackLength < kRollbackFirstRead || RollbackCleared(*state)) return status;
  std::size_t more = 0;
  status = ReadIfOpen(base.RollbackFile, kRollbackFirstRead, state->Rollback.data() + kRollbackFirstRead,
                      state->Rollback.size() - kRollbackFirstRead, &more);
  state->RollbackLength += more;
  return status;
}

// Puts the files back to the sizes and records they had before the change.
// Cutting a file never needs room, and the before-images are as long as
// what they replace, so this works on a full disk. The last write (the
// counters) is put back only when it was begun.
platform::IoStatus RestoreBase(HudsonFiles& base, const Journal& journal, bool commit_begun) {
  const JournalWrite& commit = journal.Writes.back();
  for (std::size_t i = 0; i < journal.Files.size(); ++i) {
    const JournalFile& file = journal.Files[i];
    if (file.NewSize == file.OldSize) continue;
    // A file that only the counters' write makes (a new base's MSGINFO.BBS)
    // has nothing to cut until that write was begun.
    if (!commit_begun && i == commit.File && !commit.InPlace() && i != kTextFile &&
        file.NewSize - file.OldSize == commit.After.size()) {
      continue;
    }
    const platform::IoStatus status = base.Files[i].Truncate(file.OldSize);
    if (!status.ok()) return status;
  }
  for (std::size_t n = journal.Writes.size(); n-- > 0;) {
    const JournalWrite& write = journal.Writes[n];
    if (!write.InPlace() || (&write == &commit && !commit_begun)) continue;
    const platform::IoStatus status = base.Files[write.File].WriteAt(write.Offset, write.Before.data(), write.Before.size());
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

namespace {

// The open files as the judge sees them; the first failed call is kept, so
// that a read error is reported as one and not taken for a verdict.
class FilesView final : public BaseView {
 public:
  explicit FilesView(HudsonFiles& base) : base_(base) {}
  std::size_t FileCount() const override { return kBaseFileCount; }
  std::uint64_t Size(std::size_t file) const override {
    std::uint64_t size = 0;
    Keep(SizeOf(base_.Files[file], &size));
    return size;
  }
  bool Identity(std::size_t file, FileId* id) const override {
    *id = FileId{};  // a file that is not there is none of the record's
    if (!base_.Files[file].IsOpen()) return true;
    platform::FileIdentity identity;
    if (!Keep(base_.Files[file].Identity(&identity))) return false;
    *id = FileId{identity.Device, identity.Inode};
    return true;
  }
  bool Read(std::size_t file, std::uint64_t offset, std::size_t length, std::uint8_t* out) const override {
    std::uint64_t size = 0;
    if (!Keep(SizeOf(base_.Files[file], &size))) return false;
    if (offset > size || size - offset < length) return false;
    return Keep(base_.Files[file].ReadExactAt(offset, out, length));
  }
  const platform::IoStatus& FirstFailure() const { return failure_; }

 private:
  bool Keep(const platform::IoStatus& status) const {
    if (!status.ok() && failure_.ok()) failure_ = status;
    return status.ok();
  }
  HudsonFiles& base_;
  mutable platform::IoStatus failure_;
};

// Takes out what the journal proves its own: cuts the grown ends back and
// puts the before-image back where the after-image, or a first part of
// it, still is.
platform::IoStatus TakeOut(HudsonFiles& base, const Journal& journal) {
  for (std::size_t i = 0; i < journal.Files.size(); ++i) {
    if (!base.Files[i].IsOpen()) continue;
    std::uint64_t size = 0;
    platform::IoStatus status = base.Files[i].Size(&size);
    if (status.ok() && size > journal.Files[i].OldSize) status = base.Files[i].Truncate(journal.Files[i].OldSize);
    if (!status.ok()) return status;
  }
  for (std::size_t n = journal.Writes.size(); n-- > 0;) {
    const JournalWrite& write = journal.Writes[n];
    if (!write.InPlace()) continue;
    std::vector<std::uint8_t> found(write.After.size());
    platform::IoStatus status = base.Files[write.File].ReadExactAt(write.Offset, found.data(), found.size());
    if (status.ok() && found != write.Before && PartlyWritten(write, found.data())) {
      status = base.Files[write.File].WriteAt(write.Offset, write.Before.data(), write.Before.size());
    }
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

}  // namespace

// What a program that died while changing the base left behind, finished or
// undone: the change is either whole (its counters are in MSGINFO.BBS) or
// taken out again. Only what the record proves the dead program wrote is
// touched; when anything else does not fit, nothing is touched and the
// base counts as changed since. A run without the lock cannot tell a dead
// program from one still writing, so it leaves every record alone.
BaseStatus RecoverInterruptedMessage(HudsonFiles& base, BaseState* state, RecoveryMode mode) {
  if (RollbackCleared(*state)) return BaseStatus::Ok();
  const bool write = mode == RecoveryMode::kRecover;
  if (write && !base.Locked) return BaseStatus::Fail(BaseFailure::kInterruptedUnlocked);
  Journal journal;
  // A journal that does not decode was being written when its program
  // died, before any file of the base was touched.
  if (!DecodeHudsonJournal(state->Rollback.data(), state->RollbackLength, &journal)) {
    if (!write) return BaseStatus::Ok();
    const platform::IoStatus status = ClearRollback(base);
    if (!status.ok()) return BaseStatus::FromIo(status);
    base.RecoveryNote = std::string(kRollbackShownName) +
                        ": a journal cut short before any file of the base was changed: cleared";
    return BaseStatus::Ok();
  }

  FilesView view(base);
  const Verdict verdict = JudgeJournal(journal, view, kHudsonJournal);
  if (!view.FirstFailure().ok()) return BaseStatus::FromIo(view.FirstFailure());
  const auto note = [&] {
    return std::string(kRollbackShownName) + ": " + DescribeChange(journal, kHudsonJournal) + "; " +
           DescribeRecovery(journal, kHudsonJournal, verdict.Value, RecoveryTense::kDone);
  };
  switch (verdict.Value) {
    case RollbackVerdict::kWhole: {
      if (!write) return BaseStatus::Ok();
      const platform::IoStatus status = ClearRollback(base);
      if (!status.ok()) return BaseStatus::FromIo(status);
      base.RecoveryNote = note();
      return BaseStatus::Ok();
    }
    case RollbackVerdict::kChangedSince:
    case RollbackVerdict::kNotThisBase:
      return BaseStatus::Fail(BaseFailure::kChangedSinceInterrupted, verdict.Why);
    case RollbackVerdict::kOtherHost:
      return BaseStatus::Fail(BaseFailure::kInterruptedOnOtherHost, verdict.Why);
    case RollbackVerdict::kTakeOut:
      break;
  }
  if (write) {
    platform::IoStatus status = TakeOut(base, journal);
    if (status.ok()) status = ClearRollback(base);
    if (!status.ok()) return BaseStatus::FromIo(status);
    base.RecoveryNote = note();
  }
  // The base as it was before the dead program's change, MSGINFO.BBS too
  // (what was read of it may have been its counters cut short); the last
  // header is read again, as it may have been the dead message's.
  for (std::size_t i = kInfoFile; i < kBaseFileCount; ++i) state->Sizes[i] = journal.Files[i].OldSize;
  const JournalWrite& counters = journal.Writes.back();
  state->Info.fill(0);
  if (counters.InPlace() && counters.Before.size() == state->Info.size()) {
    std::copy(counters.Before.begin(), counters.Before.end(), state->Info.begin());
  }
  state->LastHeaderRead = false;
  return BaseStatus::Ok();
}

BaseStatus WriteJournaled(HudsonFiles& base, const RollbackRecord& record, std::span<const BaseWrite> writes) {
  // A change whose journal cannot be written is not made at all.
  FillJournal(record, &base.Journaled);
  const std::size_t length = EncodeJournal(base.Journaled, base.JournalBytes);
  if (length == 0) {
    return BaseStatus::FromIo(
        platform::IoStatus::Refused("the change is too large for its journal", base.RollbackFile.HostPath()));
  }
  // From the journal on, whatever happens, the next holder of the lock can
  // put the base back.
  platform::IoStatus io = base.RollbackFile.WriteAt(0, base.JournalBytes.data(), length);
  if (!io.ok()) {
    // Only the journal itself may be half written; it does not decode then.
    (void)ClearRollback(base);
    return BaseStatus::FromIo(io);
  }
  for (const BaseWrite& write : writes) {
    io = base.Files[write.File].WriteAt(write.Offset, write.Bytes, write.Length);
    if (io.ok()) continue;
    if (RestoreBase(base, base.Journaled, &write == &writes.back()).ok()) (void)ClearRollback(base);
    return BaseStatus::FromIo(io);
  }
  io = ClearRollback(base);
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

BaseStatus ReadSettledState(HudsonFiles& base, BaseState* state, RecoveryMode mode) {
  const BaseStatus followed = EnsureNamesFollowed(base);
  if (!followed.ok()) return followed;
  const platform::IoStatus io = ReadState(base, state);
  if (!io.ok()) return BaseStatus::FromIo(io);
  return RecoverInterruptedMessage(base, state, mode);
}

}  // namespace korvald::msgbase
