#include "msgbase/message_base.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/exit.h"
#include "msgbase/records/msg_idx_record.h"
#include "msgbase/records/msg_to_idx_record.h"
#include "msgbase/records/msg_txt_record.h"
#include "platform/clock.h"
#include "platform/region_lock.h"

namespace korvald::msgbase {

MessageBase TheMessageBase;

namespace {

struct BaseFile {
  const char* name;
  platform::File MessageBase::*file;
};

// The order in which the files are opened and closed.
constexpr std::array<BaseFile, 5> kBaseFiles{{
    {"MsgInfo.Bbs", &MessageBase::info_file},
    {"MsgIdx.Bbs", &MessageBase::index_file},
    {"MsgHdr.Bbs", &MessageBase::header_file},
    {"MsgToIdx.Bbs", &MessageBase::to_index_file},
    {"MsgTxt.Bbs", &MessageBase::text_file},
}};

constexpr std::string_view kUnlockRequestName = "MbUnLock.Now";

void ExitHook() { CloseMessageBase(); }

void ReadInfo(MessageBase& base) {
  std::array<std::uint8_t, kMsgInfoRecordSize> bytes{};
  console::CheckIo(base.info_file.ReadExactAt(0, bytes.data(), bytes.size()));
  base.info = DecodeMsgInfoRecord(bytes.data());
}

void WriteInfo(MessageBase& base) {
  std::array<std::uint8_t, kMsgInfoRecordSize> bytes{};
  EncodeMsgInfoRecord(base.info, bytes.data());
  console::CheckIo(base.info_file.WriteAt(0, bytes.data(), bytes.size()));
}

std::uint64_t RecordCount(const platform::File& file, std::size_t record_size) {
  std::uint64_t size = 0;
  console::CheckIo(file.Size(&size));
  return size / record_size;
}

// Asks the holder of the lock to give it up, as the other programs of the
// base expect: an empty flag file in the base's directory.
void RequestUnlock(const MessageBase& base) {
  Str255 name(base.directory);
  name.Append(kUnlockRequestName);
  platform::File flag;
  console::CheckIo(platform::CreateFile(name.View(), &flag));
  console::CheckIo(flag.Close());
}

[[noreturn]] void RefuseMessage(std::string_view line) {
  console::SetForeground(15);
  console::WriteLn(line);
  console::EndProgram(0);
}

CountedStr<2> TwoDigits(int value) {
  const int v = value % 100;
  const char digits[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  return CountedStr<2>(std::string_view(digits, 2));
}

void StampDateTime(MsgHdrRecord& header, const platform::LocalDateTime& now) {
  header.PostDate = TwoDigits(now.month);
  header.PostDate.Append('-');
  header.PostDate.Append(TwoDigits(now.day).View());
  header.PostDate.Append('-');
  header.PostDate.Append(TwoDigits(now.year).View());
  header.PostTime = TwoDigits(now.hour);
  header.PostTime.Append(':');
  header.PostTime.Append(TwoDigits(now.minute).View());
}

}  // namespace

void OpenMessageBase(const Str255& directory) {
  MessageBase& base = TheMessageBase;
  if (!base.exit_hook_installed) {
    console::RegisterExitHandler(ExitHook);
    base.exit_hook_installed = true;
  }
  if (base.open) return;

  Str255 dir = directory;
  if (dir.Length() > 3 && dir.At(dir.Length()) != '\\') dir.Append('\\');
  base.directory = dir;

  platform::SetOpenMode(platform::ShareMode::kDenyNone);
  for (const BaseFile& f : kBaseFiles) {
    Str255 name = dir;
    name.Append(f.name);
    bool created = false;
    console::CheckIo(platform::OpenOrCreateFile(name.View(), &(base.*f.file), &created));
  }
  platform::SetOpenMode(platform::ShareMode::kCompatibility);

  if (RecordCount(base.info_file, kMsgInfoRecordSize) == 0) {
    base.info = MsgInfoRecord{};
    WriteInfo(base);
  } else {
    ReadInfo(base);
  }
  base.open = true;
}

void CloseMessageBase() {
  MessageBase& base = TheMessageBase;
  if (!base.open) return;
  UnlockMessageBase();
  for (const BaseFile& f : kBaseFiles) {
    platform::File& file = base.*f.file;
    if (file.IsOpen()) console::CheckIo(file.Close());
  }
  base.open = false;
}

bool LockMessageBase() {
  MessageBase& base = TheMessageBase;
  if (base.locked) return true;

  const std::uint32_t start = platform::BiosTicks();
  bool asked_holder = false;
  platform::LockOutcome outcome;
  for (;;) {
    outcome = platform::LockRegion(base.info_file, kLockOffset, kLockLength);
    if (outcome != platform::LockOutcome::kRefused) break;
    if (!asked_holder) {
      platform::SetOpenMode(platform::ShareMode::kDenyNone);
      RequestUnlock(base);
      asked_holder = true;
    }
    // The counter starts again from 0 at midnight: a value below the start
    // ends the wait rather than stretching it to a whole day.
    const std::uint32_t now = platform::BiosTicks();
    if (now < start || now - start >= kLockWaitTicks) break;
    // A Ctrl-C during the wait ends the run before anything is written;
    // the short pause keeps the wait from spinning a core for 15 seconds.
    console::CheckBreak();
    platform::Pause(1);
  }
  base.locked = outcome == platform::LockOutcome::kLocked;
  return outcome != platform::LockOutcome::kRefused;
}

void UnlockMessageBase() {
  MessageBase& base = TheMessageBase;
  if (!base.locked) return;
  platform::UnlockRegion(base.info_file, kLockOffset, kLockLength);
  base.locked = false;
}

void WriteMessage(MsgHdrRecord& header, const TextBlockList& text) {
  MessageBase& base = TheMessageBase;
  // The counters another program may have changed since the opening.
  ReadInfo(base);
  const platform::LocalDateTime now = platform::Now();
  const std::uint64_t record = RecordCount(base.index_file, kMsgIdxRecordSize);
  const std::uint64_t start_block = RecordCount(base.text_file, kMsgTxtRecordSize);
  const std::uint64_t block_count = BlockCount(text);
  const std::uint32_t number = static_cast<std::uint32_t>(base.info.HighMsg) + 1;

  // Everything the 16-bit fields cannot hold is refused before the first
  // byte of the message is written, so the base stays as it was.
  if (header.Board < kFirstBoard || header.Board > kLastBoard) {
    RefuseMessage("Board " + std::to_string(header.Board) +
                  " is not a board of the message base (1 to 200)!");
  }
  if (number > kHighestMsgNum) {
    RefuseMessage("Message base full: message numbers end at 65535!");
  }
  if (block_count > kMaxBlocksPerMessage) {
    RefuseMessage("Message too long: a message holds at most 65535 text blocks!");
  }
  if (start_block + block_count > kTextBlockLimit) {
    RefuseMessage("Message base full: MSGTXT.BBS cannot hold more than 65536 text blocks!");
  }

  header.MsgNum = static_cast<std::uint16_t>(number);
  header.StartBlock = static_cast<std::uint16_t>(start_block);
  header.NumBlocks = static_cast<std::uint16_t>(block_count);
  StampDateTime(header, now);

  const MsgIdxRecord index{header.MsgNum, header.Board};
  const MsgToIdxRecord to_index{header.WhoTo};

  // All blocks in one write: a reader never sees half the text appended.
  std::vector<std::uint8_t> blocks(block_count * kMsgTxtRecordSize);
  for (std::size_t i = 0; i < block_count; ++i) {
    EncodeMsgTxtRecord(MsgTxtRecord{text.blocks[i]}, blocks.data() + i * kMsgTxtRecordSize);
  }
  console::CheckIo(
      base.text_file.WriteAt(start_block * kMsgTxtRecordSize, blocks.data(), blocks.size()));

  std::array<std::uint8_t, kMsgIdxRecordSize> index_bytes{};
  EncodeMsgIdxRecord(index, index_bytes.data());
  console::CheckIo(base.index_file.WriteAt(record * kMsgIdxRecordSize, index_bytes.data(),
                                           index_bytes.size()));

  std::array<std::uint8_t, kMsgHdrRecordSize> header_bytes{};
  EncodeMsgHdrRecord(header, header_bytes.data());
  console::CheckIo(base.header_file.WriteAt(record * kMsgHdrRecordSize, header_bytes.data(),
                                            header_bytes.size()));

  std::array<std::uint8_t, kMsgToIdxRecordSize> to_index_bytes{};
  EncodeMsgToIdxRecord(to_index, to_index_bytes.data());
  console::CheckIo(base.to_index_file.WriteAt(record * kMsgToIdxRecordSize,
                                              to_index_bytes.data(), to_index_bytes.size()));

  MsgInfoRecord& info = base.info;
  ++info.BoardCounts[header.Board - 1];
  ++info.TotalMsgs;
  info.HighMsg = header.MsgNum;
  if (info.TotalMsgs == 1 || info.LowMsg == 0) info.LowMsg = header.MsgNum;
  WriteInfo(base);

  platform::SetOpenMode(platform::ShareMode::kDenyNone);
}

void ResetMessageBaseForTest() {
  MessageBase& base = TheMessageBase;
  if (base.locked) platform::UnlockRegion(base.info_file, kLockOffset, kLockLength);
  for (const BaseFile& f : kBaseFiles) {
    if ((base.*f.file).IsOpen()) (void)(base.*f.file).Close();
  }
  base.open = false;
  base.locked = false;
  base.exit_hook_installed = false;
}

}  // namespace korvald::msgbase
