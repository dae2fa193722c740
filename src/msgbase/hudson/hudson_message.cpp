// A message of the interface as the Hudson base stores it, and a stored
// header as the interface speaks of it.
#include <algorithm>
#include <array>
#include <string>

#include "common/crc32c.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/message_text.h"
#include "msgbase/records/codec.h"

namespace korvald::msgbase {
namespace {

constexpr std::string_view kPidControl = "\x01PID: ";

std::uint64_t TearLineLength(std::string_view id) {
  return 3 + (id.empty() ? 0 : 1 + std::min<std::size_t>(id.size(), 35)) + 1;
}

}  // namespace

MsgHdrRecord HudsonHeaderOf(const Message& message) {
  MsgHdrRecord header;
  header.MsgAttr = static_cast<std::uint8_t>((message.Private ? kMsgAttrPrivate : 0) |
                                             (message.Local ? kMsgAttrLocal : 0));
  // The board has 8 bits: an area beyond them must not land on the board
  // of its low bits, but be refused as no board (0).
  header.Board = message.Area <= 0xFF ? static_cast<std::uint8_t>(message.Area) : 0;
  header.WhoTo = CountedStr<35>(message.Recipient);
  header.WhoFrom = CountedStr<35>(message.Sender);
  header.Subject = CountedStr<72>(message.Subject);
  return header;
}

TextBlockList HudsonTextOf(const Message& message) {
  std::string control(kPidControl);
  control.append(message.ProgramId);
  control.push_back('\r');
  TextBlockList text = CreateTextBlockList(control);
  if (!message.RunKey.empty()) AppendText(text, RunKeyLine(message.RunKey));
  std::string line;
  for (const std::string& body_line : message.Body->Lines) {
    line.assign(body_line);
    line.push_back('\r');
    AppendText(text, line);
  }
  AppendText(text, "\r\r");
  AppendTearLine(text, message.ProgramId);
  return text;
}

std::uint64_t HudsonStreamLength(const Message& message) {
  const std::uint64_t control = kPidControl.size() + message.ProgramId.size() + 1;
  const std::uint64_t key = message.RunKey.empty() ? 0 : RunKeyLine(message.RunKey).size();
  return control + key + BodyCharacters(message.Body->Lines) + 2 + TearLineLength(message.ProgramId);
}

MessagePrint PrintOf(const MsgHdrRecord& header) {
  std::array<std::uint8_t, kMsgHdrRecordSize> bytes{};
  EncodeMsgHdrRecord(header, bytes.data());
  MessagePrint print;
  print.Header = Crc32c(bytes.data(), bytes.size());
  // What a pack rewrites, as zeros: the number and the start block.
  codec::PutU16(bytes.data(), kMsgNumOffset, 0);
  codec::PutU16(bytes.data(), kStartBlockOffset, 0);
  print.PlaceFree = Crc32c(bytes.data(), bytes.size());
  return print;
}

void FillFactsOfHeader(const MsgHdrRecord& header, std::uint64_t record, MessageFacts* facts) {
  facts->Location = {header.MsgNum, record};
  facts->Area = header.Board;
  facts->Date.assign(header.PostDate.View());
  facts->Time.assign(header.PostTime.View());
  facts->Recipient.assign(header.WhoTo.View());
  facts->Subject.assign(header.Subject.View());
  facts->Deleted = (header.MsgAttr & kMsgAttrDeleted) != 0;
  facts->Print = PrintOf(header);
  facts->TextStart = header.StartBlock;
  facts->TextLength = header.NumBlocks;
}

MessageFacts FactsOfHeader(const MsgHdrRecord& header, std::uint64_t record) {
  MessageFacts facts;
  FillFactsOfHeader(header, record, &facts);
  return facts;
}

BaseLimits HudsonBase::Limits(std::string_view program_id) const {
  // The control lines (the program's, the run key's) and the tear line,
  // and the two empty lines before it.
  const std::uint64_t frame = kPidControl.size() + program_id.size() + 1 + kRunKeyLineLength + 2 +
                              TearLineLength(program_id);
  return {35, 72, static_cast<std::uint64_t>(kMaxBlocksPerMessage) * kBlockCapacity - frame};
}

namespace {

std::uint64_t BlocksOf(const Message& message) {
  const std::uint64_t length = HudsonStreamLength(message);
  return std::max<std::uint64_t>(1, (length + kBlockCapacity - 1) / kBlockCapacity);
}

}  // namespace

bool HudsonBase::HoldsArea(std::uint32_t area) const {
  return IsHudsonBoard(area);
}

BaseStatus HudsonBase::Fits(const Message& message) const {
  if (!HoldsArea(message.Area)) return BaseStatus::Fail(BaseFailure::kBoardOutOfRange);
  if (BlocksOf(message) > kMaxBlocksPerMessage) return BaseStatus::Fail(BaseFailure::kMessageTooLong);
  return BaseStatus::Ok();
}

MessageCost HudsonBase::CostOf(const Message& message) const {
  MessageCost cost;
  cost.Takes[0] = BlocksOf(message);
  return cost;
}

std::string HudsonBase::DescribePlace(const MessageLocation& at) const {
  return "record " + std::to_string(at.Place);
}

}  // namespace korvald::msgbase
