// MESSAGES.RA: RemoteAccess 2.00's message areas, one fixed record per area,
// area n at record n counting from 1. Only what tells whether a board can
// take korvald's private local mail is interpreted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/counted_str.h"

namespace korvald::msgbase {

inline constexpr std::size_t kMessagesRecordSize = 224;
inline constexpr std::size_t kAreaNameOffset = 4;     // after four bytes RA 2.00 leaves unused
inline constexpr std::size_t kAreaTypOffset = 45;
inline constexpr std::size_t kAreaMsgKindsOffset = 46;
inline constexpr std::size_t kAreaAttributeOffset = 47;
inline constexpr std::size_t kAreaJamBaseOffset = 145;

// Typ: where the area's mail goes.
enum class AreaTyp : std::uint8_t { kLocalMail = 0, kNetMail = 1, kEchoMail = 2 };
// MsgKinds: what users may post there.
enum class AreaKinds : std::uint8_t { kBoth = 0, kPrivate = 1, kPublic = 2, kReadOnly = 3, kNoReply = 4 };
// Attribute bit 7: the area's messages live in a JAM base, not the Hudson base.
inline constexpr std::uint8_t kAreaIsJam = 0x80;

struct MessagesRecord {
  CountedStr<40> Name;        // 4; empty for an unused record
  std::uint8_t Typ = 0;       // 45: AreaTyp, kept as stored
  std::uint8_t MsgKinds = 0;  // 46: AreaKinds, kept as stored
  std::uint8_t Attribute = 0; // 47
  CountedStr<60> JamBase;     // 145: the JAM base's path, for a JAM area
};

MessagesRecord DecodeMessagesRecord(const std::uint8_t* bytes);
// Writes a whole record: zeros except the fields above (for fixtures).
void EncodeMessagesRecord(const MessagesRecord& record, std::uint8_t* bytes);

}  // namespace korvald::msgbase
