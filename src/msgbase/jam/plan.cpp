/*
 * Works out, without touching a file, the ordered writes that create a base, append a message or
 * delete one. Each planner first refuses what cannot be done, then StartPlan copies sizes and
 * counters from the state, and a Writes object hands out entries to fill in. NewSizes grows with
 * the appended bytes and so gives the offset of the next append. PutBackOf turns a finished plan
 * into the steps that undo it.
 */
#include "msgbase/jam/plan.h"

#include <string>

#include "msgbase/jam/index_record.h"
#include "msgbase/jam/msg_header_record.h"
#include "msgbase/records/codec.h"

namespace korvald::msgbase::jam {
namespace {

// A plan's writes are made over those of the plan made before in the same
// JamPlan, element by element, so that a writer planning message after
// message keeps their buffers.
class Writes {
 public:
  explicit Writes(JamPlan& plan) : plan_(plan) {}
  // Drops entries left over from a longer earlier plan, on every way out of a planner. A deletion
  // that returns early with used_ at 0 thus leaves no writes.
  ~Writes() { plan_.Writes.resize(used_); }
  Writes(const Writes&) = delete;
  Writes& operator=(const Writes&) = delete;

  // The reference points into plan_.Writes, which the next call may reallocate, so fill in and
  // measure one write before asking for another. A stale Before would make InPlace() true for
  // appended bytes, hence the clear.
  JamWrite& Next(JamFileIndex file, std::uint64_t offset) {
    if (plan_.Writes.size() <= used_) plan_.Writes.emplace_back();
    JamWrite& w = plan_.Writes[used_++];
    w.File = file;
    w.Offset = offset;
    w.Bytes.clear();
    w.Before.clear();
    return w;
  }
  // Bytes added at the end of a file, once filled in: its new size.
  JamWrite& Added(JamFileIndex file) { return Next(file, plan_.NewSizes[file]); }
  void Grow(JamFileIndex file, std::size_t length) { plan_.NewSizes[file] += length; }

 private:
  JamPlan& plan_;
  std::size_t used_ = 0;
};

void StartPlan(const JamState& state, JamPlan* plan) {
  plan->OldSizes = state.Sizes;
  plan->NewSizes = state.Sizes;
  plan->Creates = {};
  plan->MessageNumber = 0;
  plan->OldFixed = state.Fixed;
  plan->NewFixed = state.Fixed;
}

// Filling Before is what marks this write as in place, so that PutBackOf restores the old
// counters.
void PutCounters(const JamFixedHeaderRecord& before, const JamFixedHeaderRecord& after, JamWrite* w) {
  const auto counters = [](const JamFixedHeaderRecord& fixed, std::vector<std::uint8_t>* bytes) {
    bytes->resize(kJamCountersSize);
    codec::PutU32(bytes->data(), 0, fixed.ModCounter);
    codec::PutU32(bytes->data(), 4, fixed.ActiveMsgs);
  };
  w->File = kJamHeaderFile;
  w->Offset = kJamCountersOffset;
  counters(after, &w->Bytes);
  counters(before, &w->Before);
}

}  // namespace

JamWrite JamCountersWrite(const JamFixedHeaderRecord& before, const JamFixedHeaderRecord& after) {
  JamWrite w;
  PutCounters(before, after, &w);
  return w;
}

Rule PlanJamCreate(const JamBytes& base, const JamState& state, std::uint32_t date_created, JamPlan* plan) {
  if (!state.Missing()) {
    for (const JamFileIndex file : {kJamHeaderFile, kJamTextFile, kJamIndexFile}) {
      if (state.Sizes[file] == 0) continue;
      return base.Name(file) + " holds " + std::to_string(state.Sizes[file]) +
             " bytes already; a new base is made only where its files are missing or empty";
    }
  }
  StartPlan(state, plan);
  Writes writes(*plan);
  // A file that exists but is empty is not marked, so undoing the plan cuts it to its old size
  // instead of removing it.
  for (std::size_t i = 0; i < kJamFileCount; ++i) plan->Creates[i] = !state.Exists[i];
  JamFixedHeaderRecord fixed;  // the signature, no password, BaseMsgNum 1, the rest 0
  fixed.DateCreated = date_created;
  plan->OldFixed = JamFixedHeaderRecord{};
  plan->NewFixed = fixed;
  JamWrite& w = writes.Added(kJamHeaderFile);
  w.Bytes.resize(kJamFixedHeaderRecordSize);
  EncodeJamFixedHeaderRecord(fixed, w.Bytes.data());
  writes.Grow(kJamHeaderFile, w.Bytes.size());
  return std::nullopt;
}

JamLook PlanJamAppend(const JamBytes& base, const JamState& state, const JamEncodedMessage& message, JamPlan* plan) {
  if (JamLook room = RoomFor(base, state, message)) return room;
  StartPlan(state, plan);
  Writes writes(*plan);
  // With BaseMsgNum 1 and 10 index entries the new message is 11. The sum is made in 64 bits and
  // narrowed only once RoomFor has let the message through.
  const std::uint64_t number = std::uint64_t{state.Fixed.BaseMsgNum} + state.Entries();
  plan->MessageNumber = static_cast<std::uint32_t>(number);

  if (!message.Text.empty()) {
    JamWrite& text = writes.Added(kJamTextFile);
    text.Bytes.assign(message.Text.begin(), message.Text.end());
    writes.Grow(kJamTextFile, text.Bytes.size());
  }
  JamMsgHeaderRecord header = message.Header;
  header.MessageNumber = plan->MessageNumber;
  // Taken from the state, because NewSizes has already moved past the text: with 5000 bytes there
  // and 300 added, TxtOffset is 5000 and NewSizes 5300. HdrOffset below uses the old size for the
  // same reason.
  header.TxtOffset = static_cast<std::uint32_t>(state.Sizes[kJamTextFile]);
  header.TxtLen = static_cast<std::uint32_t>(message.Text.size());
  JamWrite& header_write = writes.Added(kJamHeaderFile);
  EncodeJamMessageHeader(header, message.Subfields, &header_write.Bytes);
  writes.Grow(kJamHeaderFile, header_write.Bytes.size());

  JamIndexRecord entry;
  entry.UserCrc = message.ReceiverCrc;
  entry.HdrOffset = static_cast<std::uint32_t>(state.Sizes[kJamHeaderFile]);
  JamWrite& entry_write = writes.Added(kJamIndexFile);
  entry_write.Bytes.resize(kJamIndexRecordSize);
  EncodeJamIndexRecord(entry, entry_write.Bytes.data());
  writes.Grow(kJamIndexFile, entry_write.Bytes.size());

  ++plan->NewFixed.ActiveMsgs;
  ++plan->NewFixed.ModCounter;
  PutCounters(plan->OldFixed, plan->NewFixed, &writes.Next(kJamHeaderFile, kJamCountersOffset));
  return std::nullopt;
}

Rule PlanJamDelete(const JamBytes& base, const JamState& state, std::uint64_t number, const JamMessageHeader& header,
                   JamPlan* plan) {
  if (Rule nowhere = EntryPointsNowhere(base, number, header)) return nowhere;
  if (Rule unlike = NumberUnlikeEntry(number, header)) return unlike;
  StartPlan(state, plan);
  Writes writes(*plan);
  plan->MessageNumber = static_cast<std::uint32_t>(number);
  // Returns before the counters change, so deleting a message twice does not lower ActiveMsgs
  // twice.
  if (header.Header.Deleted()) return std::nullopt;
  if (Rule uncounted = NoActiveMessageToUncount(base, state.Fixed, number)) return uncounted;

  JamMsgHeaderRecord deleted = header.Header;
  deleted.Attribute |= kJamAttrDeleted;
  JamWrite& mark = writes.Next(kJamHeaderFile, header.Offset);
  // Only the fixed part of the header is rewritten, at its old length; the subfields stay put and
  // no size grows.
  mark.Bytes.resize(kJamMsgHeaderRecordSize);
  mark.Before.resize(kJamMsgHeaderRecordSize);
  EncodeJamMsgHeaderRecord(deleted, mark.Bytes.data());
  EncodeJamMsgHeaderRecord(header.Header, mark.Before.data());
  --plan->NewFixed.ActiveMsgs;
  ++plan->NewFixed.ModCounter;
  PutCounters(plan->OldFixed, plan->NewFixed, &writes.Next(kJamHeaderFile, kJamCountersOffset));
  return std::nullopt;
}

JamPutBack PutBackOf(const JamPlan& plan) {
  JamPutBack back;
  // Walked backwards so that, where writes overlap, the oldest before-image ends up on top. Each
  // restore swaps the two images; appended bytes need none, since cutting to OldSizes drops them.
  for (auto write = plan.Writes.rbegin(); write != plan.Writes.rend(); ++write) {
    if (write->InPlace()) back.Restores.push_back({write->File, write->Offset, write->Before, write->Bytes});
  }
  back.CutTo = plan.OldSizes;
  back.Removes = plan.Creates;
  return back;
}

}  // namespace korvald::msgbase::jam
