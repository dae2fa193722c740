// The Hudson message base as every program that shares it knows it: its
// files and their record sizes, the names they go by, the limits of its
// 16-bit fields, how a deleted message is marked, and where the lock lies.
// Everything else in msgbase takes these facts from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/msg_idx_record.h"
#include "msgbase/hudson/msg_info_record.h"
#include "msgbase/hudson/msg_to_idx_record.h"
#include "msgbase/hudson/msg_txt_record.h"

namespace korvald::msgbase {

// The five files of a base, in the order they are kept everywhere.
enum BaseFileIndex : std::size_t { kInfoFile, kIndexFile, kHeaderFile, kToIndexFile, kTextFile, kBaseFileCount };

// As the program builds the names (DOS does not tell case apart).
inline constexpr const char* kBaseFileNames[kBaseFileCount] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs",
                                                               "MsgToIdx.Bbs", "MsgTxt.Bbs"};
// As they are named in what a sysop reads.
inline constexpr const char* kShownNames[kBaseFileCount] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS",
                                                            "MSGTOIDX.BBS", "MSGTXT.BBS"};
inline constexpr std::size_t kRecordSizes[kBaseFileCount] = {kMsgInfoRecordSize, kMsgIdxRecordSize,
                                                             kMsgHdrRecordSize, kMsgToIdxRecordSize,
                                                             kMsgTxtRecordSize};

// The request to the lock's holder to give it up, and this program's own
// rollback record beside the base.
inline constexpr const char* kUnlockRequestName = "MbUnLock.Now";
inline constexpr const char* kRollbackName = "MsgRbk.Bbs";
inline constexpr const char* kRollbackShownName = "MSGRBK.BBS";

// The lock: one byte beyond the end of MSGINFO.BBS's record.
inline constexpr std::uint64_t kLockOffset = 407;
inline constexpr std::uint64_t kLockLength = 1;
// How long a refused lock is retried: 273 BIOS ticks, about 15 seconds.
inline constexpr std::uint32_t kLockWaitTicks = 273;

// A deleted message as Hudson tools leave it: attribute bit 0 in its
// header (kMsgAttrDeleted), this number in MSGIDX.BBS and this name in
// MSGTOIDX.BBS; MSGINFO.BBS no longer counts it.
inline constexpr std::uint16_t kDeletedIndexNumber = 0xFFFF;
inline constexpr std::string_view kDeletedName = "* Deleted *";

// The 16-bit fields of the base bound numbers and text placement.
inline constexpr std::uint32_t kHighestMsgNum = 65535;
// The last number a message may take: 65535 is the deleted mark of
// MSGIDX.BBS, and a reader that follows it never shows such a message.
inline constexpr std::uint32_t kLastMsgNum = kDeletedIndexNumber - 1;
inline constexpr std::uint32_t kTextBlockLimit = 65536;  // blocks 0..65535
inline constexpr std::uint32_t kMaxBlocksPerMessage = 65535;
// Numbers ascend through MSGHDR.BBS, so no base holds more headers (and
// index and to-index records) than numbers 1 to 65535.
inline constexpr std::uint64_t kMostMessageRecords = kHighestMsgNum;

// The boards the base keeps: one counter each in MSGINFO.BBS, whose record
// (msg_info_record.h) they size, kFirstBoard to kLastBoard.
constexpr bool IsHudsonBoard(std::int64_t board) { return board >= kFirstBoard && board <= kLastBoard; }

}  // namespace korvald::msgbase
