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
#include "msgbase/hudson.h"
#include "msgbase/message_base.h"
#include "msgbase/records/msg_hdr_record.h"
#include "msgbase/records/msg_info_record.h"
#include "msgbase/records/rollback_record.h"
#include "msgbase/text_blocks.h"
#include "platform/file.h"
#include "platform/path.h"

namespace korvald::msgbase {

struct HudsonFiles {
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

extern HudsonFiles TheMessageBase;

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

// The message base behind the interface of message_base.h.
class HudsonBase final : public MessageBase {
 public:
  BaseStatus Open(const Str255& directory, BaseAccess access) override;
  BaseStatus Close() override;
  BaseStatus Lock() override;
  void Unlock() override;
  bool LockUnsupported() const override;
  BaseStatus Check() override;
  BaseStatus Append(MsgHdrRecord& header, const TextBlockList& text, AppendObserver* observer) override;
  BaseStatus Delete(std::uint64_t record, const MsgHdrRecord& expected) override;
  BaseStatus ReadHeader(std::uint64_t record, MsgHdrRecord* header) override;
  std::string HostDirectory() const override;
  std::string RollbackRecordHostPath() const override;
};

// Closes the base without reporting and forgets the names found, so a test
// can start again as a new program.
void ResetMessageBaseForTest();

}  // namespace korvald::msgbase
