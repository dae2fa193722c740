// What a JAM base must be for its readers and its next writer, as small
// rules over sizes and decoded records. Each rule gives the finding's text
// in the one wording a sysop sees everywhere, or nothing when the base
// keeps the rule.
//
// korvald-check applies them to every index entry and header
// (check.h); a writer's look before it appends applies those that cost
// the same whatever the base's size (the fixed header, the sizes, the last
// index entry and its header), so the writer never refuses what the check
// calls clean.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/index_record.h"
#include "msgbase/jam/reader.h"

namespace korvald::msgbase::jam {

using Rule = std::optional<std::string>;

// .JHR holds the whole fixed header ...
Rule ShortFixedHeader(const JamBytes& base);
// ... which begins with the signature ...
Rule WrongSignature(const JamBytes& base, const JamFixedHeaderRecord& fixed);
// ... and numbers messages from 1 up.
Rule BaseNumberZero(const JamBytes& base, const JamFixedHeaderRecord& fixed);
// Every JAM program opens all four files.
Rule MissingFile(const JamBytes& base, JamFileIndex file);
// .JDX and .JLR hold whole records only.
Rule TornRecords(const JamBytes& base, JamFileIndex file);
// The base has no password (PasswordCRC kJamNoCrc); with another value
// readers may ask for one before they open the area. Only a note: a
// password may be meant.
Rule PasswordSet(const JamBytes& base, const JamFixedHeaderRecord& fixed);
// .JDX no longer than message numbers reach from BaseMsgNum.
Rule IndexLongerThanNumbers(const JamBytes& base, const JamFixedHeaderRecord& fixed);
// ActiveMsgs cannot count more messages than there are numbers in use.
Rule MoreActiveThanEntries(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t entries);
// ActiveMsgs counts the live (not deleted) messages.
Rule ActiveMessagesDisagree(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t live);

// An index entry points at a whole message header of .JHR.
Rule EntryPointsNowhere(const JamBytes& base, std::uint64_t number, const JamMessageHeader& header);
// The header of message n says it is message n.
Rule NumberUnlikeEntry(std::uint64_t number, const JamMessageHeader& header);
// The header has the one layout there is.
Rule UnknownRevision(std::uint64_t number, const JamMessageHeader& header);
// The index entry's CRC is the receiver's; a deleted message's may also be
// kJamNoCrc, as the common JAM library leaves it.
Rule ReceiverCrcDisagrees(std::uint64_t number, const JamIndexRecord& entry, const JamMessageHeader& header);
// The message's text lies inside .JDT.
Rule TextOutsideFile(const JamBytes& base, std::uint64_t number, const JamMsgHeaderRecord& header);

// What a writer needs room for, judged on the sizes it read under the
// lock. The next message's number, BaseMsgNum + the entries, is one JAM
// can give ...
Rule NoNumbersLeft(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t entries);
// ... and adding bytes at the end of a file keeps it within
// kJamFileSizeLimit.
Rule FileWouldOutgrowOffsets(const JamBytes& base, JamFileIndex file, std::uint64_t size, std::uint64_t adding);
// A live message being deleted is one that ActiveMsgs counts.
Rule NoActiveMessageToUncount(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t number);

// How a message is named in findings.
std::string JamMessageName(std::uint64_t number);
// A CRC as findings show it ("$C4E78E22").
std::string JamCrcText(std::uint32_t crc);

}  // namespace korvald::msgbase::jam
