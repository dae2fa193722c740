// Posting one private message to one recipient, from the text in a work
// file: the whole open, lock, write, unlock, close cycle of the base.
#pragma once

#include <cstdint>

#include "common/counted_str.h"

namespace korvald::msgbase {

// Returns only when the message is in the base and the base is closed
// again; when it cannot post, it says so on the console and ends the
// program.
void PostMessage(std::uint8_t board, Str255 directory, Str255 work_file, Str255 sender,
                 Str255 recipient, Str255 subject, Str255 id_text);

}  // namespace korvald::msgbase
