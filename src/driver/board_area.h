// The board's message area in RemoteAccess, when MESSAGES.RA tells it:
// a board RA does not show from the Hudson base is refused before anything
// is copied or posted, one whose private mail RA treats unusually gets a
// warning, and the area's name is shown beside the board's number.
#pragma once

#include "common/counted_str.h"
#include "driver/request.h"
#include "driver/setup.h"

namespace korvald::driver {

struct KnownBoard {
  bool Known = false;  // MESSAGES.RA names the board's area
  std::int16_t Board = 0;
  CountedStr<40> Name;
};

// Ends the program with one console line and a stderr hint for a board
// that is no area or a JAM area; writes the warnings for the rest. Without
// MESSAGES.RA, or for a request that posts nothing, nothing is said.
KnownBoard CheckBoardArea(const PostRequest& request, const Setup& found);

// "Board [n] is the message area [name]", once per run, before the first
// progress line; nothing for a board not known.
void WriteAreaLine(const KnownBoard& board);

}  // namespace korvald::driver
