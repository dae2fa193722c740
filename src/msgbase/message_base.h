// A message base as the posting road sees it: open it, take its lock, look
// at what an append relies on, add a message, take one back, read what a
// message is, release and close. It speaks of messages (message.h), never
// of a format's records: the Hudson base (hudson_base.h) is one
// implementation, a dry run, another format or a test's fake is another.
//
// Every operation returns what happened; none of them writes to the screen
// or ends the program. A message is added whole or not at all.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/counted_str.h"
#include "msgbase/message.h"
#include "platform/dos_error.h"
#include "platform/syscalls.h"

namespace korvald::msgbase {

// The kinds of base RemoteAccess keeps message areas in.
enum class BaseKind { kHudson, kJam };
// Where a base is: its kind and its place as RA names it (a Hudson base's
// directory, a JAM base's path without extension).
struct BasePlace {
  BaseKind Kind = BaseKind::kHudson;
  Str255 Path;
};

enum class BaseFailure {
  kNone,
  kIo,              // a file operation failed; Io tells which and why
  kNoBase,          // nothing there is a base of this kind (Hudson: no MSGTXT.BBS)
  kLockRefused,     // another program held the lock for the whole wait
  kInterrupted,     // a break signal came during the lock wait
  kBoardOutOfRange, // the message's area is none the base holds (Hudson: boards 1 to 200)
  kNumbersUsedUp,   // no message number is left (Hudson: the next would pass 65534)
  kMessageTooLong,  // more text than one message holds (BaseLimits::LongestBody)
  kTextFull,        // the files have no room for the text (Hudson: past block 65535)
  kDamaged,         // the files disagree; nothing was written; Detail says how
  // A run was cut off in the middle of a message and another program has
  // written to the base since: the rollback record no longer fits, and
  // nothing was touched.
  kChangedSinceInterrupted,
  // A run was cut off in the middle of a message, and this run cannot lock
  // the base: it cannot tell that run from one still writing, and touched
  // nothing.
  kInterruptedUnlocked,
  // A run of korvald on the other host (Detail names it) was cut off in the
  // middle of a message; this host cannot tell that run's files, so it
  // touched nothing.
  kInterruptedOnOtherHost,
  // The message to be deleted is no longer the one expected at its record
  // (another program changed, moved or packed it), or is deleted already;
  // nothing was written.
  kNotAsExpected,
  kAlreadyDeleted,
  // A record beside the base (the journal or the receipt) that an account
  // which cannot write the base could have written (record_trust.h):
  // nothing was touched. Path names it, Detail says why.
  kUntrustedRecord,
};

struct [[nodiscard]] BaseStatus {
  BaseFailure Failure = BaseFailure::kNone;
  platform::IoStatus Io;
  std::string Detail;
  std::string Path;  // the host path of the file a failure is about, where it names one

  bool ok() const { return Failure == BaseFailure::kNone; }
  static BaseStatus Ok() { return {}; }
  static BaseStatus FromIo(platform::IoStatus io) { return {BaseFailure::kIo, std::move(io), {}, {}}; }
  static BaseStatus Fail(BaseFailure failure, std::string detail = {}) { return {failure, {}, std::move(detail), {}}; }
  static BaseStatus Untrusted(std::string path, std::string why) {
    return {BaseFailure::kUntrustedRecord, {}, std::move(why), std::move(path)};
  }
};

// How a base is opened: kWrite for posting (every file opened for writing,
// missing ones created); kLook for reading only, creating and changing
// nothing, with what it would act on judged as a writer judges it (a dry
// run); kRead for reading its messages and nothing beside them (a listing:
// the journal is neither read nor judged).
enum class BaseAccess { kWrite, kLook, kRead };

// What a base keeps of a message, whatever room it has: the characters of
// a name (recipient, sender) and of the subject, the rest cut off; and the
// longest body it holds, in BodyCharacters, for a message of this program
// (its control lines and tear line, the run key's among them, take room
// too).
struct BaseLimits {
  std::size_t NameLength = 0;
  std::size_t SubjectLength = 0;
  std::uint64_t LongestBody = 0;
};

// What a base can still take: message numbers, and the room its files
// have left, in the base's own measures (Hudson: text blocks of MSGTXT.BBS
// in the first; JAM: bytes of .JHR and of .JDT), each with the failure a
// message meets when it would need more than is left.
inline constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::size_t kRoomMeasures = 2;
struct BaseRoom {
  std::uint64_t Numbers = kNoEnd;
  std::uint64_t Left[kRoomMeasures] = {kNoEnd, kNoEnd};
  BaseFailure WhenFull[kRoomMeasures] = {BaseFailure::kTextFull, BaseFailure::kTextFull};
};
// What one message takes of each of the room's measures (one number besides).
struct MessageCost {
  std::uint64_t Takes[kRoomMeasures] = {0, 0};
};

// Told where a message goes, under the lock, once the base has been looked
// over and before the first byte of the message is written: the message as
// it will stand in the base (its location, number, date and time, its
// fields as stored and its prints), the facts of its text, and the
// identities of the base's files, who owns them and who may write them
// (for a record of its own beside them, record_trust.h). A failure returned
// here stops the append with nothing of the message written.
class AppendObserver {
 public:
  virtual ~AppendObserver() = default;
  virtual BaseStatus BeforeWrite(const MessageFacts& message, const TextFacts& text,
                                 std::span<const platform::FileIdentity> base_files) = 0;
  // Who is writing, as the journal names it for a later recovery ("korvald
  // run 20261224-230000-0"); asked after BeforeWrite, and valid until the
  // next BeforeWrite.
  virtual std::string_view Writer() const { return {}; }
};

class MessageBase {
 public:
  virtual ~MessageBase() = default;

  // The base at its place, a DOS or a host name: a Hudson base's directory,
  // a JAM base's path without extension. A place that holds no base of this
  // kind is kNoBase, and nothing is created there.
  virtual BaseStatus Open(const Str255& place, BaseAccess access = BaseAccess::kWrite) = 0;
  // Finds what would refuse the base's files before a run posts anything:
  // the names at the place (two that differ only in letter case), and each
  // file there opened as a look opens it, creating, waiting for and
  // changing nothing (a link, a FIFO or a directory in a file's place, a
  // rollback record with a second name); closed again. kNoBase for a place
  // that holds no base. A base with no files of its own has nothing to
  // find. identities, when given, gets the identities of the files found,
  // which the records beside the base are trusted by.
  virtual BaseStatus LookAtFiles(const Str255& place, std::vector<platform::FileIdentity>* identities = nullptr) {
    (void)place;
    if (identities != nullptr) identities->clear();
    return BaseStatus::Ok();
  }
  // Releases the lock if held and closes the files; nothing when closed.
  virtual BaseStatus Close() = 0;
  // The identities of the open base's files, which the records beside the
  // base are trusted by (record_trust.h).
  virtual BaseStatus FileIdentities(std::vector<platform::FileIdentity>* identities) {
    identities->clear();
    return BaseStatus::Ok();
  }
  // Lets the base go between two messages: the lock released, and the files
  // either closed, or kept open for the next Open where the host lets other
  // programs rename and delete files held open (platform/file.h). A base
  // that keeps them looks at every name again after the next lock, before
  // it reads anything, and follows a file another program renamed into
  // place or replaced meanwhile. Close closes them for good.
  virtual BaseStatus Release() { return Close(); }
  // Ok when writing may proceed: the lock is held, or the file system has
  // no locks at all (LockUnsupported). kLockRefused after the wait,
  // kInterrupted when a break signal is pending.
  virtual BaseStatus Lock() = 0;
  virtual void Unlock() = 0;
  // True when the last Lock let writing go ahead without a lock, because
  // the file system has none.
  virtual bool LockUnsupported() const = 0;
  // Not ok when the last Lock met a refusal and could not ask the holder to
  // give the lock up (MBUNLOCK.NOW could not be made); it waited all the
  // same.
  virtual platform::IoStatus UnlockRequestFailure() const { return platform::IoStatus::Ok(); }
  // What an append relies on, looked at in constant time: the files agree,
  // and the base has room for another message. Without the lock it tells how
  // things stand at this moment only.
  virtual BaseStatus Check() = 0;

  // What the base keeps of a message of the program with this id, open or
  // not.
  virtual BaseLimits Limits(std::string_view program_id) const = 0;
  // Whether the base holds messages of the area at all, open or not (the
  // Hudson base: boards 1 to 200; a JAM base is its one area's).
  virtual bool HoldsArea(std::uint32_t area) const {
    (void)area;
    return true;
  }
  // What the base refuses a message for whatever room it has (an area it
  // does not hold: kBoardOutOfRange; a text longer than a message holds);
  // Append refuses the same. Ok for a message it takes.
  virtual BaseStatus Fits(const Message& message) const = 0;
  // The room left, read as Check reads the base; a base with no end of its
  // own answers the default.
  virtual BaseStatus Room(BaseRoom* room) {
    *room = BaseRoom{};
    return BaseStatus::Ok();
  }
  // What the message would take of the room's measures.
  virtual MessageCost CostOf(const Message& message) const {
    (void)message;
    return {};
  }

  // Adds one message at the end of the base, under the lock, as the format
  // stores a message of this program; its number, place and (unless the
  // message has one) its date and time are the base's to give. stored,
  // when given, gets the message as it now stands.
  virtual BaseStatus Append(const Message& message, AppendObserver* observer = nullptr,
                            MessageFacts* stored = nullptr) = 0;
  // Marks the message at a place deleted, as the format's own tools do,
  // under the lock, whole or not at all; refused (kNotAsExpected) when its
  // header is no longer the one expected, by its print (another program
  // changed or replaced it), kAlreadyDeleted when it is deleted already.
  virtual BaseStatus Delete(const MessageLocation& at, const MessagePrint& expected) = 0;
  // Under the lock: finishes or takes back what an interrupted writer left
  // (a message or a deletion cut off), and writes nothing else; refused as
  // an append would be when that cannot be done safely. Every append and
  // delete does this first; a program that only wants the base to read as
  // it really is (before it shows it) calls it on its own.
  virtual BaseStatus Settle() = 0;

  // The message at a place, as it is now (location.Number is what the
  // message there carries, whatever was asked).
  virtual BaseStatus ReadMessage(const MessageLocation& at, MessageFacts* message) = 0;
  // Every message of the base, deleted ones too, in the base's own order,
  // read no further than a base can use.
  virtual BaseStatus ReadMessages(std::vector<MessageFacts>* messages) = 0;
  // What the text of a message read here says about it.
  virtual BaseStatus ReadTextFacts(const MessageFacts& message, TextFacts* text) = 0;
  // A place as the sysop is shown it ("record 11").
  virtual std::string DescribePlace(const MessageLocation& at) const { return "place " + std::to_string(at.Place); }

  // Who is changing the base, as the journal of each change names it for
  // a later recovery, where an append's observer names nobody
  // ("korvald-undo of run 20261224-230000-0").
  virtual void NameWriter(std::string writer) { (void)writer; }
  // What the last Append, Delete or Settle did about a change an
  // interrupted program had left (taken out again, or found whole), in one
  // line for the sysop; empty when there was none. Asking clears it.
  virtual std::string TakeRecoveryNote() { return {}; }

  // For what a sysop is told: the base's place and its rollback record as
  // the host names them; empty before the base was opened.
  virtual std::string HostDirectory() const = 0;
  virtual std::string RollbackRecordHostPath() const = 0;
};

// A base of the kind, closed; none for a kind this program does not write.
std::unique_ptr<MessageBase> MakeBase(BaseKind kind);

}  // namespace korvald::msgbase
