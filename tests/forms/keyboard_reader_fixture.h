// What the keyboard reader's tests share: the keys read, and the reader on
// a scripted terminal.
#pragma once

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

namespace korvald::forms::keyboard_testing {

using test::Bytes;
using test::Read;
using test::Timeout;

// A key as the form kit sees it: code, extended, text.
struct Key {
  int code;
  bool extended;
  bool text;
  // All three fields count: 196 as an extended key is F10, but as text it is a line-drawing
  // character.
  friend bool operator==(const Key&, const Key&) = default;
};
inline std::ostream& operator<<(std::ostream& out, const Key& k) {
  return out << k.code << (k.extended ? " extended" : "") << (k.text ? " text" : "");
}
inline Key Ext(int code) { return Key{code, true, false}; }
inline Key Ord(int code) { return Key{code, false, false}; }
inline Key Text(int code) { return Key{code, false, true}; }

struct Result {
  int exit_code = 0;
  std::vector<Key> keys;
};
inline int keys_wanted = 1;
// Shared with ReadKeys, so when the program ends early, as on Ctrl-C, the keys read before that
// are still here.
inline Result result;

inline void ReadKeys(FormKit& kit) {
  for (int i = 0; i < keys_wanted; ++i) {
    const std::uint8_t code = GetKey(kit);
    // The flags describe the key GetKey has just returned, so they are read before the next call.
    result.keys.push_back(Key{code, kit.Keyboard.LastKeyExtended, kit.Keyboard.LastKeyIsText});
  }
}

class KeyboardReader : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearBreak();
    console::ResetExitHandlersForTest();
    kit.Keyboard = KeyboardState{};
    ::unsetenv("ESCDELAY");
    ResetKeyboardForTest(kit);
  }
  void TearDown() override {
    platform::ClearBreak();
    ResetKeyboardForTest(kit);
  }

  // Replaces the script, count and result but does not reset the keyboard; a test that needs a
  // fresh reader between runs calls ResetKeyboardForTest itself.
  Result Run(std::vector<Read> reads, int keys = 1) {
    test::UseScript(std::move(reads));
    keys_wanted = keys;
    result = Result{};
    result.exit_code = console::RunProgram(console_, [this] { ReadKeys(kit); });
    return result;
  }
  // Bells rung so far.
  int Bells() { return test::Count(capture_.Take(), "\a"); }

  void UseMouse() {
    kit.Keyboard.MousePresent = true;
    // Movement must exceed the threshold: with 1, going from row 12 to 13 gives no key, and
    // reaching 14 gives 129.
    kit.Keyboard.VerticalThreshold = 1;
    kit.Keyboard.HorizontalThreshold = 1;
  }

  test::TerminalCapture capture_{terminal::Output::kTerminal};
  // Needs capture_ built first, and kit needs this, so the three members must stay declared in
  // this order.
  console::Console console_{capture_.screen};
  FormKit kit{console_};
};


}  // namespace korvald::forms::keyboard_testing
