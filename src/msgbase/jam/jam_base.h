// The JAM message base of one area: its four files at the area's path, the
// lock on the first byte of .JHR, and the adding and taking back of a
// message, with the guarantees of the Hudson base (hudson_base.h).
//
// Cycle per message: Open, Lock, Append, Unlock, Release. Between two
// messages the base is unlocked, so the BBS and its tossers get their
// turn, and its files stay open where the host lets another program
// rename or delete them all the same (POSIX); elsewhere Release closes
// them. After each lock, before anything is read, each name is looked at
// again: a name that now names another file (a packer renamed its new
// files into place) has the whole base opened afresh and locked again.
//
// A change is whole or not at all: it is planned (plan.h), journalled in
// <base>.JRK (jam_journal.h) before its first byte, written, and the
// journal cleared; a failed write puts the base back at once, and a kill
// leaves the journal for the next holder of the lock, which takes out only
// what the journal proves its own. A missing base is made as a journalled
// change of its own (the fixed header of a new base) before its first
// message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/counted_str.h"
#include "msgbase/jam/jam.h"
#include "msgbase/jam/new_message.h"
#include "msgbase/jam/plan.h"
#include "msgbase/jam/reader.h"
#include "msgbase/journal.h"
#include "msgbase/message_base.h"
#include "platform/file.h"
#include "platform/path.h"

namespace korvald::msgbase {

// The most text one message of this program holds in a JAM base: as much
// as a Hudson message holds (65535 blocks of 255 characters), so that a
// run's text is held in memory within the same bound whatever the base.
inline constexpr std::uint64_t kJamLongestText = 65535ull * 255;

class JamBase final : public MessageBase {
 public:
  JamBase() = default;
  ~JamBase() override;
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  // The base at its path without extension. For writing, the files there
  // are opened read-write; where there is no base yet (.JHR, .JDT and .JDX
  // missing or empty) the missing files are made empty, and the first
  // Append makes the base. A base with some of its files missing is not
  // added to: its look refuses it, and nothing is created. The journal
  // beside it is opened or made, and judged (record_trust.h).
  BaseStatus Open(const Str255& place, BaseAccess access = BaseAccess::kWrite) override;
  // Open's checks of the files, and the damage the look before an append
  // refuses (LookBeforeAppend), where no journal is left to settle first.
  BaseStatus LookAtFiles(const Str255& place, std::vector<platform::FileIdentity>* identities = nullptr) override;
  BaseStatus Close() override;
  BaseStatus FileIdentities(std::vector<platform::FileIdentity>* identities) override;
  BaseStatus Release() override;
  // The lock of jam/lock.h: 273 ticks of retries; then the names are
  // looked at (see above).
  BaseStatus Lock() override;
  void Unlock() override;
  bool LockUnsupported() const override { return lock_unsupported_; }
  BaseStatus Check() override;
  // Names and subjects of 100 characters (what JAM's subfields hold) and
  // kJamLongestText of text with the tear line.
  BaseLimits Limits(std::string_view program_id) const override;
  BaseStatus Fits(const Message& message) const override;
  // Numbers, bytes of .JHR and bytes of .JDT.
  BaseStatus Room(BaseRoom* room) override;
  MessageCost CostOf(const Message& message) const override;
  BaseStatus Append(const Message& message, AppendObserver* observer = nullptr,
                    MessageFacts* stored = nullptr) override;
  // As JAM programs delete: the place is the header's offset in .JHR, and
  // the index entry of its number must point there.
  BaseStatus Delete(const MessageLocation& at, const MessagePrint& expected) override;
  BaseStatus Settle() override;
  BaseStatus ReadMessage(const MessageLocation& at, MessageFacts* message) override;
  BaseStatus ReadMessages(std::vector<MessageFacts>* messages) override;
  BaseStatus ReadTextFacts(const MessageFacts& message, TextFacts* text) override;
  std::string DescribePlace(const MessageLocation& at) const override;
  void NameWriter(std::string writer) override { writer_ = std::move(writer); }
  std::string TakeRecoveryNote() override { return std::exchange(recovery_note_, std::string()); }
  // The base's path as the host names it, without extension.
  std::string HostDirectory() const override;
  std::string RollbackRecordHostPath() const override;

  bool IsOpen() const { return open_; }
  bool IsLocked() const { return locked_; }
  // The area the base is RA's for: what the messages read from it are
  // said to be in (a JAM base holds one area and does not store its
  // number). Append takes it from the message.
  void SetArea(std::uint32_t area) { area_ = area; }

 private:
  class Held;
  friend class Held;
  BaseStatus OpenFiles();
  BaseStatus TrustJournal();
  BaseStatus FollowNames(bool* reopened);
  BaseStatus EnsureNamesFollowed();
  BaseStatus Recover(bool write);
  BaseStatus LookForDamage();
  BaseStatus WriteJournaled(const jam::JamPlan& plan, bool adds_message, std::string_view writer);
  BaseStatus EnsureBase();
  void CloseFiles();
  platform::IoStatus RefreshSizes();
  // The names followed and the files' sizes known: where every operation
  // on the base starts.
  BaseStatus FollowNamesAndSizes();
  // That, and a change a run left cut off settled, for a change of ours.
  BaseStatus SettleForWriting();
  BaseStatus ReadHeaderAt(std::uint64_t offset, jam::JamMessageHeader* header);
  std::string ShownName(std::size_t slot) const;

  static constexpr std::size_t kJournalSlot = jam::kJamFileCount;
  static constexpr std::size_t kSlots = jam::kJamFileCount + 1;

  Str255 place_;
  platform::ResolvedNames names_;
  bool names_known_ = false;
  platform::File files_[kSlots];
  platform::FileIdentity held_[kSlots];
  std::uint64_t sizes_[jam::kJamFileCount] = {};
  // sizes_ are the look's under the lock, and nothing was written since:
  // RefreshSizes need not ask the files again.
  bool sizes_looked_ = false;
  std::vector<platform::FileIdentity> identities_;
  bool journal_made_ = false;
  bool journal_trusted_ = false;
  bool open_ = false;
  bool kept_ = false;
  bool locked_ = false;
  bool names_checked_ = false;
  bool look_only_ = false;
  bool messages_only_ = false;
  bool lock_unsupported_ = false;
  std::string writer_;
  std::string recovery_note_;
  std::string fallback_key_;
  std::uint32_t area_ = 0;
  // A journal the look found that a recovery would take out: the files are
  // not looked at as they stand.
  bool takeout_pending_ = false;  // for a message handed over without a run key
  Journal journaled_;
  std::vector<std::uint8_t> journal_bytes_;
  // An append's working records, kept from one message to the next so that
  // their buffers are: the message, its encoding, its plan, its header as
  // it will stand and its print's bytes. The text is the body's, encoded
  // once for the body and program id it was encoded for.
  jam::JamNewMessage new_message_;
  jam::JamEncodedMessage encoded_;
  jam::JamPlan plan_;
  jam::JamMessageHeader appended_;
  std::vector<std::uint8_t> print_bytes_;
  SharedBody text_body_;
  std::string text_program_id_;
  std::string text_key_;
  TextFacts text_facts_;  // of the text and the key last encoded
};

}  // namespace korvald::msgbase
