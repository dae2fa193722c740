#include "msgbase/jam/new_message.h"

#include <cstdio>
#include <string_view>

#include "msgbase/jam/name_crc.h"

namespace korvald::msgbase::jam {
namespace {

// Of a tear line, as many characters of the program id as a Hudson
// message of this program shows.
constexpr std::size_t kTearLineIdLength = 35;

std::string Num(std::uint64_t n) { return std::to_string(n); }

// A subfield JAM limits, with the field's name as findings give it.
Rule FieldProblem(std::string_view what, const std::string& bytes, std::size_t limit) {
  if (bytes.size() > limit) {
    return std::string(what) + " takes " + Num(bytes.size()) + " bytes; a JAM base holds at most " + Num(limit);
  }
  if (bytes.find('\0') != std::string::npos) {
    return std::string(what) + " holds a NUL byte, where JAM readers would take it to end";
  }
  return std::nullopt;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::string DateText(const platform::LocalDateTime& when) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.Year, when.Month, when.Day, when.Hour,
                when.Minute, when.Second);
  return text;
}

}  // namespace

std::uint64_t JamEncodedMessage::HeaderSize() const { return kJamMsgHeaderRecordSize + JamSubfieldsSize(Subfields); }

std::string JamTearLine(std::string_view program_id) {
  std::string line = "---";
  if (!program_id.empty()) {
    line += ' ';
    line += program_id.substr(0, kTearLineIdLength);
  }
  return line + "\r";
}

bool JamLocalSeconds(const platform::LocalDateTime& when, std::uint32_t* seconds) {
  const std::int64_t total = DaysFromEpoch(when.Year, when.Month, when.Day) * 86400 + when.Hour * 3600 +
                             when.Minute * 60 + when.Second;
  if (total < 0 || total > std::int64_t{0xFFFFFFFF}) return false;
  *seconds = static_cast<std::uint32_t>(total);
  return true;
}

platform::LocalDateTime JamDateTimeOf(std::uint32_t seconds) {
  // The civil date of a day count, the inverse of DaysFromEpoch.
  const std::int64_t days = seconds / 86400 + 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;  // March is 0
  platform::LocalDateTime when;
  when.Day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  when.Month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  when.Year = static_cast<int>(year_of_era + era * 400 + (when.Month <= 2 ? 1 : 0));
  const std::uint32_t second_of_day = seconds % 86400;
  when.Hour = static_cast<int>(second_of_day / 3600);
  when.Minute = static_cast<int>(second_of_day / 60 % 60);
  when.Second = static_cast<int>(second_of_day % 60);
  return when;
}

Rule EncodeJamHeader(const JamNewMessage& message, JamEncodedMessage* encoded) {
  if (Rule problem = FieldProblem("the recipient's name", message.Recipient, kJamNameFieldLimit)) return problem;
  if (Rule problem = FieldProblem("the sender's name", message.Sender, kJamNameFieldLimit)) return problem;
  if (Rule problem = FieldProblem("the subject", message.Subject, kJamNameFieldLimit)) return problem;
  if (Rule problem = FieldProblem("the program id", message.ProgramId, kJamPidLimit)) return problem;

  JamMsgHeaderRecord& header = encoded->Header;
  header = JamMsgHeaderRecord{};
  if (!JamLocalSeconds(message.Written, &header.DateWritten)) {
    return "the date written, " + DateText(message.Written) + ", lies outside the years 1970 to 2106 that JAM dates "
                                                               "reach";
  }
  header.Attribute = kJamAttrTypeLocal;
  if (message.Private) header.Attribute |= kJamAttrPrivate;
  if (message.Local) header.Attribute |= kJamAttrLocal;

  // Each subfield written over the one before it in the same place, so
  // that a writer encoding message after message keeps its buffers.
  std::vector<JamSubfieldRecord>& fields = encoded->Subfields;
  std::size_t used = 0;
  const auto field = [&](JamSubfieldId id, std::string_view tag, std::string_view data) {
    if (fields.size() <= used) fields.emplace_back();
    JamSubfieldRecord& f = fields[used++];
    f.LoId = id;
    f.HiId = 0;
    f.Data.assign(tag);
    f.Data.append(data);
  };
  field(kJamSenderName, {}, message.Sender);
  field(kJamReceiverName, {}, message.Recipient);
  field(kJamSubject, {}, message.Subject);
  if (!message.ProgramId.empty()) field(kJamPid, {}, message.ProgramId);
  if (!message.RunKey.empty()) field(kJamFtsKludge, "KORVALD-RUN: ", message.RunKey);
  fields.resize(used);
  header.SubfieldLen = static_cast<std::uint32_t>(JamSubfieldsSize(fields));
  encoded->ReceiverCrc = JamNameCrc(message.Recipient);
  return std::nullopt;
}

void EncodeJamText(std::span<const std::string> lines, std::string_view program_id, std::string* text) {
  text->clear();
  for (const std::string& line : lines) {
    *text += line;
    *text += '\r';
  }
  *text += "\r\r";
  *text += JamTearLine(program_id);
}

Rule EncodeJamMessage(const JamNewMessage& message, JamEncodedMessage* encoded) {
  *encoded = JamEncodedMessage{};
  if (Rule problem = EncodeJamHeader(message, encoded)) return problem;
  EncodeJamText(message.Lines, message.ProgramId, &encoded->Text);
  return std::nullopt;
}

}  // namespace korvald::msgbase::jam
