// What the receipt's tests share: a header, a run key and a Hudson base's place.
#pragma once

#include <string>

#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/receipt.h"

namespace korvald::msgbase::testing {

inline MsgHdrRecord SampleHeader() {
  MsgHdrRecord h;
  h.MsgNum = 41;
  h.StartBlock = 7;
  h.NumBlocks = 1;
  h.MsgAttr = kMsgAttrPrivate | kMsgAttrLocal;
  h.Board = 3;
  h.PostTime = CountedStr<5>("22:10");
  h.PostDate = CountedStr<8>("12-24-26");
  h.WhoTo = CountedStr<35>("Anna\tTab");
  h.WhoFrom = CountedStr<35>("The Sysop");
  h.Subject = CountedStr<72>("Changes");
  return h;
}

inline constexpr const char* kKey = "0123456789abcdef";

inline BasePlace HudsonAt(const std::string& dir) { return {BaseKind::kHudson, Str255(dir)}; }

}  // namespace korvald::msgbase::testing
