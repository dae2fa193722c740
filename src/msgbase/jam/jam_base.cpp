// The JAM base behind the message-base interface: its files and their
// names, the lock, the journalled changes and their recovery, and a stored
// message as the interface speaks of it.
#include "msgbase/jam/jam_base.h"

#include <algorithm>
#include <cstdio>

#include "common/crc32c.h"
#include "common/cp437.h"
#include "common/text.h"
#include "msgbase/jam/consistency.h"
#include "msgbase/jam/jam_journal.h"
#include "msgbase/jam/lock.h"
#include "msgbase/jam/look.h"
#include "msgbase/jam/new_message.h"
#include "msgbase/message_text.h"
#include "msgbase/record_trust.h"
#include "msgbase/records/codec.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace korvald::msgbase {

using namespace jam;

namespace {

// Another user of a shared directory could have put a link or a FIFO in
// the place of any file of the base.
constexpr platform::OpenChecks kBaseFileChecks{.NoFollow = true, .RegularOnly = true};
// How often the lock is taken again on a .JHR another program replaced
// between the taking and the look at the names.
constexpr int kLockPasses = 8;
// The journal's mark zeroed: no journal.
constexpr std::uint8_t kClearedMark[4] = {0, 0, 0, 0};
// How long the look before a run waits before it looks at damage again.
constexpr unsigned kSecondLookMilliseconds = 100;
constexpr std::size_t kMessageNumberOffset = 48;
constexpr std::size_t kTxtOffsetOffset = 60;
// Where in the tear line the program id is cut, as in a Hudson message.
constexpr std::size_t kTearLineId = 35;

BaseStatus NotOpen() { return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kFileNotOpen, {})); }
BaseStatus Damaged(std::string why) { return BaseStatus::Fail(BaseFailure::kDamaged, std::move(why)); }

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

bool SameTrustFacts(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return SameFile(a, b) && a.Owner == b.Owner && a.Group == b.Group && a.Permissions == b.Permissions &&
         a.LinkCount == b.LinkCount;
}

// A field as JAM keeps it: no more than its subfield holds, and no NUL,
// where every reader would take it to end.
std::string FieldOf(const std::string& text, std::size_t limit) {
  return text.substr(0, std::min(text.find('\0'), limit));
}

std::string TwoDigits(int value) {
  const int v = value % 100;
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// The message's fields as JAM keeps them, over those of the message
// before (so that their buffers are kept); the lines are encoded apart.
void FillNewMessage(const Message& message, const std::string& key, const platform::LocalDateTime& written,
                    JamNewMessage* m) {
  const auto field = [](const std::string& text, std::size_t limit, std::string* out) {
    out->assign(text, 0, std::min(text.find('\0'), limit));
  };
  field(message.Recipient, kJamNameFieldLimit, &m->Recipient);
  field(message.Sender, kJamNameFieldLimit, &m->Sender);
  field(message.Subject, kJamNameFieldLimit, &m->Subject);
  m->Written = written;
  m->Private = message.Private;
  m->Local = message.Local;
  field(message.ProgramId, kJamPidLimit, &m->ProgramId);
  m->RunKey.assign(key);
}

// The characters of the text besides the body: two empty lines and the
// tear line.
std::uint64_t TextBeyondBody(std::string_view program_id) {
  return 2 + 3 + (program_id.empty() ? 0 : 1 + std::min<std::size_t>(program_id.size(), kTearLineId)) + 1;
}

// scratch: where the header is encoded, kept by a caller that prints many.
MessagePrint PrintOfHeader(const JamMessageHeader& header, std::vector<std::uint8_t>* scratch = nullptr) {
  std::vector<std::uint8_t> own;
  std::vector<std::uint8_t>& bytes = scratch != nullptr ? *scratch : own;
  bytes.clear();
  EncodeJamMessageHeader(header.Header, header.Subfields, &bytes);
  MessagePrint print;
  print.Header = Crc32c(bytes.data(), bytes.size());
  // What a pack rewrites, as zeros: the number and where the text lies.
  codec::PutU32(bytes.data(), kMessageNumberOffset, 0);
  codec::PutU32(bytes.data(), kTxtOffsetOffset, 0);
  print.PlaceFree = Crc32c(bytes.data(), bytes.size());
  return print;
}

void FillFacts(const JamMessageHeader& header, std::uint32_t area, MessageFacts* facts,
               std::vector<std::uint8_t>* scratch = nullptr) {
  const JamMsgHeaderRecord& h = header.Header;
  const platform::LocalDateTime when = JamDateTimeOf(h.DateWritten);
  facts->Location = {h.MessageNumber, header.Offset};
  facts->Area = area;
  facts->Date = TwoDigits(when.Month) + "-" + TwoDigits(when.Day) + "-" + TwoDigits(when.Year);
  facts->Time = TwoDigits(when.Hour) + ":" + TwoDigits(when.Minute);
  facts->Recipient = std::string(header.Field(kJamReceiverName));
  facts->Subject = std::string(header.Field(kJamSubject));
  facts->Deleted = h.Deleted();
  facts->Print = PrintOfHeader(header, scratch);
  facts->TextStart = h.TxtOffset;
  facts->TextLength = h.TxtLen;
}

TextFacts TextFactsOf(const JamMessageHeader& header, std::string_view text) {
  TextFacts facts;
  for (const JamSubfieldRecord& field : header.Subfields) {
    if (field.LoId != kJamFtsKludge) continue;
    if (std::optional<std::string> key = JamRunKeyOf(field.Data)) {
      facts.Key = std::move(key);
      break;
    }
  }
  facts.Crc = TextFingerprint(text);
  return facts;
}

BaseStatus FromLook(const JamLookFinding& finding) {
  switch (finding.Kind) {
    case JamRefusal::kNoBase: return BaseStatus::Fail(BaseFailure::kNoBase, finding.Text);
    case JamRefusal::kDamaged: return Damaged(finding.Text);
    case JamRefusal::kNoNumbersLeft: return BaseStatus::Fail(BaseFailure::kNumbersUsedUp, finding.Text);
    case JamRefusal::kFileFull: return BaseStatus::Fail(BaseFailure::kTextFull, finding.Text);
  }
  return Damaged(finding.Text);
}

}  // namespace

// The files held open, as the look, the plan and the check read a base.
class JamBase::Held final : public JamBytes {
 public:
  explicit Held(const JamBase& base) : base_(base) {}
  bool Exists(JamFileIndex file) const override { return base_.files_[file].IsOpen(); }
  std::uint64_t Size(JamFileIndex file) const override { return base_.sizes_[file]; }
  platform::IoStatus Read(JamFileIndex file, std::uint64_t offset, void* out, std::size_t length) const override {
    if (!Exists(file) || offset > Size(file) || length > Size(file) - offset) {
      return platform::IoStatus::Dos(platform::dos_error::kDiskReadError, base_.names_.HostPaths[file]);
    }
    return const_cast<platform::File&>(base_.files_[file]).ReadExactAt(offset, out, length);
  }
  std::string Name(JamFileIndex file) const override { return base_.ShownName(file); }
  bool JournalExists() const override { return base_.files_[kJournalSlot].IsOpen(); }
  std::string JournalName() const override { return base_.ShownName(kJournalSlot); }

 private:
  const JamBase& base_;
};

namespace {

// The four files as the journal's judge sees them; the first failed call
// is kept, so that a read error is reported as one and not taken for a
// verdict.
class JudgedFiles final : public BaseView {
 public:
  explicit JudgedFiles(platform::File* files) : files_(files) {}
  std::size_t FileCount() const override { return kJamFileCount; }
  std::uint64_t Size(std::size_t file) const override {
    std::uint64_t size = 0;
    if (files_[file].IsOpen()) Keep(files_[file].Size(&size));
    return size;
  }
  bool Identity(std::size_t file, FileId* id) const override {
    *id = FileId{};
    if (!files_[file].IsOpen()) return true;
    platform::FileIdentity identity;
    if (!Keep(files_[file].Identity(&identity))) return false;
    *id = FileId{identity.Device, identity.Inode};
    return true;
  }
  bool Read(std::size_t file, std::uint64_t offset, std::size_t length, std::uint8_t* out) const override {
    const std::uint64_t size = Size(file);
    if (!files_[file].IsOpen() || offset > size || size - offset < length) return false;
    return Keep(files_[file].ReadExactAt(offset, out, length));
  }
  const platform::IoStatus& FirstFailure() const { return failure_; }

 private:
  bool Keep(const platform::IoStatus& status) const {
    if (!status.ok() && failure_.ok()) failure_ = status;
    return status.ok();
  }
  platform::File* files_;
  mutable platform::IoStatus failure_;
};

}  // namespace

JamBase::~JamBase() { CloseFiles(); }

std::string JamBase::ShownName(std::size_t slot) const {
  if (!names_known_ || slot >= names_.HostPaths.size()) {
    const std::string stem = LastComponent(Cp437ToHostName(place_.View()));
    return AsciiUpper(stem) + (slot < kJamFileCount ? kJamExtensions[slot] : kJamJournalExtension);
  }
  return LastComponent(names_.HostPaths[slot]);
}

void JamBase::CloseFiles() {
  if (locked_ && files_[kJamHeaderFile].IsOpen()) UnlockJamBase(files_[kJamHeaderFile]);
  locked_ = false;
  sizes_looked_ = false;
  for (platform::File& file : files_) {
    if (file.IsOpen()) (void)file.Close();
  }
  for (platform::FileIdentity& held : held_) held = platform::FileIdentity{};
  open_ = false;
  kept_ = false;
  names_checked_ = false;
  journal_trusted_ = false;
}

// The names found by one scan of the base's directory, and each file
// there opened as the access asks; see Open.
BaseStatus JamBase::OpenFiles() {
  std::vector<std::string> names(std::begin(kJamExtensions), std::end(kJamExtensions));
  names.emplace_back(kJamJournalExtension);
  names_known_ = false;
  platform::IoStatus io = platform::ResolveNamesInDirectory(place_.View(), names, &names_);
  if (!io.ok()) return BaseStatus::FromIo(io);
  names_known_ = true;

  const platform::OpenMode existing = look_only_ ? platform::OpenMode::kReadOnly : platform::OpenMode::kReadWrite;
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    if (!names_.Exists[i]) continue;
    io = platform::OpenHostFile(names_.HostPaths[i], existing, &files_[i], nullptr, kBaseFileChecks, &held_[i]);
    if (!io.ok()) break;
  }
  // No base yet: the files it needs are made empty, and the first message
  // makes the base in them. Where some of them hold bytes, a missing one
  // is the base's damage, and nothing is made.
  bool none = true;
  for (const JamFileIndex f : {kJamHeaderFile, kJamTextFile, kJamIndexFile}) {
    none = none && (!files_[f].IsOpen() || held_[f].Size == 0);
  }
  if (io.ok() && !look_only_ && none) {
    for (std::size_t i = 0; i < kJamFileCount && io.ok(); ++i) {
      if (files_[i].IsOpen()) continue;
      io = platform::OpenHostFile(names_.HostPaths[i], platform::OpenMode::kOpenOrCreate, &files_[i], nullptr,
                                  kBaseFileChecks, &held_[i]);
      if (io.ok()) names_.Exists[i] = true;
    }
  }
  if (io.ok() && !look_only_ && !files_[kJamHeaderFile].IsOpen()) {
    CloseFiles();
    Held bytes(*this);
    return Damaged(*MissingFile(bytes, kJamHeaderFile));
  }
  // The journal: this program's own file beside the base, made where it
  // is missing; looking and reading make nothing.
  if (io.ok() && !messages_only_ && (names_.Exists[kJournalSlot] || !look_only_)) {
    journal_made_ = false;
    io = platform::OpenHostFile(names_.HostPaths[kJournalSlot],
                                look_only_ ? platform::OpenMode::kReadOnly : platform::OpenMode::kOpenOrCreate,
                                &files_[kJournalSlot], &journal_made_, kBaseFileChecks, &held_[kJournalSlot]);
    if (io.ok()) names_.Exists[kJournalSlot] = true;
    // Under a second name it is another file too, whose first bytes each
    // change would overwrite.
    if (io.ok() && held_[kJournalSlot].LinkCount > 1) {
      io = platform::IoStatus::Refused("it has more than one name (hard links)", names_.HostPaths[kJournalSlot]);
    }
  }
  if (!io.ok()) {
    CloseFiles();
    return BaseStatus::FromIo(io);
  }
  const BaseStatus trusted = TrustJournal();
  if (!trusted.ok()) {
    CloseFiles();
    return trusted;
  }
  open_ = true;
  names_checked_ = true;
  return BaseStatus::Ok();
}

// The journal decides what the next holder of the lock writes into the
// base, so it is used only when nobody could have written it who could
// not write the base files anyway (record_trust.h). One just made loses
// the write rights the base files do not grant.
BaseStatus JamBase::TrustJournal() {
  identities_.clear();
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    if (files_[i].IsOpen()) identities_.push_back(held_[i]);
  }
  platform::File& journal = files_[kJournalSlot];
  if (!journal.IsOpen() || journal_trusted_) return BaseStatus::Ok();
  if (journal_made_ && !look_only_) {
    const WriteAccessToRemove wider = WriteAccessBeyondBase(held_[kJournalSlot], identities_);
    platform::IoStatus io = platform::IoStatus::Ok();
    if (wider.Any()) io = journal.RemoveWriteAccess(wider.Group, wider.Others);
    if (io.ok() && wider.Any()) io = journal.Identity(&held_[kJournalSlot]);
    if (!io.ok()) return BaseStatus::FromIo(io);
  }
  const RecordTrust trust = JudgeRecordTrust(held_[kJournalSlot], identities_, platform::EffectiveUser());
  if (!trust.Trusted) return BaseStatus::Untrusted(journal.HostPath(), trust.Why);
  journal_trusted_ = true;
  return BaseStatus::Ok();
}

BaseStatus JamBase::Open(const Str255& place, BaseAccess access) {
  if (open_) return BaseStatus::Ok();
  const bool look = access != BaseAccess::kWrite;
  const bool messages_only = access == BaseAccess::kRead;
  if (kept_) {
    if (look_only_ == look && messages_only_ == messages_only && place_ == place) {
      kept_ = false;
      open_ = true;
      names_checked_ = false;
      return BaseStatus::Ok();
    }
    CloseFiles();
  }
  CloseFiles();
  place_ = place;
  look_only_ = look;
  messages_only_ = messages_only;
  return OpenFiles();
}

BaseStatus JamBase::LookAtFiles(const Str255& place, std::vector<platform::FileIdentity>* identities) {
  if (identities != nullptr) identities->clear();
  if (open_) return BaseStatus::Ok();
  const BaseStatus looked = Open(place, BaseAccess::kLook);
  if (!looked.ok()) return looked;
  if (identities != nullptr) *identities = identities_;
  const BaseStatus damage = LookForDamage();
  const BaseStatus closed = Close();
  return damage.ok() ? closed : damage;
}

// The damage the look before each append refuses, found before a run
// posts. Without the lock another program may be halfway through a change
// of its own, which the look would take for damage: the base is judged only
// where no journal is left (a left one is settled under the lock first),
// and damage is believed only where a second look a moment later finds the
// same files, counters and finding. Under the lock every append looks
// again.
BaseStatus JamBase::LookForDamage() {
  platform::File& journal = files_[kJournalSlot];
  if (journal.IsOpen()) {
    std::uint8_t mark[sizeof kClearedMark] = {};
    std::size_t got = 0;
    const platform::IoStatus io = journal.ReadAt(0, mark, sizeof mark, &got);
    if (!io.ok()) return BaseStatus::FromIo(io);
    if (got == sizeof mark && !std::equal(std::begin(mark), std::end(mark), std::begin(kClearedMark))) {
      return BaseStatus::Ok();
    }
  }
  const auto look = [&](JamState* state, JamLook* finding) {
    const platform::IoStatus io = RefreshSizes();
    return io.ok() ? LookBeforeAppend(Held(*this), state, finding) : io;
  };
  JamState first;
  JamLook found;
  platform::IoStatus io = look(&first, &found);
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (!found || found->Kind != JamRefusal::kDamaged) return BaseStatus::Ok();
  platform::Pause(kSecondLookMilliseconds);
  JamState second;
  JamLook again;
  io = look(&second, &again);
  if (!io.ok()) return BaseStatus::FromIo(io);
  const bool same = again && again->Kind == found->Kind && again->Text == found->Text &&
                    second.Sizes == first.Sizes && second.FixedRead == first.FixedRead &&
                    second.Fixed.ModCounter == first.Fixed.ModCounter &&
                    second.Fixed.ActiveMsgs == first.Fixed.ActiveMsgs &&
                    second.Fixed.BaseMsgNum == first.Fixed.BaseMsgNum;
  return same ? FromLook(*again) : BaseStatus::Ok();
}

BaseStatus JamBase::FileIdentities(std::vector<platform::FileIdentity>* identities) {
  identities->clear();
  if (!open_) return NotOpen();
  *identities = identities_;
  return BaseStatus::Ok();
}

BaseStatus JamBase::Close() {
  if (!open_ && !kept_) return BaseStatus::Ok();
  Unlock();
  platform::IoStatus first = platform::IoStatus::Ok();
  for (platform::File& file : files_) {
    if (!file.IsOpen()) continue;
    const platform::IoStatus status = file.Close();
    if (first.ok() && !status.ok()) first = status;
  }
  CloseFiles();
  return first.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(first);
}

BaseStatus JamBase::Release() {
  if (!open_) return BaseStatus::Ok();
  // Where an open file keeps its name, holding it would keep a packer from
  // renaming its new files into place.
  if (platform::OpenFilesHoldNames()) return Close();
  Unlock();
  open_ = false;
  kept_ = true;
  names_checked_ = false;
  return BaseStatus::Ok();
}

// Each name against the file held open under it, the directory scanned
// again where it changed. Where any of them is another file now, or a file
// appeared or went, the base is opened afresh, as the first opening opened
// it with every check of it (*reopened): the lock, on the old .JHR, is
// gone with it.
BaseStatus JamBase::FollowNames(bool* reopened) {
  *reopened = false;
  bool changed = false;
  if (!platform::DirectoryUnchanged(names_)) {
    platform::ResolvedNames now;
    std::vector<std::string> names(std::begin(kJamExtensions), std::end(kJamExtensions));
    names.emplace_back(kJamJournalExtension);
    const platform::IoStatus io = platform::ResolveNamesInDirectory(place_.View(), names, &now);
    if (!io.ok()) {
      CloseFiles();
      return BaseStatus::FromIo(io);
    }
    changed = now.HostPaths != names_.HostPaths;
    names_.DirectoryIdentity = now.DirectoryIdentity;
    if (!changed) names_.Exists = now.Exists;
  }
  bool trust_changed = false;
  for (std::size_t slot = 0; slot < kSlots && !changed; ++slot) {
    if (slot == kJournalSlot && messages_only_) continue;
    platform::FileIdentity now;
    const platform::IoStatus io = platform::NameIdentity(names_.HostPaths[slot], &now);
    if (!io.ok() && !(io.NameMissing() || io.NotADirectory())) {
      CloseFiles();
      return BaseStatus::FromIo(io);
    }
    const bool there = io.ok();
    if (there != files_[slot].IsOpen() || (there && (!now.IsRegular || !SameFile(now, held_[slot])))) {
      changed = true;
      break;
    }
    if (there) {
      if (!SameTrustFacts(now, held_[slot])) trust_changed = true;
      held_[slot] = now;
    }
  }
  if (changed) {
    CloseFiles();
    *reopened = true;
    return OpenFiles();
  }
  // Each name is the file held under it, so its look told that file's
  // size; under the lock nobody else changes it until this program writes.
  for (std::size_t i = 0; i < kJamFileCount; ++i) sizes_[i] = files_[i].IsOpen() ? held_[i].Size : 0;
  sizes_looked_ = locked_;
  if (trust_changed) journal_trusted_ = false;
  if (files_[kJournalSlot].IsOpen() && held_[kJournalSlot].LinkCount > 1) {
    CloseFiles();
    return BaseStatus::FromIo(
        platform::IoStatus::Refused("it has more than one name (hard links)", names_.HostPaths[kJournalSlot]));
  }
  const BaseStatus trusted = TrustJournal();
  if (!trusted.ok()) {
    CloseFiles();
    return trusted;
  }
  names_checked_ = true;
  return BaseStatus::Ok();
}

BaseStatus JamBase::EnsureNamesFollowed() {
  if (names_checked_ || !open_) return BaseStatus::Ok();
  bool reopened = false;
  return FollowNames(&reopened);
}

BaseStatus JamBase::Lock() {
  if (locked_) return BaseStatus::Ok();
  if (!open_) return NotOpen();
  if (look_only_) {
    return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kAccessDenied, names_.HostDirectory));
  }
  for (int pass = 1; pass <= kLockPasses; ++pass) {
    switch (LockJamBase(files_[kJamHeaderFile])) {
      case JamLockOutcome::kLocked:
        locked_ = true;
        lock_unsupported_ = false;
        break;
      case JamLockOutcome::kUnsupported:
        locked_ = false;
        lock_unsupported_ = true;
        break;
      case JamLockOutcome::kRefused: {
        BaseStatus refused = BaseStatus::Fail(BaseFailure::kLockRefused);
        refused.Path = names_.HostPaths[kJamHeaderFile];
        return refused;
      }
      case JamLockOutcome::kInterrupted: return BaseStatus::Fail(BaseFailure::kInterrupted);
    }
    // Under the lock, before anything is read: the names, which another
    // program may have given new files while the base was let go.
    if (names_checked_ && platform::OpenFilesHoldNames()) return BaseStatus::Ok();
    bool reopened = false;
    const BaseStatus followed = FollowNames(&reopened);
    if (!followed.ok()) return followed;
    if (!reopened) return BaseStatus::Ok();
    locked_ = false;
  }
  CloseFiles();
  BaseStatus refused = BaseStatus::Fail(BaseFailure::kLockRefused);
  refused.Path = names_.HostPaths[kJamHeaderFile];
  return refused;
}

void JamBase::Unlock() {
  sizes_looked_ = false;
  if (!platform::OpenFilesHoldNames()) names_checked_ = false;
  if (!locked_) return;
  UnlockJamBase(files_[kJamHeaderFile]);
  locked_ = false;
}

platform::IoStatus JamBase::RefreshSizes() {
  if (sizes_looked_) return platform::IoStatus::Ok();
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    sizes_[i] = 0;
    if (!files_[i].IsOpen()) continue;
    const platform::IoStatus status = files_[i].Size(&sizes_[i]);
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

BaseStatus JamBase::FollowNamesAndSizes() {
  BaseStatus status = EnsureNamesFollowed();
  if (!status.ok()) return status;
  const platform::IoStatus io = RefreshSizes();
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

BaseStatus JamBase::SettleForWriting() {
  if (look_only_) {
    return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kAccessDenied, names_.HostDirectory));
  }
  BaseStatus status = FollowNamesAndSizes();
  if (status.ok()) status = Recover(true);
  if (!status.ok()) return status;
  // A recovery that wrote leaves the sizes to be asked again.
  const platform::IoStatus io = RefreshSizes();
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

// What a program that died while changing the base left in the journal,
// finished or taken out under the lock; see HudsonBase for the rules,
// which are the same. Without write, only judged: a journal that would be
// taken out sets takeout_pending_.
BaseStatus JamBase::Recover(bool write) {
  takeout_pending_ = false;
  platform::File& file = files_[kJournalSlot];
  if (!file.IsOpen()) return BaseStatus::Ok();
  journal_bytes_.resize(kJournalSize);
  // The mark first: a cleared journal, the common case, is one short read.
  std::size_t length = 0;
  const auto read_to = [&](std::size_t end) {
    while (length < end) {
      std::size_t got = 0;
      const platform::IoStatus io = file.ReadAt(length, journal_bytes_.data() + length, end - length, &got);
      if (!io.ok() || got == 0) return io;
      length += got;
    }
    return platform::IoStatus::Ok();
  };
  platform::IoStatus read = read_to(sizeof kClearedMark);
  if (!read.ok()) return BaseStatus::FromIo(read);
  if (length < sizeof kClearedMark ||
      std::equal(std::begin(kClearedMark), std::end(kClearedMark), journal_bytes_.begin())) {
    return BaseStatus::Ok();
  }
  read = read_to(journal_bytes_.size());
  if (!read.ok()) return BaseStatus::FromIo(read);
  if (write && !locked_) return BaseStatus::Fail(BaseFailure::kInterruptedUnlocked);
  const auto clear = [&] { return file.WriteAt(0, kClearedMark, sizeof kClearedMark); };
  Journal journal;
  if (!DecodeJamJournal(journal_bytes_.data(), length, &journal)) {
    // Written when its program died, before any file of the base was
    // touched; or another kind of base's, which this base is not.
    if (!write) return BaseStatus::Ok();
    const platform::IoStatus io = clear();
    if (!io.ok()) return BaseStatus::FromIo(io);
    recovery_note_ = ShownName(kJournalSlot) + ": a journal cut short before any file of the base was changed: cleared";
    return BaseStatus::Ok();
  }
  JudgedFiles view(files_);
  const Verdict verdict = JudgeJournal(journal, view, kJamJournal);
  if (!view.FirstFailure().ok()) return BaseStatus::FromIo(view.FirstFailure());
  const auto note = [&] {
    return ShownName(kJournalSlot) + ": " + DescribeChange(journal, kJamJournal) + "; " +
           DescribeRecovery(journal, kJamJournal, verdict.Value, RecoveryTense::kDone);
  };
  switch (verdict.Value) {
    case RollbackVerdict::kWhole: {
      if (!write) return BaseStatus::Ok();
      const platform::IoStatus io = clear();
      if (!io.ok()) return BaseStatus::FromIo(io);
      recovery_note_ = note();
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
  if (!write) {
    takeout_pending_ = true;
    return BaseStatus::Ok();
  }
  // Only what the journal proves its own: the grown ends cut back, and
  // the before-image put back where the after-image, or a first part of
  // it, still is.
  sizes_looked_ = false;
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    if (!files_[i].IsOpen()) continue;
    std::uint64_t size = 0;
    platform::IoStatus io = files_[i].Size(&size);
    if (io.ok() && size > journal.Files[i].OldSize) io = files_[i].Truncate(journal.Files[i].OldSize);
    if (!io.ok()) return BaseStatus::FromIo(io);
  }
  for (std::size_t n = journal.Writes.size(); n-- > 0;) {
    const JournalWrite& w = journal.Writes[n];
    if (!w.InPlace()) continue;
    std::vector<std::uint8_t> found(w.After.size());
    platform::IoStatus io = files_[w.File].ReadExactAt(w.Offset, found.data(), found.size());
    if (io.ok() && found != w.Before && PartlyWritten(w, found.data())) {
      io = files_[w.File].WriteAt(w.Offset, w.Before.data(), w.Before.size());
    }
    if (!io.ok()) return BaseStatus::FromIo(io);
  }
  const platform::IoStatus io = clear();
  if (!io.ok()) return BaseStatus::FromIo(io);
  recovery_note_ = note();
  return BaseStatus::Ok();
}

// The journal first, then the plan's writes in order (the fixed header
// last), then the journal's mark cleared. A failed write puts the base
// back here and now; when even that fails, the journal stays and the next
// holder of the lock finishes the job.
BaseStatus JamBase::WriteJournaled(const JamPlan& plan, bool adds_message, std::string_view writer) {
  sizes_looked_ = false;
  JamFileIds ids{};
  for (std::size_t i = 0; i < kJamFileCount; ++i) ids[i] = FileId{held_[i].Device, held_[i].Inode};
  FillJamJournal(plan, ids, adds_message, writer, &journaled_);
  journal_bytes_.resize(kJournalSize);
  const std::size_t length = EncodeJournal(journaled_, journal_bytes_);
  platform::File& journal = files_[kJournalSlot];
  if (length == 0) {
    return BaseStatus::FromIo(platform::IoStatus::Refused("the change is too large for its journal", journal.HostPath()));
  }
  platform::IoStatus io = journal.WriteAt(0, journal_bytes_.data(), length);
  if (!io.ok()) {
    (void)journal.WriteAt(0, kClearedMark, sizeof kClearedMark);
    return BaseStatus::FromIo(io);
  }
  for (const JamWrite& w : plan.Writes) {
    io = files_[w.File].WriteAt(w.Offset, w.Bytes.data(), w.Bytes.size());
    if (io.ok()) continue;
    const JamPutBack back = PutBackOf(plan);
    platform::IoStatus put = platform::IoStatus::Ok();
    for (const JamWrite& restore : back.Restores) {
      if (put.ok()) put = files_[restore.File].WriteAt(restore.Offset, restore.Bytes.data(), restore.Bytes.size());
    }
    for (std::size_t i = 0; i < kJamFileCount && put.ok(); ++i) {
      std::uint64_t size = 0;
      put = files_[i].Size(&size);
      if (put.ok() && size > back.CutTo[i]) put = files_[i].Truncate(back.CutTo[i]);
    }
    // The files a new base was to be made in stay, empty: where there is
    // no base yet, they are what the next run makes it in.
    if (put.ok()) (void)journal.WriteAt(0, kClearedMark, sizeof kClearedMark);
    return BaseStatus::FromIo(io);
  }
  io = journal.WriteAt(0, kClearedMark, sizeof kClearedMark);
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

// Where there is no base yet, the base made under the lock, as a change
// of its own: the fixed header of a new base.
BaseStatus JamBase::EnsureBase() {
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    if (!files_[i].IsOpen()) return Damaged(*MissingFile(Held(*this), static_cast<JamFileIndex>(i)));
  }
  Held bytes(*this);
  JamState state;
  platform::IoStatus io = ReadJamState(bytes, &state);
  if (!io.ok()) return BaseStatus::FromIo(io);
  std::uint32_t created = 0;
  if (!JamLocalSeconds(platform::Now(), &created)) created = 0;
  JamPlan plan;
  if (Rule refused = PlanJamCreate(bytes, state, created, &plan)) return Damaged(*refused);
  const BaseStatus status = WriteJournaled(plan, false, writer_);
  if (!status.ok()) return status;
  io = RefreshSizes();
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

BaseLimits JamBase::Limits(std::string_view program_id) const {
  BaseLimits limits;
  limits.NameLength = kJamNameFieldLimit;
  limits.SubjectLength = kJamNameFieldLimit;
  limits.LongestBody = kJamLongestText - TextBeyondBody(program_id.substr(0, kJamPidLimit));
  return limits;
}

BaseStatus JamBase::Fits(const Message& message) const {
  if (BodyCharacters(message.Body->Lines) > Limits(message.ProgramId).LongestBody) {
    return BaseStatus::Fail(BaseFailure::kMessageTooLong);
  }
  return BaseStatus::Ok();
}

MessageCost JamBase::CostOf(const Message& message) const {
  MessageCost cost;
  const std::string key = message.RunKey.empty() ? std::string(kRunKeyLength, '0') : message.RunKey;
  std::vector<JamSubfieldRecord> fields = {
      {kJamSenderName, 0, FieldOf(message.Sender, kJamNameFieldLimit)},
      {kJamReceiverName, 0, FieldOf(message.Recipient, kJamNameFieldLimit)},
      {kJamSubject, 0, FieldOf(message.Subject, kJamNameFieldLimit)},
      {kJamFtsKludge, 0, JamRunKeyKludge(key)},
  };
  const std::string pid = FieldOf(message.ProgramId, kJamPidLimit);
  if (!pid.empty()) fields.push_back({kJamPid, 0, pid});
  cost.Takes[0] = kJamMsgHeaderRecordSize + JamSubfieldsSize(fields);
  cost.Takes[1] = BodyCharacters(message.Body->Lines) + TextBeyondBody(pid);
  return cost;
}

BaseStatus JamBase::Room(BaseRoom* room) {
  *room = BaseRoom{};
  if (!open_) return NotOpen();
  BaseStatus status = FollowNamesAndSizes();
  if (!status.ok()) return status;
  JamState state;
  const platform::IoStatus io = ReadJamState(Held(*this), &state);
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (state.Missing()) state.Sizes[kJamHeaderFile] = kJamFixedHeaderRecordSize;  // the fixed header to come
  const JamRoom left = RoomLeft(state);
  room->Numbers = left.Numbers;
  room->Left[0] = left.HeaderBytes;
  room->Left[1] = left.TextBytes;
  room->WhenFull[0] = BaseFailure::kTextFull;
  room->WhenFull[1] = BaseFailure::kTextFull;
  return BaseStatus::Ok();
}

// The look the append takes, without writing anything: with the lock it
// tells what the next append will find, without it how things stand now.
// A base not made yet is one the append makes.
BaseStatus JamBase::Check() {
  if (!open_) return NotOpen();
  BaseStatus status = FollowNamesAndSizes();
  if (!status.ok()) return status;
  platform::IoStatus io;
  status = Recover(false);
  if (!status.ok() || takeout_pending_) return status;
  JamState state;
  JamLook finding;
  io = LookBeforeAppend(Held(*this), &state, &finding);
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (finding && finding->Kind != JamRefusal::kNoBase) return FromLook(*finding);
  return BaseStatus::Ok();
}

BaseStatus JamBase::Settle() {
  if (!open_) return NotOpen();
  if (look_only_) return BaseStatus::Ok();
  BaseStatus status = EnsureNamesFollowed();
  if (status.ok()) status = Recover(true);
  return status;
}

BaseStatus JamBase::Append(const Message& message, AppendObserver* observer, MessageFacts* stored) {
  if (!open_) return NotOpen();
  BaseStatus status = Fits(message);
  if (!status.ok()) return status;
  status = SettleForWriting();
  if (!status.ok()) return status;
  platform::IoStatus io;
  JamState state;
  JamLook finding;
  io = LookBeforeAppend(Held(*this), &state, &finding);
  if (io.ok() && finding && finding->Kind == JamRefusal::kNoBase) {
    status = EnsureBase();
    if (!status.ok()) return status;
    io = LookBeforeAppend(Held(*this), &state, &finding);
  }
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (finding) return FromLook(*finding);

  // Every message of a run carries a key; one handed over without gets one
  // of this base's, so that its journal is still this program's.
  if (message.RunKey.empty() && fallback_key_.empty()) fallback_key_ = MakeRunKey();
  const std::string& key = message.RunKey.empty() ? fallback_key_ : message.RunKey;
  FillNewMessage(message, key, message.Written.value_or(platform::Now()), &new_message_);
  if (EncodeJamHeader(new_message_, &encoded_)) {
    return BaseStatus::FromIo(platform::IoStatus::Refused("the message cannot be stored as JAM stores one",
                                                          names_.HostPaths[kJamHeaderFile]));
  }
  // A run's messages share one body: its text is encoded once.
  if (text_body_ != message.Body || text_program_id_ != new_message_.ProgramId) {
    text_body_ = nullptr;
    EncodeJamText(message.Body->Lines, new_message_.ProgramId, &encoded_.Text);
    text_facts_.Crc = TextFingerprint(encoded_.Text);
    text_program_id_ = new_message_.ProgramId;
    text_body_ = message.Body;
  }
  if (JamLook refused = PlanJamAppend(Held(*this), state, encoded_, &plan_)) return FromLook(*refused);

  // The message as it will stand: its header at the old end of .JHR.
  JamMessageHeader& header = appended_;
  header.Offset = state.Sizes[kJamHeaderFile];
  header.State = JamHeaderState::kWhole;
  header.Header = encoded_.Header;
  header.Header.MessageNumber = plan_.MessageNumber;
  header.Header.TxtOffset = static_cast<std::uint32_t>(state.Sizes[kJamTextFile]);
  header.Header.TxtLen = static_cast<std::uint32_t>(encoded_.Text.size());
  header.Subfields = encoded_.Subfields;
  area_ = message.Area;
  MessageFacts facts;
  FillFacts(header, area_, &facts, &print_bytes_);
  // The key as a reader finds it in the kludge, as for any stored message.
  if (key != text_key_) {
    text_key_ = key;
    text_facts_.Key = JamRunKeyOf(JamRunKeyKludge(key));
  }
  const TextFacts& text = text_facts_;
  std::string_view writer = writer_;
  if (observer != nullptr) {
    status = observer->BeforeWrite(facts, text, identities_);
    if (!status.ok()) return status;
    if (!observer->Writer().empty()) writer = observer->Writer();
  }
  status = WriteJournaled(plan_, true, writer);
  if (status.ok() && stored != nullptr) *stored = std::move(facts);
  return status;
}

BaseStatus JamBase::ReadHeaderAt(std::uint64_t offset, JamMessageHeader* header) {
  const platform::IoStatus io = ReadJamMessageHeader(Held(*this), offset, header);
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

BaseStatus JamBase::Delete(const MessageLocation& at, const MessagePrint& expected) {
  if (!open_) return NotOpen();
  BaseStatus status = SettleForWriting();
  if (!status.ok()) return status;
  platform::IoStatus io;
  const Held bytes(*this);
  JamState state;
  JamLook finding;
  io = LookBeforeAppend(bytes, &state, &finding);
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (finding && finding->Kind == JamRefusal::kNoBase) return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  if (finding && finding->Kind == JamRefusal::kDamaged) return Damaged(finding->Text);

  // The message must still be the one the caller knows: its number's index
  // entry pointing at its header, and the header's print the same.
  const std::uint64_t number = at.Number;
  if (number < state.Fixed.BaseMsgNum || number - state.Fixed.BaseMsgNum >= state.Entries()) {
    return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  }
  std::vector<JamIndexRecord> entry;
  io = ReadJamIndex(bytes, state.Fixed, number - state.Fixed.BaseMsgNum, 1, &entry);
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (entry.empty() || entry.front().NoHeader() || entry.front().HdrOffset != at.Place) {
    return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  }
  JamMessageHeader header;
  status = ReadHeaderAt(at.Place, &header);
  if (!status.ok()) return status;
  if (!header.Whole() || header.SubfieldsCut || PrintOfHeader(header) != expected) {
    return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  }
  if (header.Header.Deleted()) return BaseStatus::Fail(BaseFailure::kAlreadyDeleted);
  JamPlan plan;
  if (Rule refused = PlanJamDelete(bytes, state, number, header, &plan)) return Damaged(*refused);
  return WriteJournaled(plan, false, writer_);
}

BaseStatus JamBase::ReadMessage(const MessageLocation& at, MessageFacts* message) {
  if (!open_) return NotOpen();
  BaseStatus status = FollowNamesAndSizes();
  if (!status.ok()) return status;
  JamMessageHeader header;
  status = ReadHeaderAt(at.Place, &header);
  if (!status.ok()) return status;
  if (header.State == JamHeaderState::kBeyondFile || header.State == JamHeaderState::kInFixedHeader) {
    return BaseStatus::FromIo(platform::IoStatus::Dos(platform::dos_error::kDiskReadError, names_.HostPaths[kJamHeaderFile]));
  }
  *message = MessageFacts{};
  FillFacts(header, area_, message);
  return BaseStatus::Ok();
}

BaseStatus JamBase::ReadMessages(std::vector<MessageFacts>* messages) {
  messages->clear();
  if (!open_) return NotOpen();
  BaseStatus status = FollowNamesAndSizes();
  if (!status.ok()) return status;
  platform::IoStatus io;
  const Held bytes(*this);
  if (sizes_[kJamHeaderFile] < kJamFixedHeaderRecordSize) return BaseStatus::Ok();
  JamFixedHeaderRecord fixed;
  io = ReadJamFixedHeader(bytes, &fixed);
  if (!io.ok()) return BaseStatus::FromIo(io);
  io = ForEachJamMessage(bytes, fixed, [&](const JamMessage& m) {
    if (m.Header.State == JamHeaderState::kWhole || m.Header.State == JamHeaderState::kBadSubfields) {
      MessageFacts facts;
      FillFacts(m.Header, area_, &facts);
      messages->push_back(std::move(facts));
    }
    return true;
  });
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

BaseStatus JamBase::ReadTextFacts(const MessageFacts& message, TextFacts* text) {
  *text = TextFacts{};
  if (!open_) return NotOpen();
  BaseStatus status = EnsureNamesFollowed();
  if (!status.ok()) return status;
  const platform::IoStatus refreshed = RefreshSizes();
  if (!refreshed.ok()) return BaseStatus::FromIo(refreshed);
  JamMessageHeader header;
  status = ReadHeaderAt(message.Location.Place, &header);
  if (!status.ok()) return status;
  std::string stream;
  const platform::IoStatus io =
      StreamJamText(Held(*this), header.Header, [&](std::string_view piece) { stream.append(piece); });
  if (!io.ok()) return BaseStatus::FromIo(io);
  *text = TextFactsOf(header, stream);
  return BaseStatus::Ok();
}

std::string JamBase::DescribePlace(const MessageLocation& at) const {
  return "header at " + std::to_string(at.Place) + " of " + ShownName(kJamHeaderFile);
}

std::string JamBase::HostDirectory() const {
  if (!names_known_) return {};
  const std::string& jhr = names_.HostPaths[kJamHeaderFile];
  return jhr.substr(0, jhr.size() - std::string_view(kJamExtensions[kJamHeaderFile]).size());
}

std::string JamBase::RollbackRecordHostPath() const {
  return names_known_ ? names_.HostPaths[kJournalSlot] : std::string();
}

}  // namespace korvald::msgbase
