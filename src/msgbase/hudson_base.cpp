#include "msgbase/hudson_base.h"

#include <array>
#include <string>
#include <vector>

#include "msgbase/records/msg_idx_record.h"
#include "msgbase/records/msg_to_idx_record.h"
#include "msgbase/records/msg_txt_record.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/region_lock.h"

namespace korvald::msgbase {

HudsonFiles TheMessageBase;

namespace {

// Indexes into MessageBase::Names beyond the five files.
constexpr std::size_t kUnlockRequestSlot = kBaseFileCount;
constexpr std::size_t kRollbackSlot = kBaseFileCount + 1;


std::vector<std::string> NamesToResolve() {
  std::vector<std::string> names(std::begin(kBaseFileNames), std::end(kBaseFileNames));
  names.emplace_back(kUnlockRequestName);
  names.emplace_back(kRollbackName);
  return names;
}

platform::IoStatus ResolveNames(HudsonFiles& base) {
  base.NamesKnown = false;
  const platform::IoStatus status = platform::ResolveNamesInDirectory(base.Directory.View(), NamesToResolve(), &base.Names);
  base.NamesKnown = status.ok();
  return status;
}

// Opens one kept name: an existing file as it is, a missing one created. A
// file that was there at the scan and has gone since is not made anew
// under the old name: the caller looks again.
platform::IoStatus OpenKept(HudsonFiles& base, std::size_t slot, platform::File* file) {
  const bool existed = base.Names.Exists[slot];
  bool created = false;
  const platform::IoStatus status =
      platform::OpenHostFile(base.Names.HostPaths[slot],
                             existed ? platform::OpenMode::kReadWrite : platform::OpenMode::kOpenOrCreate, file, &created);
  if (status.ok()) base.Names.Exists[slot] = true;
  return status;
}

// The rollback record is this program's own file beside the base, so it
// stays open from one message to the next; it is opened anew with the names
// when the directory has changed.
platform::IoStatus OpenAll(HudsonFiles& base) {
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    const platform::IoStatus status = OpenKept(base, i, &base.Files[i]);
    if (!status.ok()) return status;
  }
  if (base.RollbackFile.IsOpen()) return platform::IoStatus::Ok();
  return OpenKept(base, kRollbackSlot, &base.RollbackFile);
}

void CloseAllQuietly(HudsonFiles& base) {
  for (platform::File& file : base.Files) {
    if (file.IsOpen()) (void)file.Close();
  }
}

platform::IoStatus ResolveNamesAfresh(HudsonFiles& base) {
  if (base.RollbackFile.IsOpen()) (void)base.RollbackFile.Close();
  return ResolveNames(base);
}

bool VanishedSinceScan(const platform::IoStatus& status) {
  return status.NameMissing() || status.NotADirectory();
}

// Asks the holder of the lock to give it up, as the other programs of the
// base expect: an empty flag file in the base's directory.
platform::IoStatus RequestUnlock(HudsonFiles& base) {
  platform::File flag;
  platform::IoStatus status =
      platform::OpenHostFile(base.Names.HostPaths[kUnlockRequestSlot], platform::OpenMode::kCreate, &flag);
  if (!status.ok()) return status;
  base.Names.Exists[kUnlockRequestSlot] = true;
  return flag.Close();
}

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

// What the base holds under the lock, read with as few calls as will do:
// the sizes of the files, MSGINFO.BBS's bytes and the rollback record.
struct BaseState {
  BaseSizes Sizes{};
  MsgInfoBytes Info{};  // zeros when MSGINFO.BBS is shorter than its record
  // The header of the last message, when MSGHDR.BBS holds exactly as many
  // headers as MSGIDX.BBS has records.
  std::array<std::uint8_t, kMsgHdrRecordSize> LastHeader{};
  bool LastHeaderRead = false;
  std::array<std::uint8_t, kRollbackRecordSize> Rollback{};
  std::size_t RollbackLength = 0;
};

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

bool RollbackCleared(const BaseState& state) {
  return state.RollbackLength < sizeof kClearedMark ||
         std::equal(std::begin(kClearedMark), std::end(kClearedMark), state.Rollback.begin());
}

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

// What the append relies on, checked in constant time: whole records, the
// same number of them in the three per-message files, the last message's
// text inside MSGTXT.BBS and numbering that goes on above the last message.
BaseStatus CheckBeforeWriting(HudsonFiles& base, const BaseState& state, const MsgInfoRecord& info) {
  const BaseSizes& sizes = state.Sizes;
  for (std::size_t i = kIndexFile; i < kBaseFileCount; ++i) {
    if (sizes[i] % kRecordSizes[i] != 0) {
      return Damaged(std::string(kShownNames[i]) + " ends in a torn record (" + std::to_string(sizes[i]) +
                     " bytes are not whole records of " + std::to_string(kRecordSizes[i]) + ")");
    }
  }
  const std::uint64_t messages = sizes[kIndexFile] / kMsgIdxRecordSize;
  const std::uint64_t headers = sizes[kHeaderFile] / kMsgHdrRecordSize;
  const std::uint64_t to_entries = sizes[kToIndexFile] / kMsgToIdxRecordSize;
  if (messages != headers || messages != to_entries) {
    return Damaged("MSGIDX.BBS holds " + std::to_string(messages) + " records, MSGHDR.BBS " +
                   std::to_string(headers) + " and MSGTOIDX.BBS " + std::to_string(to_entries));
  }
  if (sizes[kInfoFile] == 0) {
    if (headers != 0) return Damaged("MSGINFO.BBS is empty but MSGHDR.BBS holds " + std::to_string(headers) + " messages");
    return BaseStatus::Ok();
  }
  if (sizes[kInfoFile] != kMsgInfoRecordSize) {
    return Damaged("MSGINFO.BBS holds " + std::to_string(sizes[kInfoFile]) + " bytes instead of 406");
  }
  if (headers == 0) return BaseStatus::Ok();

  std::array<std::uint8_t, kMsgHdrRecordSize> bytes = state.LastHeader;
  if (!state.LastHeaderRead) {
    const platform::IoStatus status =
        base.Files[kHeaderFile].ReadExactAt((headers - 1) * kMsgHdrRecordSize, bytes.data(), bytes.size());
    if (!status.ok()) return BaseStatus::FromIo(status);
  }
  const MsgHdrRecord last = DecodeMsgHdrRecord(bytes.data());
  const std::uint64_t blocks = sizes[kTextFile] / kMsgTxtRecordSize;
  if (static_cast<std::uint64_t>(last.StartBlock) + last.NumBlocks > blocks) {
    return Damaged("the text of message " + std::to_string(last.MsgNum) + " ends at block " +
                   std::to_string(static_cast<std::uint64_t>(last.StartBlock) + last.NumBlocks) +
                   " but MSGTXT.BBS holds " + std::to_string(blocks) + " blocks");
  }
  if (info.HighMsg < last.MsgNum) {
    return Damaged("MSGINFO.BBS gives " + std::to_string(info.HighMsg) + " as the highest number but message " +
                   std::to_string(last.MsgNum) + " is in MSGHDR.BBS");
  }
  return BaseStatus::Ok();
}

}  // namespace

std::uint64_t MaxBodyCharacters(const Str255& id_text) {
  const std::uint64_t control = 1 + 5 + id_text.Length() + 1;  // 0x01, "PID: ", the text, CR
  const std::uint64_t tear = 3 + (id_text.Empty() ? 0 : 1 + std::min<std::size_t>(id_text.Length(), 35)) + 1;
  return static_cast<std::uint64_t>(kMaxBlocksPerMessage) * kBlockCapacity - control - 2 - tear;
}

BaseStatus OpenMessageBase(const Str255& directory) {
  HudsonFiles& base = TheMessageBase;
  if (base.Open) return BaseStatus::Ok();

  Str255 dir = directory;
  if (dir.Length() > 3 && dir.At(dir.Length()) != '\\') dir.Append('\\');
  base.Directory = dir;

  // The names found by the last scan serve as long as the directory has
  // not changed; an open that finds a kept name gone looks once more.
  const bool kept = base.NamesKnown && base.Names.DosDirectory == dir.View() && platform::DirectoryUnchanged(base.Names);
  if (!kept) {
    const platform::IoStatus resolved = ResolveNamesAfresh(base);
    if (!resolved.ok()) return BaseStatus::FromIo(resolved);
  }
  if (!base.Names.Exists[kTextFile]) return BaseStatus::Fail(BaseFailure::kNoBase);
  platform::IoStatus status = OpenAll(base);
  if (!status.ok() && kept && VanishedSinceScan(status)) {
    CloseAllQuietly(base);
    status = ResolveNamesAfresh(base);
    if (status.ok()) status = OpenAll(base);
  }
  if (!status.ok()) {
    CloseAllQuietly(base);
    return BaseStatus::FromIo(status);
  }
  base.Open = true;
  return BaseStatus::Ok();
}

BaseStatus CloseMessageBase() {
  HudsonFiles& base = TheMessageBase;
  if (!base.Open) return BaseStatus::Ok();
  UnlockMessageBase();
  platform::IoStatus first = platform::IoStatus::Ok();
  for (platform::File& file : base.Files) {
    if (!file.IsOpen()) continue;
    const platform::IoStatus status = file.Close();
    if (first.ok() && !status.ok()) first = status;
  }
  base.Open = false;
  return first.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(first);
}

BaseStatus LockMessageBase() {
  HudsonFiles& base = TheMessageBase;
  if (base.Locked) return BaseStatus::Ok();

  const std::uint32_t start = platform::BiosTicks();
  bool asked_holder = false;
  platform::LockOutcome outcome;
  for (;;) {
    outcome = platform::LockRegion(base.Files[kInfoFile], kLockOffset, kLockLength);
    if (outcome != platform::LockOutcome::kRefused) break;
    if (!asked_holder) {
      const platform::IoStatus status = RequestUnlock(base);
      if (!status.ok()) return BaseStatus::FromIo(status);
      asked_holder = true;
    }
    // The counter starts again from 0 at midnight: a value below the start
    // ends the wait rather than stretching it to a whole day.
    const std::uint32_t now = platform::BiosTicks();
    if (now < start || now - start >= kLockWaitTicks) break;
    // A Ctrl-C during the wait ends the run before anything is written;
    // the short pause keeps the wait from spinning a core for 15 seconds.
    if (platform::PendingBreak() != platform::BreakKind::kNone) return BaseStatus::Fail(BaseFailure::kInterrupted);
    platform::Pause(1);
  }
  base.Locked = outcome == platform::LockOutcome::kLocked;
  return outcome == platform::LockOutcome::kRefused ? BaseStatus::Fail(BaseFailure::kLockRefused) : BaseStatus::Ok();
}

void UnlockMessageBase() {
  HudsonFiles& base = TheMessageBase;
  if (!base.Locked) return;
  platform::UnlockRegion(base.Files[kInfoFile], kLockOffset, kLockLength);
  base.Locked = false;
}

BaseStatus WriteMessage(MsgHdrRecord& header, const TextBlockList& text) {
  HudsonFiles& base = TheMessageBase;
  if (header.Board < kFirstBoard || header.Board > kLastBoard) return BaseStatus::Fail(BaseFailure::kBoardOutOfRange);

  // The files as they are under the lock; another program may have changed
  // them since the opening. An empty MSGINFO.BBS is a new base, whose
  // record comes with the first message.
  BaseState state;
  platform::IoStatus io = ReadState(base, &state);
  if (!io.ok()) return BaseStatus::FromIo(io);
  BaseStatus status = RecoverInterruptedMessage(base, &state);
  if (!status.ok()) return status;
  const BaseSizes& sizes = state.Sizes;

  RollbackRecord record;
  record.OldSizes = sizes;
  record.OldInfo = state.Info;
  MsgInfoRecord info = DecodeMsgInfoRecord(record.OldInfo.data());
  status = CheckBeforeWriting(base, state, info);
  if (!status.ok()) return status;

  const std::uint64_t index_record = sizes[kIndexFile] / kMsgIdxRecordSize;
  const std::uint64_t start_block = sizes[kTextFile] / kMsgTxtRecordSize;
  const std::uint64_t block_count = BlockCount(text);
  const std::uint32_t number = static_cast<std::uint32_t>(info.HighMsg) + 1;
  // Everything the 16-bit fields cannot hold is refused before the first
  // byte of the message is written.
  if (number > kHighestMsgNum) return BaseStatus::Fail(BaseFailure::kNumbersUsedUp);
  if (block_count > kMaxBlocksPerMessage) return BaseStatus::Fail(BaseFailure::kMessageTooLong);
  if (start_block + block_count > kTextBlockLimit) return BaseStatus::Fail(BaseFailure::kTextFull);

  header.MsgNum = static_cast<std::uint16_t>(number);
  header.StartBlock = static_cast<std::uint16_t>(start_block);
  header.NumBlocks = static_cast<std::uint16_t>(block_count);
  StampDateTime(header, platform::Now());

  std::vector<std::uint8_t> blocks(block_count * kMsgTxtRecordSize);
  for (std::size_t i = 0; i < block_count; ++i) {
    EncodeMsgTxtRecord(MsgTxtRecord{text.Blocks[i]}, blocks.data() + i * kMsgTxtRecordSize);
  }
  std::array<std::uint8_t, kMsgIdxRecordSize> index_bytes{};
  EncodeMsgIdxRecord(MsgIdxRecord{header.MsgNum, header.Board}, index_bytes.data());
  std::array<std::uint8_t, kMsgHdrRecordSize> header_bytes{};
  EncodeMsgHdrRecord(header, header_bytes.data());
  std::array<std::uint8_t, kMsgToIdxRecordSize> to_index_bytes{};
  EncodeMsgToIdxRecord(MsgToIdxRecord{header.WhoTo}, to_index_bytes.data());

  ++info.BoardCounts[header.Board - 1];
  ++info.TotalMsgs;
  info.HighMsg = header.MsgNum;
  if (info.TotalMsgs == 1 || info.LowMsg == 0) info.LowMsg = header.MsgNum;
  EncodeMsgInfoRecord(info, record.NewInfo.data());

  record.NewSizes = sizes;
  record.NewSizes[kInfoFile] = kMsgInfoRecordSize;
  record.NewSizes[kIndexFile] += kMsgIdxRecordSize;
  record.NewSizes[kHeaderFile] += kMsgHdrRecordSize;
  record.NewSizes[kToIndexFile] += kMsgToIdxRecordSize;
  record.NewSizes[kTextFile] = (start_block + block_count) * kMsgTxtRecordSize;

  // The rollback record first: from here on, whatever happens, the next
  // holder of the lock can put the base back.
  std::array<std::uint8_t, kRollbackRecordSize> rollback_bytes{};
  EncodeRollbackRecord(record, rollback_bytes.data());
  io = base.RollbackFile.WriteAt(0, rollback_bytes.data(), rollback_bytes.size());
  if (!io.ok()) {
    // Only the record itself may be half written; it does not decode then.
    (void)ClearRollback(base);
    return BaseStatus::FromIo(io);
  }

  struct Append {
    BaseFileIndex File;
    std::uint64_t Offset;
    const std::uint8_t* Bytes;
    std::size_t Length;
  };
  // The text before the records that point at it, MSGINFO.BBS last: once
  // the counters are written the message is whole.
  const Append appends[] = {
      {kTextFile, start_block * kMsgTxtRecordSize, blocks.data(), blocks.size()},
      {kIndexFile, index_record * kMsgIdxRecordSize, index_bytes.data(), index_bytes.size()},
      {kHeaderFile, index_record * kMsgHdrRecordSize, header_bytes.data(), header_bytes.size()},
      {kToIndexFile, index_record * kMsgToIdxRecordSize, to_index_bytes.data(), to_index_bytes.size()},
      {kInfoFile, 0, record.NewInfo.data(), record.NewInfo.size()},
  };
  for (const Append& append : appends) {
    io = base.Files[append.File].WriteAt(append.Offset, append.Bytes, append.Length);
    if (io.ok()) continue;
    // The message goes out again here and now; when even that fails, the
    // record stays and the next holder of the lock finishes the job.
    if (RestoreBase(base, record, append.File == kInfoFile).ok()) (void)ClearRollback(base);
    return BaseStatus::FromIo(io);
  }
  io = ClearRollback(base);
  if (!io.ok()) return BaseStatus::FromIo(io);
  return BaseStatus::Ok();
}

std::string RollbackRecordHostPath() {
  const HudsonFiles& base = TheMessageBase;
  return base.NamesKnown ? base.Names.HostPaths[kRollbackSlot] : std::string();
}

void ResetMessageBaseForTest() {
  HudsonFiles& base = TheMessageBase;
  if (base.Locked) platform::UnlockRegion(base.Files[kInfoFile], kLockOffset, kLockLength);
  CloseAllQuietly(base);
  if (base.RollbackFile.IsOpen()) (void)base.RollbackFile.Close();
  base.Open = false;
  base.Locked = false;
  base.NamesKnown = false;
  base.Names = platform::ResolvedNames{};
}

// Until the base is an object of its own, the interface speaks for the one
// base of the program.
BaseStatus HudsonBase::Open(const Str255& directory, BaseAccess) { return OpenMessageBase(directory); }
BaseStatus HudsonBase::Close() { return CloseMessageBase(); }
BaseStatus HudsonBase::Lock() { return LockMessageBase(); }
void HudsonBase::Unlock() { UnlockMessageBase(); }
bool HudsonBase::LockUnsupported() const { return TheMessageBase.Open && !TheMessageBase.Locked; }
BaseStatus HudsonBase::Check() { return BaseStatus::Ok(); }
BaseStatus HudsonBase::Append(MsgHdrRecord& header, const TextBlockList& text, AppendObserver*) {
  return WriteMessage(header, text);
}
BaseStatus HudsonBase::Delete(std::uint64_t, const MsgHdrRecord&) {
  return BaseStatus::Fail(BaseFailure::kDamaged, "deleting is not built yet");
}
BaseStatus HudsonBase::ReadHeader(std::uint64_t record, MsgHdrRecord* header) {
  std::array<std::uint8_t, kMsgHdrRecordSize> bytes{};
  const platform::IoStatus status =
      TheMessageBase.Files[kHeaderFile].ReadExactAt(record * kMsgHdrRecordSize, bytes.data(), bytes.size());
  if (!status.ok()) return BaseStatus::FromIo(status);
  *header = DecodeMsgHdrRecord(bytes.data());
  return BaseStatus::Ok();
}
std::string HudsonBase::HostDirectory() const {
  return TheMessageBase.NamesKnown ? TheMessageBase.Names.HostDirectory : std::string();
}
std::string HudsonBase::RollbackRecordHostPath() const { return msgbase::RollbackRecordHostPath(); }

std::unique_ptr<MessageBase> MakeHudsonBase() { return std::make_unique<HudsonBase>(); }

}  // namespace korvald::msgbase
