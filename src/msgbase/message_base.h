// The Hudson message base of one directory: its five files, the region lock
// that the programs sharing the base agree on, and the adding of a message.
//
// Cycle per message: OpenMessageBase, LockMessageBase, WriteMessage,
// UnlockMessageBase, CloseMessageBase. Between two messages the base is
// closed and unlocked, so a running BBS gets its turn.
#pragma once

#include <cstdint>

#include "common/counted_str.h"
#include "msgbase/records/msg_hdr_record.h"
#include "msgbase/records/msg_info_record.h"
#include "msgbase/text_blocks.h"
#include "platform/file.h"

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

struct MessageBase {
  // With its trailing backslash; names "MbUnLock.Now". Kept whole: a host
  // path may well pass 80 characters, and a cut name would put the flag
  // file in a directory that does not exist and end the run on a refusal.
  Str255 directory;
  platform::File info_file;
  platform::File index_file;
  platform::File header_file;
  platform::File to_index_file;
  platform::File text_file;
  MsgInfoRecord info;
  bool open = false;
  bool locked = false;
  bool exit_hook_installed = false;
};

extern MessageBase TheMessageBase;

// Opens the five files of the base in the directory, creating missing ones;
// an open base is left as it is.
void OpenMessageBase(const Str255& directory);
// Releases the lock if held and closes the files; nothing when closed.
void CloseMessageBase();
// True when writing may proceed: the lock is held, or locks are not
// available at all. False after 273 ticks of refusals.
bool LockMessageBase();
void UnlockMessageBase();
// Adds one message at the end of the base. The caller's header carries the
// attributes, board and names; number, date, time and text placement are
// filled in here. A message the base cannot express (number above 65535,
// text beyond block 65535, board outside 1..200) is refused with a line on
// the console and the end of the program, before anything is written.
void WriteMessage(MsgHdrRecord& header, const TextBlockList& text);

// Closes the base without reporting and forgets the exit hook, so a test can
// start again from the program's first opening.
void ResetMessageBaseForTest();

}  // namespace korvald::msgbase
