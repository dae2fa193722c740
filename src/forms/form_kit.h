// The form kit of a run: the field editor's settings, the screen writer's
// display, and the keyboard reader's state and input, over the run's
// console. Made once at start-up and handed to editor mode.
#pragma once

#include "console/console.h"
#include "forms/field_editor.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"

namespace korvald::forms {

struct FormKit {
  explicit FormKit(console::Console& console) : Console(console) {}
  FormKit(const FormKit&) = delete;
  FormKit& operator=(const FormKit&) = delete;

  console::Console& Console;
  ScreenState Screen;
  FormSettings Settings;
  KeyboardState Keyboard;
  KeyboardInput Input;
};

}  // namespace korvald::forms
