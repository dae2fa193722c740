#include "driver/editor_mode.h"

#include "console/exit.h"

namespace korvald::driver {

// Placeholder until the form is in: editor mode ends at once.
void RunEditorMode() { console::EndProgram(0); }

}  // namespace korvald::driver
