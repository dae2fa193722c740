// What a Hudson base must be for its readers and its next writer, as small
// rules over sizes and decoded records. Each rule gives the finding's text
// in the one wording a sysop sees everywhere, or nothing when the base
// keeps the rule.
//
// Both sides use them: the writer's look before it writes (the sizes, the
// last header and MSGINFO.BBS only, so its cost does not grow with the
// base) and korvald-check (every header). A rule changed here changes for
// both, so the writer never refuses what the check calls clean or the other
// way round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "msgbase/hudson/hudson.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/msg_info_record.h"
#include "msgbase/hudson/rollback_record.h"

namespace korvald::msgbase {

using Rule = std::optional<std::string>;

// The most of each file a base can use, in bytes: kMostMessageRecords
// records, and MSGTXT.BBS the blocks a 16-bit start block reaches
// (hudson.h).
std::uint64_t UsableBytes(BaseFileIndex file);

// The record files (all but MSGINFO.BBS) hold whole records only.
Rule TornRecord(BaseFileIndex file, std::uint64_t size);
// MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS describe the same messages.
Rule UnequalRecordCounts(const BaseSizes& sizes);
// MSGINFO.BBS is its one record, or empty in a base without messages.
Rule WrongInfoSize(std::uint64_t info_size, std::uint64_t headers);
// A file longer than a base can use; its usable part is what counts.
Rule LongerThanUsable(BaseFileIndex file, std::uint64_t size);

// The sizes' rules in the order the writer meets them: the first broken
// one, or nothing.
Rule SizeProblem(const BaseSizes& sizes);

// A header's text lies inside MSGTXT.BBS (of text_blocks blocks).
Rule TextOutsideFile(const MsgHdrRecord& header, std::uint64_t record, std::uint64_t text_blocks);
// MSGINFO.BBS's highest number is at least every message's number, or new
// messages would repeat numbers.
Rule HighestBelow(std::uint16_t info_highest, std::uint32_t message_number);
// $FFFF in MSGIDX.BBS marks a deleted message, so readers skip a live
// message of that number and cannot delete it.
Rule LiveNumberedAsDeleted(const MsgHdrRecord& header, std::uint64_t record);

// The counters with one message more, as an append writes them: changed
// in place in MSGINFO.BBS's bytes (kMsgInfoRecordSize of them), or as a
// record.
void CountMessageAdded(const MsgHdrRecord& header, std::uint8_t* info);
MsgInfoRecord WithMessageAdded(MsgInfoRecord info, const MsgHdrRecord& header);
// The counters without one message, as a deletion writes them, all but the
// lowest number (which moves up when it was this message's).
MsgInfoRecord WithMessageDeleted(MsgInfoRecord info, const MsgHdrRecord& header);

// How a message is named in findings.
std::string MessageName(const MsgHdrRecord& header, std::uint64_t record);

}  // namespace korvald::msgbase
