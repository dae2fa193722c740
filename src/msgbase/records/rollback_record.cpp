#include "msgbase/records/rollback_record.h"

#include <algorithm>

#include "msgbase/records/codec.h"

namespace korvald::msgbase {
namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'V', 'R', 'B'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kOldSizesOffset = 8;
constexpr std::size_t kNewSizesOffset = kOldSizesOffset + 8 * kBaseFileCount;
constexpr std::size_t kOldInfoOffset = kNewSizesOffset + 8 * kBaseFileCount;
constexpr std::size_t kNewInfoOffset = kOldInfoOffset + kMsgInfoRecordSize;
constexpr std::size_t kCrcOffset = kNewInfoOffset + kMsgInfoRecordSize;
static_assert(kCrcOffset + 4 == kRollbackRecordSize);

// CRC-32 (the polynomial of zip and PNG), four bytes a step, from tables
// made at compile time: the record is written with every message.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 4>;
constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    for (std::size_t t = 1; t < 4; ++t) tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
  }
  return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t c = 0xFFFFFFFFu;
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    c ^= bytes[i] | static_cast<std::uint32_t>(bytes[i + 1]) << 8 | static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[i + 3]) << 24;
    c = kCrcTables[3][c & 0xFF] ^ kCrcTables[2][(c >> 8) & 0xFF] ^ kCrcTables[1][(c >> 16) & 0xFF] ^
        kCrcTables[0][c >> 24];
  }
  for (; i < length; ++i) c = kCrcTables[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutU32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
  codec::PutU16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  codec::PutU16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}
std::uint32_t GetU32(const std::uint8_t* bytes, std::size_t offset) {
  return codec::GetU16(bytes, offset) | static_cast<std::uint32_t>(codec::GetU16(bytes, offset + 2)) << 16;
}
void PutU64(std::uint8_t* bytes, std::size_t offset, std::uint64_t value) {
  PutU32(bytes, offset, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
  PutU32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}
std::uint64_t GetU64(const std::uint8_t* bytes, std::size_t offset) {
  return GetU32(bytes, offset) | static_cast<std::uint64_t>(GetU32(bytes, offset + 4)) << 32;
}

}  // namespace

void EncodeRollbackRecord(const RollbackRecord& record, std::uint8_t* bytes) {
  std::fill_n(bytes, kRollbackRecordSize, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), bytes);
  codec::PutU16(bytes, 4, kVersion);
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    PutU64(bytes, kOldSizesOffset + 8 * i, record.OldSizes[i]);
    PutU64(bytes, kNewSizesOffset + 8 * i, record.NewSizes[i]);
  }
  std::copy(record.OldInfo.begin(), record.OldInfo.end(), bytes + kOldInfoOffset);
  std::copy(record.NewInfo.begin(), record.NewInfo.end(), bytes + kNewInfoOffset);
  PutU32(bytes, kCrcOffset, Crc32(bytes, kCrcOffset));
}

bool DecodeRollbackRecord(const std::uint8_t* bytes, std::size_t length, RollbackRecord* record) {
  if (length != kRollbackRecordSize) return false;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes)) return false;
  if (codec::GetU16(bytes, 4) != kVersion) return false;
  if (GetU32(bytes, kCrcOffset) != Crc32(bytes, kCrcOffset)) return false;
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    record->OldSizes[i] = GetU64(bytes, kOldSizesOffset + 8 * i);
    record->NewSizes[i] = GetU64(bytes, kNewSizesOffset + 8 * i);
  }
  std::copy_n(bytes + kOldInfoOffset, kMsgInfoRecordSize, record->OldInfo.begin());
  std::copy_n(bytes + kNewInfoOffset, kMsgInfoRecordSize, record->NewInfo.begin());
  return true;
}

}  // namespace korvald::msgbase
