#include "msgbase/reader.h"

#include <cstdint>

#include "msgbase/hudson.h"
#include "msgbase/records/msg_txt_record.h"
#include "platform/file.h"
#include "platform/path.h"

namespace korvald::msgbase {
namespace {

// The directory as a DOS name the file names can follow.
std::string AsDirectory(std::string_view dir) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
  return path;
}

std::string Join(std::string_view dir, std::string_view name) { return AsDirectory(dir) + std::string(name); }

platform::IoStatus ReadWholeFile(platform::File& file, std::vector<std::uint8_t>* bytes) {
  std::uint64_t size = 0;
  platform::IoStatus status = file.Size(&size);
  if (!status.ok()) return status;
  bytes->assign(size, 0);
  if (size > 0) status = file.ReadExactAt(0, bytes->data(), bytes->size());
  if (!status.ok()) return status;
  return file.Close();
}

platform::IoStatus ReadWhole(std::string_view dir, std::string_view name,
                             std::vector<std::uint8_t>* bytes) {
  platform::File file;
  // Read-only, so a base on a read-only medium can still be listed.
  platform::IoStatus status = platform::OpenFile(Join(dir, name), platform::OpenMode::kReadOnly, &file);
  if (!status.ok()) return status;
  return ReadWholeFile(file, bytes);
}

// Whole records only: a torn last record is not a record.
template <typename Record, typename Decode>
platform::IoStatus ReadRecords(std::string_view dir, std::string_view name,
                               std::size_t record_size, Decode decode,
                               std::vector<Record>* records) {
  std::vector<std::uint8_t> bytes;
  platform::IoStatus status = ReadWhole(dir, name, &bytes);
  records->clear();
  if (!status.ok()) return status;
  for (std::size_t offset = 0; offset + record_size <= bytes.size(); offset += record_size) {
    records->push_back(decode(bytes.data() + offset));
  }
  return status;
}

}  // namespace

platform::IoStatus ReadBaseImage(std::string_view dir, BaseImage* image) {
  *image = BaseImage{};
  std::vector<std::string> names(std::begin(kBaseFileNames), std::end(kBaseFileNames));
  names.emplace_back(kRollbackName);
  platform::ResolvedNames resolved;
  platform::IoStatus status = platform::ResolveNamesInDirectory(AsDirectory(dir), names, &resolved);
  if (!status.ok()) return status;
  if (!resolved.Exists[kTextFile]) return platform::IoStatus::Dos(platform::dos_error::kFileNotFound, resolved.HostPaths[kTextFile]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!resolved.Exists[i]) continue;
    platform::File file;
    status = platform::OpenHostFile(resolved.HostPaths[i], platform::OpenMode::kReadOnly, &file);
    if (!status.ok()) return status;
    status = ReadWholeFile(file, i < kBaseFileCount ? &image->Files[i] : &image->Rollback);
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

platform::IoStatus ReadMsgInfo(std::string_view dir, MsgInfoRecord* info) {
  std::vector<std::uint8_t> bytes;
  platform::IoStatus status = ReadWhole(dir, kShownNames[kInfoFile], &bytes);
  *info = MsgInfoRecord{};
  if (!status.ok()) return status;
  if (bytes.size() < kMsgInfoRecordSize) {
    return platform::IoStatus::Dos(platform::dos_error::kDiskReadError, Join(dir, kShownNames[kInfoFile]));
  }
  *info = DecodeMsgInfoRecord(bytes.data());
  return status;
}

platform::IoStatus ReadMsgIdx(std::string_view dir, std::vector<MsgIdxRecord>* records) {
  return ReadRecords(dir, kShownNames[kIndexFile], kMsgIdxRecordSize, DecodeMsgIdxRecord, records);
}

platform::IoStatus ReadMsgToIdx(std::string_view dir, std::vector<MsgToIdxRecord>* records) {
  return ReadRecords(dir, kShownNames[kToIndexFile], kMsgToIdxRecordSize, DecodeMsgToIdxRecord, records);
}

platform::IoStatus ReadMsgHdrs(std::string_view dir, std::vector<MsgHdrRecord>* records) {
  return ReadRecords(dir, kShownNames[kHeaderFile], kMsgHdrRecordSize, DecodeMsgHdrRecord, records);
}

std::vector<StoredMessage> MessagesOf(const std::vector<std::uint8_t>& header_bytes,
                                      const std::vector<std::uint8_t>& text_bytes) {
  std::vector<StoredMessage> messages;
  messages.reserve(header_bytes.size() / kMsgHdrRecordSize);
  for (std::size_t at = 0; at + kMsgHdrRecordSize <= header_bytes.size(); at += kMsgHdrRecordSize) {
    StoredMessage message{DecodeMsgHdrRecord(header_bytes.data() + at), {}};
    for (std::size_t b = 0; b < message.Header.NumBlocks; ++b) {
      const std::size_t offset = (static_cast<std::size_t>(message.Header.StartBlock) + b) * kMsgTxtRecordSize;
      if (offset + kMsgTxtRecordSize > text_bytes.size()) break;
      message.Text += DecodeMsgTxtRecord(text_bytes.data() + offset).Text.View();
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

platform::IoStatus ReadAllMessages(std::string_view dir, std::vector<StoredMessage>* messages) {
  messages->clear();
  std::vector<std::uint8_t> headers, text;
  platform::IoStatus status = ReadWhole(dir, kShownNames[kHeaderFile], &headers);
  if (!status.ok()) return status;
  status = ReadWhole(dir, kShownNames[kTextFile], &text);
  if (!status.ok()) return status;
  *messages = MessagesOf(headers, text);
  return status;
}

MsgInfoRecord ReadMsgInfo(const std::string& dir) {
  MsgInfoRecord info;
  (void)ReadMsgInfo(std::string_view(dir), &info);
  return info;
}

std::vector<StoredMessage> ReadAllMessages(const std::string& dir) {
  std::vector<StoredMessage> messages;
  (void)ReadAllMessages(std::string_view(dir), &messages);
  return messages;
}

}  // namespace korvald::msgbase
