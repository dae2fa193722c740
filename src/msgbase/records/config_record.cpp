#include "msgbase/records/config_record.h"

#include <algorithm>
#include <string_view>

namespace korvald::msgbase {
namespace {

static_assert(kSenderNameOffset + 1 + 255 <= kConfigRecordSize,
              "a field of any length byte ends inside the record");

Str255 GetField(const std::uint8_t* bytes, std::size_t offset) {
  return Str255(std::string_view(reinterpret_cast<const char*>(bytes + offset + 1), bytes[offset]));
}

// Only the field's own length is written: RA's fields are shorter than 255,
// and the bytes behind them belong to other fields.
void PutField(std::uint8_t* bytes, std::size_t offset, const Str255& text) {
  bytes[offset] = static_cast<std::uint8_t>(text.Length());
  std::copy_n(reinterpret_cast<const std::uint8_t*>(text.View().data()), text.Length(),
              bytes + offset + 1);
}

}  // namespace

ConfigRecord DecodeConfigRecord(const std::uint8_t* bytes) {
  ConfigRecord record;
  record.MsgBasePath = GetField(bytes, kMsgBasePathOffset);
  record.SenderName = GetField(bytes, kSenderNameOffset);
  return record;
}

void EncodeConfigRecord(const ConfigRecord& record, std::uint8_t* bytes) {
  std::fill_n(bytes, kConfigRecordSize, std::uint8_t{0});
  PutField(bytes, kMsgBasePathOffset, record.MsgBasePath);
  PutField(bytes, kSenderNameOffset, record.SenderName);
}

}  // namespace korvald::msgbase
