// Editor mode: the whole posting typed on one full-screen form.
#pragma once

namespace korvald::driver {

void RunEditorMode();

}  // namespace korvald::driver
