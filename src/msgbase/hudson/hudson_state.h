// What a Hudson base object keeps between its operations, and the jobs its
// parts share: the files and the lock (hudson_files.cpp), adding a message
// (hudson_append.cpp) and taking back what an interrupted run left
// (hudson_recovery.cpp). Only the Hudson base's own sources include this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/counted_str.h"
#include "msgbase/hudson/hudson.h"
#include "msgbase/journal.h"
#include "msgbase/message_base.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/msg_info_record.h"
#include "msgbase/hudson/rollback_record.h"
#include "platform/file.h"
#include "platform/path.h"

namespace korvald::msgbase {

// Indexes into HudsonFiles::Names beyond the five files.
inline constexpr std::size_t kUnlockRequestSlot = kBaseFileCount;
inline constexpr std::size_t kRollbackSlot = kBaseFileCount + 1;

struct HudsonFiles {
  // With its trailing backslash when longer than 3 characters. Kept whole:
  // a host path may well pass 80 characters, and a cut name would put the
  // unlock request in a directory that does not exist.
  Str255 Directory;
  // The files of the directory as found by one scan of it, kept for the
  // run: the five files, then the unlock request and the rollback record.
  platform::ResolvedNames Names;
  bool NamesKnown = false;
  // The directory scanned, held open for the looks at the names while it is
  // the one the path names; tried once per scan.
  platform::HeldDirectory Dir;
  bool DirTried = false;
  platform::File Files[kBaseFileCount];
  // What each open file is: found by its opening, then by each look at its
  // name (device, inode, size, owner and permissions). A file not open
  // (one a look found missing) has none.
  platform::FileIdentity Held[kBaseFileCount];
  platform::File RollbackFile;  // open from the first message to the last
  platform::FileIdentity RollbackHeld;
  bool RollbackMade = false;     // created by this opening of it
  bool RollbackTrusted = false;  // judged by record_trust.h on the facts held now
  // Who owns the base files that are open and who may write them, as held.
  std::vector<platform::FileIdentity> Identities;
  bool Open = false;
  bool Locked = false;
  // Let go between two messages (Release) with the files still open, on a
  // host where that keeps no other program from renaming or deleting them.
  bool Kept = false;
  // Each name has been found to be the file held open under it since the
  // lock was last taken or given back; nothing is read before.
  bool NamesChecked = false;
  // The sizes held are as the last look at the names found them under the
  // lock, and nothing has been written since: the next reading of the state
  // takes them instead of asking each file again.
  bool SizesFresh = false;
  // Opened to be looked at only: every file read-only, nothing created.
  bool LookOnly = false;
  // Opened to read the messages only: the rollback record is neither
  // opened nor judged.
  bool MessagesOnly = false;
  // Who is writing, for the journal of each change (NameWriter).
  std::string Writer;
  // What the last recovery did, for the sysop (TakeRecoveryNote).
  std::string RecoveryNote;
  // The journal of the change being made, and its bytes: kept from one
  // change to the next, so that writing one takes no new memory.
  Journal Journaled;
  std::array<std::uint8_t, kJournalSize> JournalBytes;
};

// What the base holds under the lock, read with as few calls as will do:
// the sizes of the files, MSGINFO.BBS's bytes and the rollback record.
struct BaseState {
  BaseSizes Sizes{};
  MsgInfoBytes Info{};  // zeros when MSGINFO.BBS is shorter than its record
  // The header of the last message, when MSGHDR.BBS holds exactly as many
  // headers as MSGIDX.BBS has records.
  std::array<std::uint8_t, kMsgHdrRecordSize> LastHeader{};
  bool LastHeaderRead = false;
  // Only the first RollbackLength bytes count; left unset, as most of it is
  // never read.
  std::array<std::uint8_t, kRollbackRecordSize> Rollback;
  std::size_t RollbackLength = 0;
};

platform::IoStatus ReadState(HudsonFiles& base, BaseState* state);
// Zeroes the record's mark, so that it is no record any more.
platform::IoStatus ClearRollback(HudsonFiles& base);
// Puts the files back to the sizes and records they had before the
// journal's change; commit_begun says whether its last write (MSGINFO.BBS)
// was begun.
platform::IoStatus RestoreBase(HudsonFiles& base, const Journal& journal, bool commit_begun);
// One write of a change to the base.
struct BaseWrite {
  BaseFileIndex File;
  std::uint64_t Offset;
  const std::uint8_t* Bytes;
  std::size_t Length;
};
// Makes a change whole or not at all: its journal first (base.Journaled,
// made of the record), then the writes in the order given (MSGINFO.BBS
// last: once the counters are there the change is whole), then the
// journal's mark cleared. A failed write puts the base back here and now;
// when even that fails, the journal stays and the next holder of the lock
// finishes the job.
BaseStatus WriteJournaled(HudsonFiles& base, const RollbackRecord& record, std::span<const BaseWrite> writes);
// What a change of the base relies on, looked at in constant time: whole
// records, the same number of them in the three per-message files, the last
// message's text inside MSGTXT.BBS and numbering that goes on above it.
BaseStatus CheckBeforeWriting(HudsonFiles& base, const BaseState& state);
// The highest number MSGINFO.BBS counts, read from its bytes.
std::uint16_t HighestNumber(const BaseState& state);
// Before anything is read: each name of the base still is the file held
// open under it (the directory scanned again where it changed), and a name
// that now names another file, or none, is opened again as the first
// opening opened it, with every check of that opening; the journal is
// judged again where what its trust rests on changed. A refusal closes the
// base. reopened_info, when given, tells whether MSGINFO.BBS, whose byte
// the lock is on, is another file now.
BaseStatus FollowNames(HudsonFiles& base, bool* reopened_info = nullptr);
// FollowNames, unless the names were looked at since the lock was last
// taken or given back.
BaseStatus EnsureNamesFollowed(HudsonFiles& base);
// What a base opened only to be looked at answers an operation that would
// lock or write it.
BaseStatus RefusedWhileLooking(const HudsonFiles& base);
// The device and inode of the five open files, as held.
BaseFileIds HeldFileIds(const HudsonFiles& base);
// What a program that died while changing the base left behind, finished or
// undone, before anything else is written; kLook only judges it and tells
// the state the base would be in after it, writing nothing.
enum class RecoveryMode { kRecover, kLook };
BaseStatus RecoverInterruptedMessage(HudsonFiles& base, BaseState* state, RecoveryMode mode = RecoveryMode::kRecover);
// Where every change and look starts under the lock: the names followed,
// the state read, and what a dead program left recovered (or, with kLook,
// judged as if it were).
BaseStatus ReadSettledState(HudsonFiles& base, BaseState* state, RecoveryMode mode = RecoveryMode::kRecover);

}  // namespace korvald::msgbase
