#include "msgbase/jam/plan.h"

#include <string>

#include "msgbase/jam/index_record.h"
#include "msgbase/jam/msg_header_record.h"
#include "msgbase/records/codec.h"

namespace korvald::msgbase::jam {
namespace {

std::vector<std::uint8_t> FixedBytes(const JamFixedHeaderRecord& fixed) {
  std::vector<std::uint8_t> bytes(kJamFixedHeaderRecordSize);
  EncodeJamFixedHeaderRecord(fixed, bytes.data());
  return bytes;
}

std::vector<std::uint8_t> HeaderBytes(const JamMsgHeaderRecord& header) {
  std::vector<std::uint8_t> bytes(kJamMsgHeaderRecordSize);
  EncodeJamMsgHeaderRecord(header, bytes.data());
  return bytes;
}

// Bytes added at the end of a file; nothing for none.
void Add(JamPlan& plan, JamFileIndex file, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::uint64_t at = plan.NewSizes[file];
  plan.NewSizes[file] = at + bytes.size();
  plan.Writes.push_back({file, at, std::move(bytes), {}});
}

void StartPlan(const JamState& state, JamPlan* plan) {
  *plan = JamPlan{};
  plan->OldSizes = state.Sizes;
  plan->NewSizes = state.Sizes;
  plan->OldFixed = state.Fixed;
  plan->NewFixed = state.Fixed;
}

}  // namespace

JamWrite JamCountersWrite(const JamFixedHeaderRecord& before, const JamFixedHeaderRecord& after) {
  const auto counters = [](const JamFixedHeaderRecord& fixed) {
    std::vector<std::uint8_t> bytes(kJamCountersSize);
    codec::PutU32(bytes.data(), 0, fixed.ModCounter);
    codec::PutU32(bytes.data(), 4, fixed.ActiveMsgs);
    return bytes;
  };
  return {kJamHeaderFile, kJamCountersOffset, counters(after), counters(before)};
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
  for (std::size_t i = 0; i < kJamFileCount; ++i) plan->Creates[i] = !state.Exists[i];
  JamFixedHeaderRecord fixed;  // the signature, no password, BaseMsgNum 1, the rest 0
  fixed.DateCreated = date_created;
  plan->OldFixed = JamFixedHeaderRecord{};
  plan->NewFixed = fixed;
  Add(*plan, kJamHeaderFile, FixedBytes(fixed));
  return std::nullopt;
}

JamLook PlanJamAppend(const JamBytes& base, const JamState& state, const JamEncodedMessage& message, JamPlan* plan) {
  if (JamLook room = RoomFor(base, state, message)) return room;
  StartPlan(state, plan);
  const std::uint64_t number = std::uint64_t{state.Fixed.BaseMsgNum} + state.Entries();
  plan->MessageNumber = static_cast<std::uint32_t>(number);

  JamMsgHeaderRecord header = message.Header;
  header.MessageNumber = plan->MessageNumber;
  header.TxtOffset = static_cast<std::uint32_t>(state.Sizes[kJamTextFile]);
  header.TxtLen = static_cast<std::uint32_t>(message.Text.size());
  std::vector<std::uint8_t> header_bytes;
  EncodeJamMessageHeader(header, message.Subfields, &header_bytes);
  JamIndexRecord entry;
  entry.UserCrc = message.ReceiverCrc;
  entry.HdrOffset = static_cast<std::uint32_t>(state.Sizes[kJamHeaderFile]);
  std::vector<std::uint8_t> entry_bytes(kJamIndexRecordSize);
  EncodeJamIndexRecord(entry, entry_bytes.data());

  Add(*plan, kJamTextFile, std::vector<std::uint8_t>(message.Text.begin(), message.Text.end()));
  Add(*plan, kJamHeaderFile, std::move(header_bytes));
  Add(*plan, kJamIndexFile, std::move(entry_bytes));
  ++plan->NewFixed.ActiveMsgs;
  ++plan->NewFixed.ModCounter;
  plan->Writes.push_back(JamCountersWrite(plan->OldFixed, plan->NewFixed));
  return std::nullopt;
}

Rule PlanJamDelete(const JamBytes& base, const JamState& state, std::uint64_t number, const JamMessageHeader& header,
                   JamPlan* plan) {
  if (Rule nowhere = EntryPointsNowhere(base, number, header)) return nowhere;
  if (Rule unlike = NumberUnlikeEntry(number, header)) return unlike;
  StartPlan(state, plan);
  plan->MessageNumber = static_cast<std::uint32_t>(number);
  if (header.Header.Deleted()) return std::nullopt;
  if (Rule uncounted = NoActiveMessageToUncount(base, state.Fixed, number)) return uncounted;

  JamMsgHeaderRecord deleted = header.Header;
  deleted.Attribute |= kJamAttrDeleted;
  plan->Writes.push_back({kJamHeaderFile, header.Offset, HeaderBytes(deleted), HeaderBytes(header.Header)});
  --plan->NewFixed.ActiveMsgs;
  ++plan->NewFixed.ModCounter;
  plan->Writes.push_back(JamCountersWrite(plan->OldFixed, plan->NewFixed));
  return std::nullopt;
}

JamPutBack PutBackOf(const JamPlan& plan) {
  JamPutBack back;
  for (auto write = plan.Writes.rbegin(); write != plan.Writes.rend(); ++write) {
    if (write->InPlace()) back.Restores.push_back({write->File, write->Offset, write->Before, write->Bytes});
  }
  back.CutTo = plan.OldSizes;
  back.Removes = plan.Creates;
  return back;
}

}  // namespace korvald::msgbase::jam
