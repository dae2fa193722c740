// The Hudson message base of one directory: its five files, the region lock
// that the programs sharing the base agree on, and the adding and taking
// back of a message.
//
// Cycle per message: Open, Lock, Append, Unlock, Release. Between two
// messages the base is unlocked, so a running BBS gets its turn, and its
// files stay open where the host lets another program rename or delete them
// all the same (POSIX); elsewhere Release closes them, as Close does. The
// object keeps what it found of the directory (the names, the open files,
// the rollback record) from one message to the next, and after each lock,
// before anything is read, makes sure that each name still is the file held
// open under it: a packer that renamed new files into place between two
// messages is followed, the next message going into its files.
//
// A message is added whole or not at all: whatever fails while it is
// written, and even when the program dies in the middle, the base is put
// back as it was before it (see rollback_record.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/counted_str.h"
#include "msgbase/hudson/hudson_state.h"
#include "msgbase/message_base.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/text_blocks.h"

namespace korvald::msgbase {

// A message as this program stores it in a Hudson base: the header (the
// attributes, the board, the names and subject cut to their fields; number,
// text placement, date and time are the append's) and the text stream, in
// 255-character blocks: the control line naming the program, the run key's,
// each line ended by CR, two empty lines and the tear line.
MsgHdrRecord HudsonHeaderOf(const Message& message);
TextBlockList HudsonTextOf(const Message& message);
// The characters of that stream, counted without making it.
std::uint64_t HudsonStreamLength(const Message& message);

// A header at its record as a message of the interface (message.h), and
// its prints: CRC-32C of the 187 bytes as encoded, and of the same with the
// number and start block (what a pack rewrites) as zeros.
MessageFacts FactsOfHeader(const MsgHdrRecord& header, std::uint64_t record);
// The same into facts, whose texts keep their memory.
void FillFactsOfHeader(const MsgHdrRecord& header, std::uint64_t record, MessageFacts* facts);
MessagePrint PrintOf(const MsgHdrRecord& header);

// A text made into MSGTXT.BBS's records, with its facts; for a body, what
// it was made of.
struct EncodedText {
  SharedBody Body;
  std::string ProgramId;
  std::string RunKey;
  std::vector<std::uint8_t> Blocks;
  std::uint64_t BlockCount = 0;
  TextFacts Facts;
};
void EncodeText(const TextBlockList& text, EncodedText* encoded);

class HudsonBase final : public MessageBase {
 public:
  HudsonBase() = default;
  ~HudsonBase() override;
  HudsonBase(const HudsonBase&) = delete;
  HudsonBase& operator=(const HudsonBase&) = delete;

  // Opens the five files of the base in the directory, creating missing
  // ones empty; an open base is left as it is. A directory without
  // MSGTXT.BBS is no message base: kNoBase, and nothing is created.
  BaseStatus Open(const Str255& directory, BaseAccess access = BaseAccess::kWrite) override;
  // An open base was looked at when it was opened.
  BaseStatus LookAtFiles(const Str255& directory, std::vector<platform::FileIdentity>* identities = nullptr) override;
  BaseStatus Close() override;
  BaseStatus FileIdentities(std::vector<platform::FileIdentity>* identities) override;
  BaseStatus Release() override;
  // Ok when writing may proceed: the lock is held, or the file system has
  // no locks at all. kLockRefused after 273 ticks of refusals (the holder
  // was asked to give it up through MBUNLOCK.NOW), kInterrupted when a
  // break signal is pending. Once the lock is taken every name is looked
  // at (FollowNames), unless the host's open files keep their names and the
  // opening looked at them; a MSGINFO.BBS replaced meanwhile is opened and
  // locked afresh, and a name that is no longer the base's own file is
  // refused, the lock released again.
  BaseStatus Lock() override;
  void Unlock() override;
  bool LockUnsupported() const override { return lock_unsupported_; }
  platform::IoStatus UnlockRequestFailure() const override { return unlock_request_failure_; }
  BaseStatus Check() override;
  // Names of 35 characters, subjects of 72, and a body that fits 65535
  // blocks with the control lines and the tear line.
  BaseLimits Limits(std::string_view program_id) const override;
  // Boards 1 to 200.
  bool HoldsArea(std::uint32_t area) const override;
  // A board it holds, and text for 65535 blocks at most.
  BaseStatus Fits(const Message& message) const override;
  // Numbers, and blocks of MSGTXT.BBS.
  BaseStatus Room(BaseRoom* room) override;
  MessageCost CostOf(const Message& message) const override;
  // Before anything is written it finishes or undoes what an interrupted
  // program left, and checks that the files agree and can hold the message;
  // a refusal leaves the base exactly as it was. The message is stored as
  // HudsonHeaderOf and HudsonTextOf make it.
  BaseStatus Append(const Message& message, AppendObserver* observer = nullptr,
                    MessageFacts* stored = nullptr) override;
  // As Hudson tools delete: the place is the message's record.
  BaseStatus Delete(const MessageLocation& at, const MessagePrint& expected) override;
  BaseStatus Settle() override;
  BaseStatus ReadMessage(const MessageLocation& at, MessageFacts* message) override;
  BaseStatus ReadMessages(std::vector<MessageFacts>* messages) override;
  BaseStatus ReadTextFacts(const MessageFacts& message, TextFacts* text) override;
  std::string DescribePlace(const MessageLocation& at) const override;

  // The Hudson base's own, beyond the interface: a message appended as its
  // header and text blocks are, whatever program it is made to look like
  // (tests, the benchmark); its number, text placement, date and time are
  // given here as Append gives them.
  BaseStatus AppendRecord(MsgHdrRecord& header, const TextBlockList& text, AppendObserver* observer = nullptr);
  // The header at a record, as it is now.
  BaseStatus ReadHeader(std::uint64_t record, MsgHdrRecord* header);
  void NameWriter(std::string writer) override { files_.Writer = std::move(writer); }
  std::string TakeRecoveryNote() override { return std::exchange(files_.RecoveryNote, std::string()); }
  std::string HostDirectory() const override;
  std::string RollbackRecordHostPath() const override;

  bool IsOpen() const { return files_.Open; }
  bool IsLocked() const { return files_.Locked; }
  // The directory as kept by the last opening.
  const Str255& Directory() const { return files_.Directory; }

 private:
  // The base as the next append would find it, looked at without writing:
  // names followed, its state read, a left record judged (one it would take
  // out counting as taken out). Check and Room start here.
  BaseStatus LookAtState(BaseState* state);
  HudsonFiles files_;
  EncodedText text_;    // the last message's text, for the next of the same body
  MessageFacts facts_;  // the last message appended
  bool lock_unsupported_ = false;
  platform::IoStatus unlock_request_failure_;
};

}  // namespace korvald::msgbase
