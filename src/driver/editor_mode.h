// Editor mode: the whole posting typed on one full-screen form.
#pragma once

#include <array>
#include <cstdint>

#include "common/counted_str.h"

namespace korvald::driver {

// Lines 1 to 15 of the message; the form takes up to 65 characters each.
extern std::array<CountedStr<70>, 15> MessageLines;
// The field being edited, 1 to 20.
extern int CurrentField;

// Fills the request on the form, then posts on F10 (through the scans)
// and shows the summary; Esc abandons the message and ends the program.
// Refuses with one line, before drawing, when there is no terminal of at
// least 80 x 24 to run the form on.
void RunEditorMode();

// The form on the screen and its loop: returns the key that ended it (196
// F10 or 27 Esc). The fields start as they stand in Request and MessageLines.
void DrawEditorForm();
std::uint8_t RunForm();

// MessageLines to the work file, up to the first two empty lines in a row.
void WriteWorkFile();
// The Esc path: banner, "Message aborted!", old work file deleted.
[[noreturn]] void AbortMessage();
void ShowEditorBanner();

}  // namespace korvald::driver
