// A message as this program writes it into a JAM base, and its encoding:
// the 76-byte header with its subfields, the receiver's CRC for .JDX and
// the text for .JDT.
//
// The header names the sender, the receiver and the subject in subfields
// and carries the program's PID in a subfield of its own; the text holds no
// kludge line. JAM keeps every kludge that it has a subfield for in that
// subfield (the PID stripped of "^APID: "), and programs that hand a message
// on (tossers, exporters, readers showing kludges) make the ^A line from the
// subfield: a PID in the text as well would reach them twice.
//
// The text is what a Hudson message of this program carries after its
// control line: each line ended by CR, two empty lines, and the tear line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/jam/consistency.h"
#include "msgbase/jam/jam.h"
#include "msgbase/jam/msg_header_record.h"
#include "platform/clock.h"

namespace korvald::msgbase::jam {

struct JamNewMessage {
  // Code page 437 bytes, each at most kJamNameFieldLimit long and without
  // a NUL (readers take a subfield as a C string: "Bob\0x" would be Bob's).
  std::string Recipient;
  std::string Sender;
  std::string Subject;
  platform::LocalDateTime Written;  // local time, stored as local Unix seconds
  bool Private = true;
  bool Local = true;  // written on this system; the type is always local
  // The program's name and version ("KORVALD v3.3"): the PID subfield (at
  // most kJamPidLimit bytes; none when empty) and the tear line.
  std::string ProgramId;
  // The run's key (message_text.h), in an FTS kludge subfield of its own,
  // "KORVALD-RUN: <key>" (JamRunKeyKludge); none when empty.
  std::string RunKey;
  // The lines in code page 437, without line ends.
  std::vector<std::string> Lines;
};

struct JamEncodedMessage {
  // Signature, revision, no MSGID or REPLY CRC, no password, the date and
  // the attributes. MessageNumber, TxtOffset and TxtLen are the append
  // plan's to set; SubfieldLen is taken from Subfields when encoded.
  JamMsgHeaderRecord Header;
  std::vector<JamSubfieldRecord> Subfields;  // sender, receiver, subject, PID, run key
  std::uint32_t ReceiverCrc = kJamNoCrc;     // JamNameCrc of the recipient
  std::string Text;                          // the bytes for .JDT

  // The 76 bytes and the subfields.
  std::uint64_t HeaderSize() const;
};

// The tear line of a program id, with its CR: "--- " and the id's first 35
// characters, or "---" alone for none.
std::string JamTearLine(std::string_view program_id);

// Seconds since 1970-01-01 00:00 of a local date and time taken as if it
// were UTC: how JAM stores dates. False outside 1970 to 2106, which 32 bits
// of seconds do not reach.
bool JamLocalSeconds(const platform::LocalDateTime& when, std::uint32_t* seconds);
// The other way: the local date and time a JAM date stands for.
platform::LocalDateTime JamDateTimeOf(std::uint32_t seconds);

// Nothing when the message encodes; otherwise the one field that JAM cannot
// hold as it is, in a line for the sysop, and *encoded is left unspecified.
Rule EncodeJamMessage(const JamNewMessage& message, JamEncodedMessage* encoded);

// The two halves of EncodeJamMessage, for a writer that posts one text to
// many: the header, its subfields and the receiver's CRC (message.Lines
// unused, encoded->Text left as it is, encoded's buffers used again), and
// the text of lines with the tear line of program_id.
Rule EncodeJamHeader(const JamNewMessage& message, JamEncodedMessage* encoded);
void EncodeJamText(std::span<const std::string> lines, std::string_view program_id, std::string* text);

}  // namespace korvald::msgbase::jam
