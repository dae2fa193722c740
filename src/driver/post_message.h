// Posting one private message to one recipient, from the text in the work
// file: the whole open, lock, write, unlock, close cycle of the base, and
// what the sysop sees when it cannot be done.
#pragma once

#include <cstdint>

#include "common/counted_str.h"
#include "driver/run_end.h"
#include "msgbase/hudson_base.h"

namespace korvald::driver {

// Returns only when the message is in the base and the base is closed
// again; when it cannot post, it says so on the console and ends the
// program as a refusal, or ends it through the runtime-error path for a
// failed file operation. Either way the base holds nothing of the message.
void PostMessage(std::uint8_t board, Str255 directory, Str255 work_file, Str255 sender, Str255 recipient,
                 Str255 subject, Str255 id_text);

// The one line for a board the base has no counter for. On the command
// line the board is a mistake of the caller's, from the base a refusal.
[[noreturn]] void RefuseBoard(const Str255& board_text, RunEnd end = RunEnd::kRefused);

// The run's one message base, kept from one message to the next; a test
// starts each program with a fresh one.
msgbase::HudsonBase& PostingBase();
void ResetPostingBaseForTest();

}  // namespace korvald::driver
