// USERS.BBS: one RemoteAccess 2.00 user record. Only the four fields the
// scans use are interpreted; every other byte is ignored on reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/counted_str.h"

namespace korvald::msgbase {

inline constexpr std::size_t kUserRecordSize = 1016;

struct UserRecord {
  CountedStr<35> Name;    // 0
  CountedStr<35> Handle;  // 266
  std::uint16_t Security = 0;  // 450
  std::uint16_t Group = 0;     // 485
};

UserRecord DecodeUserRecord(const std::uint8_t* bytes);
// Writes a whole record: zeros except the four fields (for fixtures).
void EncodeUserRecord(const UserRecord& record, std::uint8_t* bytes);

}  // namespace korvald::msgbase
