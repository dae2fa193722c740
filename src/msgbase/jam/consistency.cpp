#include "msgbase/jam/consistency.h"

#include <cstdio>

namespace korvald::msgbase::jam {
namespace {

std::string Num(std::uint64_t n) { return std::to_string(n); }

std::string Bytes(std::uint64_t n) { return Num(n) + (n == 1 ? " byte" : " bytes"); }

std::size_t RecordSize(JamFileIndex file) {
  return file == kJamIndexFile ? kJamIndexRecordSize : kJamLastReadRecordSize;
}

}  // namespace

std::string JamMessageName(std::uint64_t number) { return "message " + Num(number); }

std::string JamCrcText(std::uint32_t crc) {
  char text[10];
  std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(crc));
  return text;
}

Rule ShortFixedHeader(const JamBytes& base) {
  const std::uint64_t size = base.Size(kJamHeaderFile);
  if (size >= kJamFixedHeaderRecordSize) return std::nullopt;
  return base.Name(kJamHeaderFile) + " holds " + Bytes(size) + ", less than the " + Num(kJamFixedHeaderRecordSize) +
         "-byte fixed header of a JAM base";
}

Rule WrongSignature(const JamBytes& base, const JamFixedHeaderRecord& fixed) {
  if (fixed.SignatureIsJam()) return std::nullopt;
  return base.Name(kJamHeaderFile) + " does not begin with the JAM signature: it is no JAM base, or its fixed "
                                     "header is damaged";
}

Rule BaseNumberZero(const JamBytes& base, const JamFixedHeaderRecord& fixed) {
  if (fixed.BaseMsgNum != 0) return std::nullopt;
  return base.Name(kJamHeaderFile) + " gives 0 as BaseMsgNum, the number of its first message; numbers begin at 1";
}

Rule MissingFile(const JamBytes& base, JamFileIndex file) {
  if (base.Exists(file)) return std::nullopt;
  return base.Name(file) + " is missing; JAM programs open all four files of a base";
}

Rule TornRecords(const JamBytes& base, JamFileIndex file) {
  const std::uint64_t size = base.Size(file);
  const std::size_t record = RecordSize(file);
  if (size % record == 0) return std::nullopt;
  return base.Name(file) + " ends in a torn record: " + Bytes(size) + " are not whole records of " + Num(record);
}

Rule PasswordSet(const JamBytes& base, const JamFixedHeaderRecord& fixed) {
  if (fixed.PasswordCrc == kJamNoCrc) return std::nullopt;
  std::string text = base.Name(kJamHeaderFile) + " gives " + JamCrcText(fixed.PasswordCrc) +
                     " as the CRC of the base's password (PasswordCRC), not " + JamCrcText(kJamNoCrc) +
                     " for none: RemoteAccess and other readers may ask for a password before they open the area";
  // Debian's 64-bit build of crashmail lowers the upper three bytes of
  // "none" by one each time it writes the fixed header back ($FEFEFEFF
  // after its first message).
  const std::uint32_t high = fixed.PasswordCrc >> 8;
  if ((fixed.PasswordCrc & 0xFF) == 0xFF && high % 0x10101 == 0 && high / 0x10101 >= 0x80) {
    text += "; a value of this shape is what crashmail's 64-bit build makes of none, lower each time it writes the "
            "fixed header";
  }
  return text;
}

Rule IndexLongerThanNumbers(const JamBytes& base, const JamFixedHeaderRecord& fixed) {
  const std::uint64_t entries = base.Size(kJamIndexFile) / kJamIndexRecordSize;
  const std::uint64_t usable = UsableJamIndexEntries(base, fixed);
  if (entries <= usable) return std::nullopt;
  return base.Name(kJamIndexFile) + " holds " + Num(entries) + " entries, more than the message numbers from " +
         Num(fixed.BaseMsgNum) + " to " + Num(kJamHighestMsgNum) + " reach; only its first " + Num(usable) +
         " are read";
}

Rule MoreActiveThanEntries(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t entries) {
  if (fixed.ActiveMsgs <= entries) return std::nullopt;
  return base.Name(kJamHeaderFile) + " counts " + Num(fixed.ActiveMsgs) + " active messages (ActiveMsgs) but " +
         base.Name(kJamIndexFile) + " holds only " + Num(entries) + (entries == 1 ? " entry" : " entries");
}

Rule ActiveMessagesDisagree(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t live) {
  if (fixed.ActiveMsgs == live) return std::nullopt;
  return base.Name(kJamHeaderFile) + " counts " + Num(fixed.ActiveMsgs) + " active messages (ActiveMsgs) but " +
         Num(live) + " are in the base (not deleted)";
}

Rule EntryPointsNowhere(const JamBytes& base, std::uint64_t number, const JamMessageHeader& header) {
  const std::string entry = "the index entry of " + JamMessageName(number) + " points at offset " +
                            Num(header.Offset) + " of " + base.Name(kJamHeaderFile);
  switch (header.State) {
    case JamHeaderState::kWhole: return std::nullopt;
    case JamHeaderState::kInFixedHeader: return entry + ", inside its fixed header";
    case JamHeaderState::kBeyondFile:
      return entry + ", beyond its end (" + Bytes(base.Size(kJamHeaderFile)) + ")";
    case JamHeaderState::kNoSignature: return entry + ", where no message header begins";
    case JamHeaderState::kTorn: return entry + ", where a torn header ends the file";
    case JamHeaderState::kBadSubfields:
      return entry + ", a header whose subfields do not end where its SubfieldLen (" +
             Num(header.Header.SubfieldLen) + ") says";
  }
  return std::nullopt;
}

Rule NumberUnlikeEntry(std::uint64_t number, const JamMessageHeader& header) {
  if (!header.Whole() || header.Header.MessageNumber == number) return std::nullopt;
  return "the header of " + JamMessageName(number) + " gives " + Num(header.Header.MessageNumber) +
         " as its number";
}

Rule UnknownRevision(std::uint64_t number, const JamMessageHeader& header) {
  if (!header.Whole() || header.Header.Revision == kJamRevision) return std::nullopt;
  return "the header of " + JamMessageName(number) + " has revision " + Num(header.Header.Revision) + "; " +
         Num(kJamRevision) + " is the only one there is, so its fields may be misread";
}

Rule ReceiverCrcDisagrees(std::uint64_t number, const JamIndexRecord& entry, const JamMessageHeader& header) {
  if (!header.Whole()) return std::nullopt;
  const std::uint32_t expected = header.ReceiverCrc();
  if (entry.UserCrc == expected || (header.Header.Deleted() && entry.UserCrc == kJamNoCrc)) return std::nullopt;
  // Past the part of the subfields that is read, the receiver may be.
  if (!header.HasReceiver() && header.SubfieldsCut) return std::nullopt;
  const std::string whose = header.HasReceiver() ? "its receiver \"" + std::string(header.Field(kJamReceiverName)) + "\""
                                                 : "a message without a receiver";
  return "the index entry of " + JamMessageName(number) + " gives " + JamCrcText(entry.UserCrc) +
         " as the receiver's CRC, but " + whose + " has " + JamCrcText(expected) +
         "; searches by name miss the message";
}

Rule TextOutsideFile(const JamBytes& base, std::uint64_t number, const JamMsgHeaderRecord& header) {
  const std::uint64_t start = header.TxtOffset, end = start + header.TxtLen;
  const std::uint64_t size = base.Size(kJamTextFile);
  // A message without text points nowhere, wherever its offset says.
  if (header.TxtLen == 0 || end <= size) return std::nullopt;
  return "the text of " + JamMessageName(number) + " takes bytes " + Num(start) + " to " + Num(end - 1) + " of " +
         base.Name(kJamTextFile) + ", which holds " + Bytes(size);
}

Rule NoNumbersLeft(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t entries) {
  const std::uint64_t next = fixed.BaseMsgNum + entries;
  if (next <= kJamHighestMsgNum) return std::nullopt;
  return base.Name(kJamIndexFile) + " has no message number left: its " + Num(entries) + " entries from " +
         Num(fixed.BaseMsgNum) + " on reach " + Num(kJamHighestMsgNum) + ", the highest number of a JAM base";
}

Rule FileWouldOutgrowOffsets(const JamBytes& base, JamFileIndex file, std::uint64_t size, std::uint64_t adding) {
  if (size <= kJamFileSizeLimit && adding <= kJamFileSizeLimit - size) return std::nullopt;
  return base.Name(file) + " holds " + Bytes(size) + "; " + Bytes(adding) + " more would take it past the " +
         Num(kJamFileSizeLimit) + " bytes that the 32-bit offsets of a JAM base reach";
}

Rule NoActiveMessageToUncount(const JamBytes& base, const JamFixedHeaderRecord& fixed, std::uint64_t number) {
  if (fixed.ActiveMsgs != 0) return std::nullopt;
  return base.Name(kJamHeaderFile) + " counts 0 active messages (ActiveMsgs) but " + JamMessageName(number) +
         " is not deleted";
}

}  // namespace korvald::msgbase::jam
