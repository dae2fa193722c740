// A whole Hudson base looked over for what RemoteAccess and the other
// programs of the base rely on: records that agree with each other, text
// that lies where the headers say, counters that count what is there. It
// reads the files' bytes as they are given and never writes.
//
// Deleted messages are understood as Hudson tools leave them: attribute bit
// 0 in the header, number $FFFF in MSGIDX.BBS, "* Deleted *" in
// MSGTOIDX.BBS, and not counted in MSGINFO.BBS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/hudson/rollback_record.h"

namespace korvald::msgbase {

// The bytes of a base's files as far as a base can use them; a missing
// file is empty. Beyond counts the bytes of a longer file that were left
// unread, so its size is still judged.
struct BaseImage {
  std::vector<std::uint8_t> Files[kBaseFileCount];
  std::vector<std::uint8_t> Rollback;
  BaseSizes Beyond{};
  std::uint64_t RollbackBeyond = 0;
  // The files' device and inode, when read from disk: the rollback judge
  // tells a record of other files by them.
  std::optional<BaseFileIds> Ids;
  // Why korvald would refuse to act on the rollback record or the receipt
  // beside the base (record_trust.h, and for the receipt anything but a
  // regular file with one name); empty when it would not, or they are not
  // there.
  std::string RollbackRefused;
  std::string ReceiptRefused;

  // The files' sizes on disk.
  BaseSizes Sizes() const;
};

enum class Severity {
  kProblem,  // something a reader or the next writer goes wrong on
  kNote,     // harmless, worth knowing (room a pack would win back)
};

struct Finding {
  Severity Level = Severity::kProblem;
  std::string Text;
};

struct CheckReport {
  std::vector<Finding> Findings;
  std::uint64_t Messages = 0;      // headers
  std::uint64_t LiveMessages = 0;  // not deleted
};

CheckReport CheckBase(const BaseImage& image);

}  // namespace korvald::msgbase
