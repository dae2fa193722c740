// The keyboard reader's mouse: buttons, movement from where the pointer
// was, and reports only where the terminal makes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/exit.h"
#include "console/console.h"
#include "forms/form_kit.h"
#include "forms/keyboard_reader.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/capture.h"
#include "terminal/key_decoder.h"
#include "terminal/scripted_input.h"
#include "forms/keyboard_reader_fixture.h"

namespace korvald::forms {
namespace {

using namespace keyboard_testing;  // NOLINT: the fixture and its keys

TEST_F(KeyboardReader, MouseButtons) {
  UseMouse();
  const Result r = Run({Bytes("\x1b[<0;10;5M"), Bytes("\x1b[<0;10;5m"), Bytes("\x1b[<2;10;5M"),
                        Bytes("\x1b[<2;10;5m"), Bytes("\x1b[<1;10;5M"), Bytes("k")},
                       3);
  EXPECT_EQ(r.keys, (std::vector<Key>{Ext(133), Ext(132), Text('k')}));  // the middle button: nothing
}

TEST_F(KeyboardReader, BothButtonsTogetherGiveNoButtonCode) {
  UseMouse();
  const Result r = Run({Bytes("\x1b[<0;10;5M"), Bytes("\x1b[<2;10;5M"), Bytes("k")}, 2);
  EXPECT_EQ(r.keys, (std::vector<Key>{Ext(133), Text('k')}));
}

TEST_F(KeyboardReader, MovementIsMeasuredFromWhereThePointerWasAtTheStart) {
  UseMouse();
  // The first report sets the origin; one cell is within the threshold,
  // two cells beyond it.
  const Result r = Run({Bytes("\x1b[<35;40;12M"), Bytes("\x1b[<35;40;13M"), Bytes("\x1b[<35;40;14M"),
                        Bytes("\x1b[<35;40;13M"), Bytes("\x1b[<35;40;12M"),
                        Bytes("\x1b[<35;38;12M"),
                        Bytes("\x1b[<35;40;12M"), Bytes("\x1b[<35;42;12M"),
                        Bytes("\x1b[<0;45;12M")},
                       5);
  const std::vector<Key> expected = {
      Ext(129),  // down, from row 12 to 14
      Ext(128),  // up, from row 14 to 12
      Ext(130),  // left, from column 40 to 38
      Ext(131),  // right, from 38 to 42
      Ext(131),  // a click 3 columns away is a movement
  };
  EXPECT_EQ(r.keys, expected);
}

TEST_F(KeyboardReader, WithoutAMouseReportsAreIgnored) {
  const Result r = Run({Bytes("\x1b[<0;10;5M"), Bytes("\x1b[<35;70;20M"), Bytes("z")});
  EXPECT_EQ(r.keys, (std::vector<Key>{Text('z')}));
}

TEST_F(KeyboardReader, MouseIsPresentOnTerminalsThatReportIt) {
  struct Case {
    const char* term;
    bool terminal;
    bool present;
  };
  const Case cases[] = {
      {"xterm-256color", true, true}, {"screen.xterm-256color", true, true},
      {"tmux-256color", true, true},  {"rxvt-unicode", true, true},
      {"xterm", false, false},        {"dumb", true, false},
      {"vt220", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    if (c.terminal) {
      platform::Terminal().IsTerminal = [](int) { return true; };
    } else {
      platform::Terminal().IsTerminal = [](int) { return false; };
    }
    capture_.screen.SetOutput(terminal::Output::kTerminal, terminal::LookUpCapabilities(c.term));
    InitKeyboard(kit);
    EXPECT_EQ(kit.Keyboard.MousePresent, c.present);
    EXPECT_EQ(kit.Keyboard.VerticalThreshold, c.present ? 1 : 0);
    EXPECT_EQ(kit.Keyboard.HorizontalThreshold, c.present ? 1 : 0);
  }
}

}  // namespace
}  // namespace korvald::forms
