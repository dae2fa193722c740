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
//    receiver's CRC, and the fixed header rewritten last with ActiveMsgs
//    and ModCounter one up and every other byte as it was.
//  - One message deleted: the 76 bytes of its header rewritten with the
//    deleted attribute added and nothing else changed, then the fixed
//    header with ActiveMsgs one down and ModCounter one up; the index
//    entry of its number must point at that header.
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
