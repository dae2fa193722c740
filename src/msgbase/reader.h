// Reading a Hudson base back, for listing it and for checking what a run
// wrote. Unlike the writer, this reads whole files: it is not on the
// posting path and never takes the lock.
//
// `dir` is a host or DOS directory name; the base's files are found in it
// whatever their letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/check.h"
#include "msgbase/records/msg_hdr_record.h"
#include "msgbase/records/msg_idx_record.h"
#include "msgbase/records/msg_info_record.h"
#include "msgbase/records/msg_to_idx_record.h"
#include "platform/dos_error.h"

namespace korvald::msgbase {

struct StoredMessage {
  MsgHdrRecord Header;
  std::string Text;  // the stream of the message's blocks, CR line ends
};

// The five files and the rollback record of the base, whole; a missing file
// reads as empty. A directory without MSGTXT.BBS is no base: error 2.
platform::IoStatus ReadBaseImage(std::string_view dir, BaseImage* image);

// A missing file gives its DOS error (2); a short MSGINFO.BBS error 100.
platform::IoStatus ReadMsgInfo(std::string_view dir, MsgInfoRecord* info);
platform::IoStatus ReadMsgIdx(std::string_view dir, std::vector<MsgIdxRecord>* records);
platform::IoStatus ReadMsgToIdx(std::string_view dir, std::vector<MsgToIdxRecord>* records);
platform::IoStatus ReadMsgHdrs(std::string_view dir, std::vector<MsgHdrRecord>* records);
// Every header of MSGHDR.BBS in file order with its text from MSGTXT.BBS;
// blocks that lie beyond the end of MSGTXT.BBS are left out of the text.
std::vector<StoredMessage> MessagesOf(const std::vector<std::uint8_t>& header_bytes,
                                      const std::vector<std::uint8_t>& text_bytes);
platform::IoStatus ReadAllMessages(std::string_view dir, std::vector<StoredMessage>* messages);

// Convenience forms for tools and tests: empty results when a file cannot
// be read.
MsgInfoRecord ReadMsgInfo(const std::string& dir);
std::vector<StoredMessage> ReadAllMessages(const std::string& dir);

}  // namespace korvald::msgbase
