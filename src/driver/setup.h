// Finding the RemoteAccess installation: RA, CONFIG.RA, the message base.
#pragma once

#include "common/counted_str.h"
#include "driver/request.h"

namespace korvald::driver {

extern Str255 RaDir;       // RA with a trailing backslash
extern Str255 MsgBaseDir;  // MsgBasePath of CONFIG.RA with a trailing backslash
extern Str255 SenderName;  // SenderName of CONFIG.RA

// Fills the values above; writes one line and ends the program when
// CONFIG.RA, USERS.BBS, MSGTXT.BBS or (in command-line mode) the request's
// message file is missing.
void DiscoverSetup(const PostRequest& request);

}  // namespace korvald::driver
