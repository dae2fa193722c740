// Finding the RemoteAccess installation: RA, CONFIG.RA, the message base.
#pragma once

#include "common/counted_str.h"

namespace korvald::driver {

extern Str255 RaDir;       // RA with a trailing backslash
extern Str255 MsgBaseDir;  // MsgBasePath of CONFIG.RA with a trailing backslash
extern Str255 SenderName;  // SenderName of CONFIG.RA

// Fills the values above; writes one line and ends the program when
// CONFIG.RA, USERS.BBS, MSGTXT.BBS or (with the check) the message file
// named by argument 4 is missing.
void DiscoverSetup(bool check_message_file);

}  // namespace korvald::driver
