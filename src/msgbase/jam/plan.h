// The changes this program makes to a JAM base, planned before the first
// byte is written, as the list of writes in the order they are made, with
// the files' sizes before and after and, for every byte overwritten, what
// it held. A journal records the plan; whatever part of it reached the
// files when a write failed or the program was killed, the base is put
// back as it was by cutting each file to its old size and writing back
// the before-images (PutBackOf), or finished by making the writes again.
//
// Each plan writes the fixed header last: until it is written, ModCounter
// tells every other program that nothing changed, and until the index
// entry before it is written, no reader finds the new header or text.
//
//  - Create: a new base as the proposal makes one, the four files with
//    the 1024-byte fixed header (signature, DateCreated, ModCounter 0,
//    ActiveMsgs 0, no password, BaseMsgNum 1).
//  - Append: the text at the end of .JDT, the header and its subfields at
//    the end of .JHR, the index entry at the end of .JDX, and ModCounter
//    and ActiveMsgs one up (the 8 bytes of the counters only). The message is numbered
//    BaseMsgNum + the index entries.
//  - Delete, as JAM programs delete: the deleted attribute set in the
//    header where it is, ModCounter one up and ActiveMsgs one down. The index entry stays as it is: it still points at
//    the header, so a pack finds the message and removes it, and a reader
//    that searches by the receiver's CRC meets the deleted attribute in
//    the header, which every reader must heed whatever the CRC (other
//    programs leave it too); writing it to "no CRC" would be one more
//    write to put back for nothing a reader needs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "msgbase/jam/consistency.h"
#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/jam.h"
#include "msgbase/jam/look.h"
#include "msgbase/jam/new_message.h"
#include "msgbase/jam/reader.h"

namespace korvald::msgbase::jam {

struct JamWrite {
  JamFileIndex File = kJamHeaderFile;
  std::uint64_t Offset = 0;
  std::vector<std::uint8_t> Bytes;
  // What the write overwrites, as long as Bytes; empty for bytes added at
  // the end of the file (Offset is then its old size).
  std::vector<std::uint8_t> Before;

  bool InPlace() const { return !Before.empty(); }
};

struct JamPlan {
  JamSizes OldSizes{};
  JamSizes NewSizes{};
  // The files the plan makes (empty, before any write): a new base's.
  std::array<bool, kJamFileCount> Creates{};
  std::vector<JamWrite> Writes;  // in order; none when there is nothing to do
  std::uint32_t MessageNumber = 0;  // the message appended or deleted
  JamFixedHeaderRecord OldFixed;    // before the plan (a new base: none read)
  JamFixedHeaderRecord NewFixed;    // as the last write leaves it
};

// The counters of the fixed header (kJamCountersOffset) rewritten in
// place from before's to after's: the last write of an append and of a
// deletion.
JamWrite JamCountersWrite(const JamFixedHeaderRecord& before, const JamFixedHeaderRecord& after);

// A new base where the state is Missing: the files that are not there are
// made, those that are (empty; a .JLR as it is) are kept. Any other state
// is refused, naming the file that holds bytes. date_created: local Unix
// seconds.
Rule PlanJamCreate(const JamBytes& base, const JamState& state, std::uint32_t date_created, JamPlan* plan);

// The message appended to a base the look passed; a message it has no room
// for is refused (RoomFor).
JamLook PlanJamAppend(const JamBytes& base, const JamState& state, const JamEncodedMessage& message, JamPlan* plan);

// Message number deleted, its header as read at its index entry's offset.
// A header that is not whole or not of that number is refused; one that
// is deleted already gives a plan with no writes.
Rule PlanJamDelete(const JamBytes& base, const JamState& state, std::uint64_t number, const JamMessageHeader& header,
                   JamPlan* plan);

// What puts a base back as it was before a plan, however many of its
// writes reached the files, whole or torn: first the before-images of the
// writes in place, the last written first, then every file cut back to its
// old size, then the files the plan made removed.
struct JamPutBack {
  std::vector<JamWrite> Restores;
  JamSizes CutTo{};
  std::array<bool, kJamFileCount> Removes{};
};
JamPutBack PutBackOf(const JamPlan& plan);

}  // namespace korvald::msgbase::jam
