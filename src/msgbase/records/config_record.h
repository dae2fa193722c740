// CONFIG.RA: RemoteAccess 2.00's configuration record. Two fields are used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/counted_str.h"

namespace korvald::msgbase {

inline constexpr std::size_t kConfigRecordSize = 6331;
inline constexpr std::size_t kMsgBasePathOffset = 995;
inline constexpr std::size_t kSenderNameOffset = 1374;

struct ConfigRecord {
  Str255 MsgBasePath;  // 995: the message base directory
  Str255 SenderName;   // 1374: the sender of every posted message
};

// Each field is its length byte and that many characters. The fields are
// shorter in RA's own layout, but the length byte is taken as it stands (up
// to 255), which still stays well inside the record.
ConfigRecord DecodeConfigRecord(const std::uint8_t* bytes);
// Writes a whole record: zeros except the two fields (for fixtures).
void EncodeConfigRecord(const ConfigRecord& record, std::uint8_t* bytes);

}  // namespace korvald::msgbase
