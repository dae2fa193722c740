// Reading a JAM base back, for listing and checking it. It is not on the
// posting path and never takes the lock.
//
// A base beside a live BBS may hold anything another user put there, so
// every file is opened without waiting and only as a regular file (a FIFO
// or a directory in a file's place is refused by name), and nothing is read
// further than the format lets a reader get: index entries only as far as
// message numbers go, headers only where a 32-bit offset reaches, at most
// kJamSubfieldsRead bytes of one header's subfields, a message's text only
// inside .JDT and piece by piece. A hostile or broken base costs a bounded
// amount of memory; the time grows with the files, never with what a field
// claims.
//
// A base is named by its path without extension, a host or DOS name
// ("C:\RA\JAM\GENERAL"); its files are found whatever their letter case.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/index_record.h"
#include "msgbase/jam/jam.h"
#include "msgbase/jam/msg_header_record.h"
#include "msgbase/journal.h"
#include "platform/dos_error.h"
#include "platform/file.h"

namespace korvald::msgbase::jam {

// Headers begin below 4 GiB: .JDX holds 32-bit offsets.
inline constexpr std::uint64_t kJamHeaderOffsetLimit = std::uint64_t{1} << 32;
// No subfield the format defines comes near this; a header that claims
// more has only this much of its subfields read.
inline constexpr std::uint64_t kJamSubfieldsRead = std::uint64_t{1} << 20;
// Text is handed out in pieces of at most this many bytes.
inline constexpr std::size_t kJamTextPiece = 64 * 1024;

// The path of a base from the path of one of its files ("GENERAL.JHR",
// any case, any of the four); any other path is taken as the base's own.
std::string JamBasePathOf(std::string_view path);

// Where a base's bytes come from: its files on disk, or bytes in memory.
class JamBytes {
 public:
  virtual ~JamBytes() = default;
  virtual bool Exists(JamFileIndex file) const = 0;
  // When the base was opened; a missing file has size 0.
  virtual std::uint64_t Size(JamFileIndex file) const = 0;
  // Exactly length bytes at offset; past the end is error 100.
  virtual platform::IoStatus Read(JamFileIndex file, std::uint64_t offset, void* out, std::size_t length) const = 0;
  // The file's name as a sysop reads it in findings.
  virtual std::string Name(JamFileIndex file) const = 0;
  // Whether the journal (kJamJournalExtension) lies beside the base, and
  // its name as findings give it.
  virtual bool JournalExists() const = 0;
  virtual std::string JournalName() const = 0;
  // The journal's front, as far as a journal may take (kJournalSize);
  // empty when it is not there.
  virtual std::span<const std::uint8_t> JournalBytes() const { return {}; }
  // Why korvald would not act on the journal (record_trust.h: who could
  // have written it); empty when it would, or there is none.
  virtual std::string JournalRefused() const { return {}; }
  // A file's identity, by which a journal names it; false when the bytes
  // do not say which files they are (an image made without them). A
  // missing file has the identity of none.
  virtual bool Identity(JamFileIndex file, FileId* id) const {
    (void)file;
    (void)id;
    return false;
  }
};

// A base's four files, open for reading.
class JamFiles final : public JamBytes {
 public:
  // A base without its .JHR is none: error 2 naming that file. A file that
  // is not a regular one is refused (IoStatus::Refusal), the journal's
  // too. The other three may be missing and read as empty.
  platform::IoStatus Open(std::string_view base_path);

  bool Exists(JamFileIndex file) const override { return exists_[file]; }
  std::uint64_t Size(JamFileIndex file) const override { return sizes_[file]; }
  platform::IoStatus Read(JamFileIndex file, std::uint64_t offset, void* out, std::size_t length) const override;
  std::string Name(JamFileIndex file) const override { return names_[file]; }
  bool JournalExists() const override { return journal_exists_; }
  std::string JournalName() const override { return journal_name_; }
  std::span<const std::uint8_t> JournalBytes() const override { return journal_bytes_; }
  std::string JournalRefused() const override { return journal_refused_; }
  bool Identity(JamFileIndex file, FileId* id) const override {
    *id = ids_[file];
    return true;
  }
  const std::string& HostPath(JamFileIndex file) const { return host_paths_[file]; }

 private:
  mutable platform::File files_[kJamFileCount];
  bool exists_[kJamFileCount] = {};
  std::uint64_t sizes_[kJamFileCount] = {};
  std::string names_[kJamFileCount];
  std::string host_paths_[kJamFileCount];
  FileId ids_[kJamFileCount] = {};
  bool journal_exists_ = false;
  std::string journal_name_;
  std::vector<std::uint8_t> journal_bytes_;
  std::string journal_refused_;
};

// A base in memory, for tests and the fuzz target.
struct JamImage final : public JamBytes {
  std::vector<std::uint8_t> Files[kJamFileCount];
  bool Present[kJamFileCount] = {true, true, true, true};
  bool Journal = false;
  std::vector<std::uint8_t> JournalData;  // what the journal holds, when there is one
  std::string JournalRefusedWhy;
  // The files' identities; none when empty.
  std::vector<FileId> Ids;
  std::string Stem = "BASE";

  bool Exists(JamFileIndex file) const override { return Present[file]; }
  std::uint64_t Size(JamFileIndex file) const override { return Present[file] ? Files[file].size() : 0; }
  platform::IoStatus Read(JamFileIndex file, std::uint64_t offset, void* out, std::size_t length) const override;
  std::string Name(JamFileIndex file) const override { return Stem + kJamExtensions[file]; }
  bool JournalExists() const override { return Journal; }
  std::string JournalName() const override { return Stem + kJamJournalExtension; }
  std::span<const std::uint8_t> JournalBytes() const override { return JournalData; }
  std::string JournalRefused() const override { return JournalRefusedWhy; }
  bool Identity(JamFileIndex file, FileId* id) const override {
    if (Ids.size() != kJamFileCount) return false;
    *id = Ids[file];
    return true;
  }
};

// The fixed header; a .JHR shorter than it is error 100.
platform::IoStatus ReadJamFixedHeader(const JamBytes& base, JamFixedHeaderRecord* fixed);

// The whole index entries that message numbers reach: numbers run from
// BaseMsgNum to 4294967295.
std::uint64_t UsableJamIndexEntries(const JamBytes& base, const JamFixedHeaderRecord& fixed);
// count entries from entry first on, within the usable ones.
platform::IoStatus ReadJamIndex(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t first,
                                std::uint64_t count, std::vector<JamIndexRecord>* entries);

// What lies at an offset of .JHR, as far as it is a message header.
enum class JamHeaderState {
  kWhole,
  kInFixedHeader,  // the offset is inside the 1024 bytes of the fixed header
  kBeyondFile,     // at or past the end of .JHR, or past where offsets reach
  kNoSignature,    // the bytes there are no message header
  kTorn,           // .JHR ends inside the 76 bytes or the subfields
  kBadSubfields,   // the subfields do not end where SubfieldLen says
};

struct JamMessageHeader {
  std::uint64_t Offset = 0;
  JamHeaderState State = JamHeaderState::kBeyondFile;
  JamMsgHeaderRecord Header;                  // when its 76 bytes are there
  std::vector<JamSubfieldRecord> Subfields;   // the whole ones
  bool SubfieldsCut = false;                  // more than kJamSubfieldsRead; the rest unread

  bool Whole() const { return State == JamHeaderState::kWhole; }
  // Where the next header begins.
  std::uint64_t End() const { return Offset + kJamMsgHeaderRecordSize + Header.SubfieldLen; }
  // A subfield's data, or "" when there is none.
  std::string_view Field(JamSubfieldId id) const;
  // Whether the header names a receiver, and the CRC its index entry must
  // then give (JamNameCrc of the name; kJamNoCrc for a header without one).
  bool HasReceiver() const { return FindJamSubfield(Subfields, kJamReceiverName) != nullptr; }
  std::uint32_t ReceiverCrc() const;
};

// The header at offset of .JHR with its subfields; a header that is not
// whole says so in State, it is not an error.
platform::IoStatus ReadJamMessageHeader(const JamBytes& base, std::uint64_t offset, JamMessageHeader* header);

// A message's text handed over piece by piece, front to back, so no text
// is ever held whole; what lies beyond the end of .JDT is left out.
platform::IoStatus StreamJamText(const JamBytes& base, const JamMsgHeaderRecord& header,
                                 const std::function<void(std::string_view)>& take);

// One index entry and the header it points at.
struct JamMessage {
  std::uint64_t Number = 0;  // BaseMsgNum + the entry's position
  std::uint64_t Position = 0;
  JamIndexRecord Index;
  JamMessageHeader Header;
};
// Every usable index entry in number order, read in batches; entries with
// no header (both fields ffffffff) are left out. take returns false to
// stop early.
platform::IoStatus ForEachJamMessage(const JamBytes& base, const JamFixedHeaderRecord& fixed,
                                     const std::function<bool(const JamMessage&)>& take);

// Whole messages in memory, for tests and small bases.
struct JamStoredMessage {
  std::uint64_t Number = 0;
  JamIndexRecord Index;
  JamMsgHeaderRecord Header;
  std::vector<JamSubfieldRecord> Subfields;
  std::string Text;  // CR line ends, as stored

  std::string Sender() const;
  std::string Receiver() const;
  std::string Subject() const;
};
// The messages whose index entry points at a whole header, in number order.
platform::IoStatus ReadAllJamMessages(const JamBytes& base, JamFixedHeaderRecord* fixed,
                                      std::vector<JamStoredMessage>* messages);
platform::IoStatus ReadAllJamMessages(std::string_view base_path, JamFixedHeaderRecord* fixed,
                                      std::vector<JamStoredMessage>* messages);

}  // namespace korvald::msgbase::jam
