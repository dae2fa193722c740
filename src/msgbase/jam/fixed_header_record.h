// The 1024 bytes at the front of .JHR: the base's signature, when it was
// made, its change counter, how many messages are live, its password's CRC
// and the number of its first index entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "msgbase/jam/jam.h"

namespace korvald::msgbase::jam {

struct JamFixedHeaderRecord {
  std::array<std::uint8_t, 4> Signature = kJamSignature;  // offset 0
  std::uint32_t DateCreated = 0;                          // 4
  std::uint32_t ModCounter = 0;                           // 8
  std::uint32_t ActiveMsgs = 0;                           // 12: not deleted
  std::uint32_t PasswordCrc = kJamNoCrc;                  // 16
  std::uint32_t BaseMsgNum = kJamFirstBaseMsgNum;         // 20: the first index entry's number
  // 24 to 1023, kept as read so that writing the record back leaves what
  // another program put there as it was.
  std::array<std::uint8_t, 1000> Reserved{};

  bool SignatureIsJam() const { return Signature == kJamSignature; }
};

// ModCounter and ActiveMsgs, side by side: all that adding or deleting a
// message changes in the fixed header, and all that this program rewrites
// of it then (the proposal has a writer update the counters; the rest of
// the 1024 bytes stays as it is on disk).
inline constexpr std::size_t kJamCountersOffset = 8;
inline constexpr std::size_t kJamCountersSize = 8;

void EncodeJamFixedHeaderRecord(const JamFixedHeaderRecord& record, std::uint8_t* bytes);
JamFixedHeaderRecord DecodeJamFixedHeaderRecord(const std::uint8_t* bytes);

}  // namespace korvald::msgbase::jam
