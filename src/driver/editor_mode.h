// Editor mode: the whole posting typed on one full-screen form.
#pragma once

#include <array>
#include <cstdint>

#include "common/counted_str.h"
#include "driver/request.h"

namespace korvald::driver {

// What the form edits: the request's texts and the message lines.
struct EditorForm {
  PostRequest Request;
  // Lines 1 to 15 of the message; the form takes up to 65 characters each.
  std::array<CountedStr<70>, 15> Lines;
  // The field being edited, 1 to 20.
  int CurrentField = 1;
};

// Fills the form's request, then posts on F10 (through the scan) and shows
// the summary; Esc abandons the message and ends the program. Refuses with
// one line, before drawing, when there is no terminal of at least 80 x 24
// to run the form on.
void RunEditorMode(EditorForm& form);

// The form on the screen and its loop: returns the key that ended it (196
// F10 or 27 Esc). The fields start as they stand in the form.
void DrawEditorForm();
std::uint8_t RunForm(EditorForm& form);

// The lines to the work file, up to the first two empty lines in a row.
void WriteWorkFile(const std::array<CountedStr<70>, 15>& lines);
// The Esc path: banner, "Message aborted!", old work file deleted.
[[noreturn]] void AbortMessage();
void ShowEditorBanner();

}  // namespace korvald::driver
