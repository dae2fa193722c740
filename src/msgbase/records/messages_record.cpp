#include "msgbase/records/messages_record.h"

#include <algorithm>

#include "msgbase/records/codec.h"

namespace korvald::msgbase {

static_assert(kAreaJamBaseOffset + 1 + 60 <= kMessagesRecordSize, "the JAM path ends inside the record");

MessagesRecord DecodeMessagesRecord(const std::uint8_t* bytes) {
  MessagesRecord record;
  record.Name = codec::GetStr<40>(bytes, kAreaNameOffset);
  record.Typ = codec::GetU8(bytes, kAreaTypOffset);
  record.MsgKinds = codec::GetU8(bytes, kAreaMsgKindsOffset);
  record.Attribute = codec::GetU8(bytes, kAreaAttributeOffset);
  record.JamBase = codec::GetStr<60>(bytes, kAreaJamBaseOffset);
  return record;
}

void EncodeMessagesRecord(const MessagesRecord& record, std::uint8_t* bytes) {
  std::fill_n(bytes, kMessagesRecordSize, std::uint8_t{0});
  codec::PutStr(bytes, kAreaNameOffset, record.Name);
  codec::PutU8(bytes, kAreaTypOffset, record.Typ);
  codec::PutU8(bytes, kAreaMsgKindsOffset, record.MsgKinds);
  codec::PutU8(bytes, kAreaAttributeOffset, record.Attribute);
  codec::PutStr(bytes, kAreaJamBaseOffset, record.JamBase);
}

}  // namespace korvald::msgbase
