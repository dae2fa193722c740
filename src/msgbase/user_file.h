// USERS.BBS read front to back in blocks of 32 records (32 KB: a read per
// block costs little beside what the blocks give, and a larger buffer only
// adds to the run's memory; twice this one costs a run more than 60 KB of
// heap, for a scan a tenth faster). The file is measured again whenever a block is
// used up, once for the look at the end and the next block, so users who
// register while a run goes on are still reached, as they were when every
// record was read on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "msgbase/records/user_record.h"
#include "platform/file.h"

namespace korvald::msgbase {

class UserFileReader {
 public:
  explicit UserFileReader(platform::File& file) : file_(file) {}

  // The next record. The first record is read before the end is looked at,
  // so a file without a whole record is error 100, as is a short last one.
  platform::IoStatus Next(UserRecord* user);
  // True once the records read reach the file's size, measured again when
  // the block read last is used up.
  platform::IoStatus AtEnd(bool* at_end);
  // 1 for the first record read.
  std::uint64_t RecordNumber() const { return position_ / kUserRecordSize; }

 private:
  static constexpr std::size_t kRecordsPerBlock = 32;

  platform::File& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffered_ = 0;  // bytes in the buffer
  std::size_t used_ = 0;      // of them, handed out
  std::uint64_t position_ = 0;  // file offset of the next record to hand out
  std::uint64_t size_ = 0;      // the size at the last measure
  bool measured_ = false;       // size_ was measured since the last block was read
};

}  // namespace korvald::msgbase
