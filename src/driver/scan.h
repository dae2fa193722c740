// The recipient scans: one pass over USERS.BBS, one message per match.
#pragma once

#include <cstdint>

#include "driver/board_area.h"
#include "driver/request.h"

namespace korvald::driver {

struct ScanResult {
  bool Ran = false;                  // a selection that names no one runs none
  std::int32_t MessagesWritten = 0;  // messages posted by the scan
};

// The one dispatch on the request's selection, for both modes: all users,
// one security level, one group, or (Selection::kNone) no scan at all.
// The board's area, when known, is named below the header.
ScanResult RunScan(const PostRequest& request, const KnownBoard& board = {});

}  // namespace korvald::driver
