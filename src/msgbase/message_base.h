// The Hudson message base of one directory: its five files, the region lock
// that the programs sharing the base agree on, and the adding of a message.
//
// Cycle per message: OpenMessageBase, LockMessageBase, WriteMessage,
// UnlockMessageBase, CloseMessageBase. Between two messages the base is
// closed and unlocked, so a running BBS gets its turn.
//
// Every operation returns what happened; none of them writes to the screen
// or ends the program. A message is added whole or not at all: whatever
// fails while it is written, and even when the program dies in the middle,
// the base is put back as it was before it (see rollback_record.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/counted_str.h"
#include "msgbase/records/msg_hdr_record.h"
#include "msgbase/records/msg_info_record.h"
#include "msgbase/records/rollback_record.h"
#include "msgbase/text_blocks.h"
#include "platform/file.h"
#include "platform/path.h"

namespace korvald::msgbase {

// The lock: one byte beyond the end of MSGINFO.BBS's record.
inline constexpr std::uint64_t kLockOffset = 407;
inline constexpr std::uint64_t kLockLength = 1;
// How long a refused lock is retried: 273 BIOS ticks, about 15 seconds.
inline constexpr std::uint32_t kLockWaitTicks = 273;
// The 16-bit fields of the base bound numbers and text placement.
inline constexpr std::uint32_t kHighestMsgNum = 65535;
inline constexpr std::uint32_t kTextBlockLimit = 65536;  // blocks 0..65535
inline constexpr std::uint32_t kMaxBlocksPerMessage = 65535;

enum class BaseFailure {
  kNone,
  kIo,              // a file operation failed; Io tells which and why
  kNoBase,          // no MSGTXT.BBS in the directory: not a message base
  kLockRefused,     // another program held the lock for the whole wait
  kInterrupted,     // a break signal came during the lock wait
  kBoardOutOfRange, // the base counts boards 1 to 200 only
  kNumbersUsedUp,   // the next number would pass 65535
  kMessageTooLong,  // more blocks than a header can count
  kTextFull,        // the text would pass block 65535 of MSGTXT.BBS
  kDamaged,         // the files disagree; nothing was written; Detail says how
  // A run was cut off in the middle of a message and another program has
  // written to the base since: the rollback record no longer fits, and
  // nothing was touched.
  kChangedSinceInterrupted,
};

struct BaseStatus {
  BaseFailure Failure = BaseFailure::kNone;
  platform::IoStatus Io;
  std::string Detail;

  bool ok() const { return Failure == BaseFailure::kNone; }
  static BaseStatus Ok() { return {}; }
  static BaseStatus FromIo(platform::IoStatus io) { return {BaseFailure::kIo, std::move(io), {}}; }
  static BaseStatus Fail(BaseFailure failure, std::string detail = {}) { return {failure, {}, std::move(detail)}; }
};

// The names of the base's files, as the program builds them.
inline constexpr const char* kBaseFileNames[kBaseFileCount] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs",
                                                               "MsgToIdx.Bbs", "MsgTxt.Bbs"};
inline constexpr const char* kUnlockRequestName = "MbUnLock.Now";
inline constexpr const char* kRollbackName = "MsgRbk.Bbs";

struct MessageBase {
  // With its trailing backslash when longer than 3 characters. Kept whole:
  // a host path may well pass 80 characters, and a cut name would put the
  // unlock request in a directory that does not exist.
  Str255 Directory;
  // The files of the directory as found by one scan of it, kept for the
  // run: the five files, then the unlock request and the rollback record.
  platform::ResolvedNames Names;
  bool NamesKnown = false;
  platform::File Files[kBaseFileCount];
  platform::File RollbackFile;  // open from the first message to the last
  bool Open = false;
  bool Locked = false;
};

extern MessageBase TheMessageBase;

// Opens the five files of the base in the directory, creating missing ones
// empty; an open base is left as it is. A directory without MSGTXT.BBS is
// no message base: kNoBase, and nothing is created.
BaseStatus OpenMessageBase(const Str255& directory);
// Releases the lock if held and closes the files; nothing when closed.
BaseStatus CloseMessageBase();
// Ok when writing may proceed: the lock is held, or the file system has no
// locks at all. kLockRefused after 273 ticks of refusals (the holder was
// asked to give it up through MBUNLOCK.NOW), kInterrupted when a break
// signal is pending.
BaseStatus LockMessageBase();
void UnlockMessageBase();
// Adds one message at the end of the base. The caller's header carries the
// attributes, board and names; number, date, time and text placement are
// filled in here. Before anything is written it finishes or undoes what an
// interrupted program left, and checks that the files agree and can hold
// the message; a refusal leaves the base exactly as it was.
BaseStatus WriteMessage(MsgHdrRecord& header, const TextBlockList& text);

// The host path of the base's rollback record, for what a sysop is told;
// empty before the base's names are known.
std::string RollbackRecordHostPath();

// The characters a message's text stream can have besides its control and
// tear lines, so that it still fits the blocks one header can count.
std::uint64_t MaxBodyCharacters(const Str255& id_text);

// Closes the base without reporting and forgets the names found, so a test
// can start again as a new program.
void ResetMessageBaseForTest();

}  // namespace korvald::msgbase
