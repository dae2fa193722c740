/*
 * Finds a base's files, reads them in bounded pieces and decodes them into records. JamFiles::Open
 * must succeed before a base on disk is read; the other readers work on any JamBytes, on disk or
 * in memory. ForEachJamMessage takes batches from ReadJamIndex, follows each entry's offset with
 * ReadJamMessageHeader and hands both to a callback, and ReadAllJamMessages adds the text through
 * StreamJamText. A damaged header is reported in its State, while a failed read ends the walk with
 * an error status.
 */
#include "msgbase/jam/reader.h"

#include <algorithm>

#include "common/text.h"
#include "msgbase/jam/name_crc.h"
#include "msgbase/record_trust.h"
#include "platform/path.h"
#include "platform/process.h"

namespace korvald::msgbase::jam {
namespace {

// How many bytes of subfields a header's first read takes with its 76.
constexpr std::size_t kFirstSubfieldsRead = 512;

// Also the step of ForEachJamMessage, so each of its calls to ReadJamIndex costs a single read.
constexpr std::uint64_t kIndexEntriesPerRead = 4096;

// A sysop's reading must never wait on another program's FIFO or take a
// directory for a file.
platform::IoStatus OpenForReading(const std::string& host_path, platform::File* file, std::uint64_t* size) {
  platform::IoStatus status = platform::OpenHostFile(host_path, platform::OpenMode::kReadOnly, file, nullptr,
                                                     platform::OpenChecks{.RegularOnly = true});
  if (!status.ok()) return status;
  return file->Size(size);
}

// A host path's file name: after its last separator, either kind, since
// a Windows host names its paths with backslashes.
std::string LastComponent(const std::string& path) {
  // "C:\RA\JAM\GENERAL.JHR" gives "GENERAL.JHR"; a path without a separator is returned as it is.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FieldText(const std::vector<JamSubfieldRecord>& fields, JamSubfieldId id) {
  const JamSubfieldRecord* field = FindJamSubfield(fields, id);
  return field == nullptr ? std::string() : field->Data;
}

}  // namespace

std::string JamBasePathOf(std::string_view path) {
  for (const char* extension : kJamExtensions) {
    const std::string_view ext(extension);
    // The path must be longer than the extension, so one that is nothing but an extension is kept.
    // Only one extension comes off: "A.JHR.JDT" becomes "A.JHR".
    if (path.size() > ext.size() && EqualIgnoringAsciiCase(path.substr(path.size() - ext.size()), ext)) {
      return std::string(path.substr(0, path.size() - ext.size()));
    }
  }
  return std::string(path);
}

platform::IoStatus JamFiles::Open(std::string_view base_path) {
  // The object may be opened again, so files, sizes, identities and journal of an earlier base are
  // cleared before anything can fail.
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    files_[i] = platform::File();
    exists_[i] = false;
    sizes_[i] = 0;
  }
  journal_exists_ = false;
  journal_bytes_.clear();
  journal_refused_.clear();
  for (FileId& id : ids_) id = FileId{};
  // The order matters: the results come back by position, the base's files at their JamFileIndex
  // and the journal after them at kJamFileCount.
  std::vector<std::string> names(std::begin(kJamExtensions), std::end(kJamExtensions));
  names.emplace_back(kJamJournalExtension);
  platform::ResolvedNames resolved;
  platform::IoStatus status = platform::ResolveNamesInDirectory(base_path, names, &resolved);
  if (!status.ok()) return status;
  // Names are kept for missing files too, since errors and findings have to name them.
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    host_paths_[i] = resolved.HostPaths[i];
    names_[i] = LastComponent(resolved.HostPaths[i]);
  }
  journal_name_ = LastComponent(resolved.HostPaths[kJamFileCount]);
  if (!resolved.Exists[kJamHeaderFile]) {
    return platform::IoStatus::Dos(platform::dos_error::kFileNotFound, host_paths_[kJamHeaderFile]);
  }
  std::vector<platform::FileIdentity> identities;
  for (std::size_t i = 0; i < kJamFileCount; ++i) {
    if (!resolved.Exists[i]) continue;
    // The size is taken once, at opening. Later bounds use that figure even if another program
    // makes the file longer meanwhile.
    status = OpenForReading(host_paths_[i], &files_[i], &sizes_[i]);
    if (!status.ok()) return status;
    exists_[i] = true;
    platform::FileIdentity identity;
    status = files_[i].Identity(&identity);
    if (!status.ok()) return status;
    ids_[i] = FileId{identity.Device, identity.Inode};
    identities.push_back(identity);
  }
  // The journal is read as far as a journal may take, and judged as the
  // writer judges it before it acts on one; a FIFO in its place is refused
  // like one in a base file's.
  if (resolved.Exists[kJamFileCount]) {
    platform::File journal;
    std::uint64_t size = 0;
    status = OpenForReading(resolved.HostPaths[kJamFileCount], &journal, &size);
    platform::FileIdentity identity;
    // The identity comes from the opened file, not from its path, so the file judged is the one
    // whose bytes are read.
    if (status.ok()) status = journal.Identity(&identity);
    if (!status.ok()) return status;
    journal_exists_ = true;
    // A reason here does not stop Open: the journal's bytes are still read, and the caller finds
    // the reason in JournalRefused().
    journal_refused_ = JudgeRecordTrust(identity, identities, platform::EffectiveUser()).Why;
    journal_bytes_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kJournalSize)));
    if (!journal_bytes_.empty()) status = journal.ReadExactAt(0, journal_bytes_.data(), journal_bytes_.size());
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

platform::IoStatus JamFiles::Read(JamFileIndex file, std::uint64_t offset, void* out, std::size_t length) const {
  if (!exists_[file]) return platform::IoStatus::Dos(platform::dos_error::kDiskReadError, host_paths_[file]);
  return files_[file].ReadExactAt(offset, out, length);
}

platform::IoStatus JamImage::Read(JamFileIndex file, std::uint64_t offset, void* out, std::size_t length) const {
  const std::uint64_t size = Size(file);
  // Subtracting avoids the overflow that offset + length could have. With size 100 and offset 90,
  // length 10 passes and 20 is refused. A file not Present has size 0, whatever Files holds for
  // it.
  if (offset > size || length > size - offset) {
    return platform::IoStatus::Dos(platform::dos_error::kDiskReadError, Name(file));
  }
  std::copy_n(Files[file].data() + offset, length, static_cast<std::uint8_t*>(out));
  return platform::IoStatus::Ok();
}

platform::IoStatus ReadJamFixedHeader(const JamBytes& base, JamFixedHeaderRecord* fixed) {
  *fixed = JamFixedHeaderRecord{};
  if (base.Size(kJamHeaderFile) < kJamFixedHeaderRecordSize) {
    return platform::IoStatus::Dos(platform::dos_error::kDiskReadError, base.Name(kJamHeaderFile));
  }
  std::uint8_t bytes[kJamFixedHeaderRecordSize];
  const platform::IoStatus status = base.Read(kJamHeaderFile, 0, bytes, sizeof bytes);
  if (status.ok()) *fixed = DecodeJamFixedHeaderRecord(bytes);
  return status;
}

std::uint64_t UsableJamIndexEntries(const JamBytes& base, const JamFixedHeaderRecord& fixed) {
  // Done in 64 bits, as a BaseMsgNum of 0 leaves 4294967296 numbers. From BaseMsgNum 4294967290
  // only 6 are left, so later index entries are ignored. The division below drops an incomplete
  // entry at the end.
  const std::uint64_t numbers = (std::uint64_t{kJamHighestMsgNum} + 1) - fixed.BaseMsgNum;
  return std::min(base.Size(kJamIndexFile) / kJamIndexRecordSize, numbers);
}

platform::IoStatus ReadJamIndex(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t first,
                                std::uint64_t count, std::vector<JamIndexRecord>* entries) {
  entries->clear();
  const std::uint64_t usable = UsableJamIndexEntries(base, fixed);
  // Starting past the last usable entry is no error but gives an empty list. It also keeps usable
  // - first from wrapping: with 5000 usable and first 4096, a count of 4096 becomes 904.
  if (first >= usable) return platform::IoStatus::Ok();
  count = std::min(count, usable - first);
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t batch = std::min(kIndexEntriesPerRead, count - done);
    bytes.resize(batch * kJamIndexRecordSize);
    const platform::IoStatus status =
        base.Read(kJamIndexFile, (first + done) * kJamIndexRecordSize, bytes.data(), bytes.size());
    if (!status.ok()) return status;
    for (std::uint64_t i = 0; i < batch; ++i) {
      entries->push_back(DecodeJamIndexRecord(bytes.data() + i * kJamIndexRecordSize));
    }
    done += batch;
  }
  return platform::IoStatus::Ok();
}

// The view points into Subfields and lasts only until this header is read into again. A missing
// subfield and an empty one look the same here; HasReceiver tells them apart for the receiver.
std::string_view JamMessageHeader::Field(JamSubfieldId id) const {
  const JamSubfieldRecord* field = FindJamSubfield(Subfields, id);
  return field == nullptr ? std::string_view() : std::string_view(field->Data);
}

std::uint32_t JamMessageHeader::ReceiverCrc() const {
  std::string_view name = Field(kJamReceiverName);
  // The common JAM library takes the name as a C string: a NUL ends it.
  name = name.substr(0, name.find('\0'));
  return JamNameCrc(name);
}

platform::IoStatus ReadJamMessageHeader(const JamBytes& base, std::uint64_t offset, JamMessageHeader* header) {
  *header = JamMessageHeader{};
  // If a read fails, State may still hold its default, so callers must check the returned status
  // before State.
  header->Offset = offset;
  const std::uint64_t size = base.Size(kJamHeaderFile);
  if (offset < kJamFixedHeaderRecordSize) {
    header->State = JamHeaderState::kInFixedHeader;
    return platform::IoStatus::Ok();
  }
  // Past this check size - offset is at least 1, which the subtractions below rely on.
  if (offset >= size || offset >= kJamHeaderOffsetLimit) {
    header->State = JamHeaderState::kBeyondFile;
    return platform::IoStatus::Ok();
  }
  // The 76 bytes and, in the same read, as many subfields as most
  // headers carry; longer ones are read on.
  std::uint8_t first[kJamMsgHeaderRecordSize + kFirstSubfieldsRead] = {};
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, sizeof first));
  platform::IoStatus status = base.Read(kJamHeaderFile, offset, first, got);
  if (!status.ok()) return status;
  const std::uint8_t* const fixed = first;
  const std::size_t present = std::min(got, kJamMsgHeaderRecordSize);
  // Only the signature bytes present are compared. If the file ends two bytes into a header and
  // both match, the header counts as torn, not as lacking a signature.
  const std::size_t compared = std::min(present, kJamSignature.size());
  if (!std::equal(fixed, fixed + compared, kJamSignature.begin())) {
    header->State = JamHeaderState::kNoSignature;
    return platform::IoStatus::Ok();
  }
  if (present < kJamMsgHeaderRecordSize) {
    header->State = JamHeaderState::kTorn;
    return platform::IoStatus::Ok();
  }
  header->Header = DecodeJamMsgHeaderRecord(fixed);
  const std::uint64_t available = size - offset - kJamMsgHeaderRecordSize;
  // The claimed length is held against the file before any buffer is sized by it.
  if (header->Header.SubfieldLen > available) {
    header->State = JamHeaderState::kTorn;
    return platform::IoStatus::Ok();
  }
  // A header claiming 3 MiB of subfields, all in the file, has 1 MiB read and SubfieldsCut set.
  const std::uint64_t read = std::min<std::uint64_t>(header->Header.SubfieldLen, kJamSubfieldsRead);
  header->SubfieldsCut = read < header->Header.SubfieldLen;
  std::vector<std::uint8_t> more;
  const std::uint8_t* subfields = first + kJamMsgHeaderRecordSize;
  // With 512 subfield bytes already in first, a SubfieldLen of 300 needs no second read. One of
  // 600 is read again from its start, so that the decoder gets one unbroken buffer.
  if (read > got - kJamMsgHeaderRecordSize) {
    more.resize(static_cast<std::size_t>(read));
    status = base.Read(kJamHeaderFile, offset + kJamMsgHeaderRecordSize, more.data(), more.size());
    if (!status.ok()) return status;
    subfields = more.data();
  }
  // Where the read stops short of SubfieldLen, the last subfield may be cut
  // by it: the whole ones before it are all there is to have.
  const bool whole = DecodeJamSubfields(subfields, static_cast<std::size_t>(read), &header->Subfields);
  // The condition is whole || SubfieldsCut: a header cut by the limit still counts as whole,
  // because its last subfield may be incomplete only through the cut.
  header->State = whole || header->SubfieldsCut ? JamHeaderState::kWhole : JamHeaderState::kBadSubfields;
  return platform::IoStatus::Ok();
}

platform::IoStatus StreamJamText(const JamBytes& base, const JamMsgHeaderRecord& header,
                                 const std::function<void(std::string_view)>& take) {
  const std::uint64_t size = base.Size(kJamTextFile);
  const std::uint64_t start = header.TxtOffset;
  // The sum is 64-bit, so a large TxtOffset plus TxtLen cannot wrap. In a 1000-byte file, offset
  // 900 and length 300 give 100 bytes; an offset past the end gives none, and no error.
  const std::uint64_t end = std::min<std::uint64_t>(start + header.TxtLen, size);
  std::string piece;
  for (std::uint64_t at = start; at < end;) {
    // The buffer is reused, so take must copy what it wants to keep. A text of 200000 bytes comes
    // as three full pieces and one of 3392.
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kJamTextPiece, end - at)));
    const platform::IoStatus status = base.Read(kJamTextFile, at, piece.data(), piece.size());
    if (!status.ok()) return status;
    take(piece);
    at += piece.size();
  }
  return platform::IoStatus::Ok();
}

platform::IoStatus ForEachJamMessage(const JamBytes& base, const JamFixedHeaderRecord& fixed,
                                     const std::function<bool(const JamMessage&)>& take) {
  const std::uint64_t usable = UsableJamIndexEntries(base, fixed);
  std::vector<JamIndexRecord> entries;
  JamMessage message;
  for (std::uint64_t first = 0; first < usable; first += kIndexEntriesPerRead) {
    platform::IoStatus status = ReadJamIndex(base, fixed, first, kIndexEntriesPerRead, &entries);
    if (!status.ok()) return status;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].NoHeader()) continue;
      // Skipped entries still count towards the position: with BaseMsgNum 1 and the second entry
      // empty, the messages are 1 and 3.
      message.Position = first + i;
      message.Number = fixed.BaseMsgNum + message.Position;
      message.Index = entries[i];
      // A header that is not whole is still handed to take, which has to look at its State. The
      // message object is reused for the next entry.
      status = ReadJamMessageHeader(base, entries[i].HdrOffset, &message.Header);
      if (!status.ok()) return status;
      if (!take(message)) return platform::IoStatus::Ok();
    }
  }
  return platform::IoStatus::Ok();
}

std::string JamStoredMessage::Sender() const { return FieldText(Subfields, kJamSenderName); }
std::string JamStoredMessage::Receiver() const { return FieldText(Subfields, kJamReceiverName); }
std::string JamStoredMessage::Subject() const { return FieldText(Subfields, kJamSubject); }

platform::IoStatus ReadAllJamMessages(const JamBytes& base, JamFixedHeaderRecord* fixed,
                                      std::vector<JamStoredMessage>* messages) {
  messages->clear();
  platform::IoStatus status = ReadJamFixedHeader(base, fixed);
  if (!status.ok()) return status;
  // A callback can only stop the walk, which then returns Ok, so a failure while reading text is
  // carried out of it here.
  platform::IoStatus text_status = platform::IoStatus::Ok();
  status = ForEachJamMessage(base, *fixed, [&](const JamMessage& message) {
    // Messages marked deleted are not filtered out; only the header's wholeness counts.
    if (!message.Header.Whole()) return true;
    JamStoredMessage stored{message.Number, message.Index, message.Header.Header, message.Header.Subfields, {}};
    text_status = StreamJamText(base, stored.Header, [&](std::string_view piece) { stored.Text += piece; });
    if (!text_status.ok()) return false;
    messages->push_back(std::move(stored));
    return true;
  });
  // An error of the walk itself comes first. On either error, messages keeps those completed
  // before it.
  return status.ok() ? text_status : status;
}

platform::IoStatus ReadAllJamMessages(std::string_view base_path, JamFixedHeaderRecord* fixed,
                                      std::vector<JamStoredMessage>* messages) {
  // Cleared here as well, since a failed Open returns before the other overload could do it.
  messages->clear();
  *fixed = JamFixedHeaderRecord{};
  JamFiles files;
  const platform::IoStatus status = files.Open(base_path);
  if (!status.ok()) return status;
  return ReadAllJamMessages(files, fixed, messages);
}

}  // namespace korvald::msgbase::jam
