// Finding the RemoteAccess installation: RA, CONFIG.RA, the message base.
#pragma once

#include "common/counted_str.h"
#include "driver/request.h"

namespace korvald::driver {

struct Setup {
  Str255 RaDir;       // RA with a trailing backslash
  Str255 MsgBaseDir;  // MsgBasePath of CONFIG.RA with a trailing backslash
  Str255 SenderName;  // SenderName of CONFIG.RA
};

// Finds the values above; writes one line and ends the program when
// CONFIG.RA, USERS.BBS, MSGTXT.BBS or (in command-line mode) the request's
// message file is missing.
Setup DiscoverSetup(const PostRequest& request);

}  // namespace korvald::driver
