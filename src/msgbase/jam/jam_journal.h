// A JAM base's own knowledge of its journals (rollback_judge.h): the three
// changes korvald makes to a JAM base, and nothing else, are this base's.
//
//  - A new base: the fixed header of a base just made, appended to a .JHR
//    that was empty, with every other file empty.
//  - One message appended as JamBase builds it: its text at the end of
//    .JDT (the journal holds its size only, as a Hudson journal holds a
//    text's), its header and subfields at the end of .JHR in the shape
//    EncodeJamMessage makes them (numbered BaseMsgNum + the old entries,
//    pointing at the text's old end, this program's subfields only), its
//    index entry at the end of .JDX pointing at that header with its
//    receiver's CRC, and last the fixed header's counters (its 8 bytes
//    at offset 8, nothing else of it) with ModCounter and ActiveMsgs one
//    up. The base's own fixed header must be a JAM base's with the
//    BaseMsgNum the message was numbered from.
//  - One message deleted: the 76 bytes of its header rewritten with the
//    deleted attribute added and nothing else changed, then the counters
//    with ModCounter one up and ActiveMsgs one down; the index entry of
//    its number must point at that header.
//
// A journal of the earlier shape, which held the whole fixed header
// before and after, is of none of these: it is refused, and the base with
// it, until a sysop looks (it was never released).
//
// The files are listed in JamFileIndex order (.JHR, .JDT, .JDX, .JLR);
// .JLR is never written.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "msgbase/jam/jam.h"
#include "msgbase/jam/plan.h"
#include "msgbase/journal.h"
#include "msgbase/rollback_judge.h"

namespace korvald::msgbase::jam {

extern const JournalShape kJamJournal;

using JamFileIds = std::array<FileId, kJamFileCount>;

// What a plan (plan.h) is journalled as: its writes but the text's, which
// the sizes of .JDT describe. adds_message for an append's plan.
void FillJamJournal(const JamPlan& plan, const JamFileIds& ids, bool adds_message, std::string_view writer,
                    Journal* journal);

// A whole journal of a JAM base; false for anything else (a Hudson one).
bool DecodeJamJournal(const std::uint8_t* bytes, std::size_t length, Journal* journal);

// The text of the KORVALD-RUN kludge of a run key ("KORVALD-RUN: <key>"),
// as an FTS kludge subfield holds it, and the key of such a text.
std::string JamRunKeyKludge(std::string_view key);
std::optional<std::string> JamRunKeyOf(std::string_view kludge);

}  // namespace korvald::msgbase::jam
