#include "msgbase/records/rollback_record.h"

#include <algorithm>
#include <cstring>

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

// CRC-32C (Castagnoli), as iSCSI and ext4 use it. The record is written
// with every message, so the processor's own CRC instruction does it where
// there is one; the table below serves everywhere else and gives the same.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("sse4.2"))) std::uint32_t Crc32cHardware(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t c = 0xFFFFFFFFu;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);  // x86 is little-endian, as the CRC wants
    c = __builtin_ia32_crc32di(c, word);
  }
  auto c32 = static_cast<std::uint32_t>(c);
  for (; i < length; ++i) c32 = __builtin_ia32_crc32qi(c32, bytes[i]);
  return c32 ^ 0xFFFFFFFFu;
}
#endif

}  // namespace

std::uint32_t Crc32cPortable(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32c(const std::uint8_t* bytes, std::size_t length) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return Crc32cHardware(bytes, length);
#endif
  return Crc32cPortable(bytes, length);
}

namespace {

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
  PutU32(bytes, kCrcOffset, Crc32c(bytes, kCrcOffset));
}

bool DecodeRollbackRecord(const std::uint8_t* bytes, std::size_t length, RollbackRecord* record) {
  if (length != kRollbackRecordSize) return false;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes)) return false;
  if (codec::GetU16(bytes, 4) != kVersion) return false;
  if (GetU32(bytes, kCrcOffset) != Crc32c(bytes, kCrcOffset)) return false;
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    record->OldSizes[i] = GetU64(bytes, kOldSizesOffset + 8 * i);
    record->NewSizes[i] = GetU64(bytes, kNewSizesOffset + 8 * i);
  }
  std::copy_n(bytes + kOldInfoOffset, kMsgInfoRecordSize, record->OldInfo.begin());
  std::copy_n(bytes + kNewInfoOffset, kMsgInfoRecordSize, record->NewInfo.begin());
  return true;
}

RollbackVerdict JudgeRollback(const RollbackRecord& record, const BaseSizes& sizes, const MsgInfoBytes& info) {
  const bool info_new = sizes[kInfoFile] == record.NewSizes[kInfoFile] && info == record.NewInfo;
  if (info_new && sizes == record.NewSizes) return RollbackVerdict::kWhole;
  const bool info_old = sizes[kInfoFile] == record.OldSizes[kInfoFile] &&
                        (record.OldSizes[kInfoFile] == 0 || info == record.OldInfo);
  bool within = info_old;
  for (std::size_t i = kIndexFile; i < kBaseFileCount; ++i) {
    within = within && sizes[i] >= record.OldSizes[i] && sizes[i] <= record.NewSizes[i];
  }
  return within ? RollbackVerdict::kTakeOut : RollbackVerdict::kChangedSince;
}

}  // namespace korvald::msgbase
