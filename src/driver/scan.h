// The recipient scans: one pass over USERS.BBS, one message per match.
#pragma once

#include <cstdint>

#include "common/counted_str.h"

namespace korvald::driver {

struct PostRequest {
  Str255 Selector;
  Str255 NumberText;
  Str255 BoardText;
  Str255 Subject;
  Str255 AliasText;
  bool UseAlias = false;
  bool EditorMode = false;
};
extern PostRequest Request;

// Messages posted by the current scan.
extern std::int32_t MessagesWritten;
// ParseInt16 of Request.BoardText, as the scan last computed it.
std::int16_t BoardNumber();

void ScanAllUsers();
void ScanBySecurity();
void ScanByGroup();

}  // namespace korvald::driver
