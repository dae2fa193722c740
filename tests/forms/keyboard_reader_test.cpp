// The keyboard reader on a scripted terminal: bytes in, form-kit codes out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/exit.h"
#include "forms/keyboard_reader.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace korvald::forms {
namespace {

// What the terminal gives, one entry per read: bytes, a timeout (""), or an
// interruption by a signal.
struct Read {
  std::string bytes;
  bool interrupted = false;
  platform::BreakKind signal = platform::BreakKind::kNone;
};

struct Script {
  std::vector<Read> reads;
  std::size_t next = 0;
  std::vector<int> timeouts;
  std::string output;
  std::string output_at_first_read;
  bool first_read_seen = false;
  bool endless_end = false;  // reads fail at once, forever, with no signal
};
Script script;

long ScriptedRead(unsigned char* buffer, std::size_t capacity, int timeout_ms) {
  script.timeouts.push_back(timeout_ms);
  if (!script.first_read_seen) {
    script.first_read_seen = true;
    script.output_at_first_read = script.output;
  }
  if (script.next == script.reads.size()) {
    if (script.endless_end) return -1;
    if (timeout_ms >= 0) return 0;
    // The script ran dry where the reader would wait forever.
    ADD_FAILURE() << "the reader waited for more than the script holds";
    platform::RaiseBreakForTest(platform::BreakKind::kTerminate);
    return -1;
  }
  const Read& read = script.reads[script.next++];
  if (read.interrupted) {
    if (read.signal != platform::BreakKind::kNone) platform::RaiseBreakForTest(read.signal);
    return -1;
  }
  if (read.bytes.empty()) return 0;
  const std::size_t n = std::min(capacity, read.bytes.size());
  std::copy_n(read.bytes.data(), n, buffer);
  return static_cast<long>(n);
}

void CaptureOutput(std::string_view bytes) { script.output.append(bytes); }

bool terminal_answer = false;
bool IsTerminal(int) { return terminal_answer; }

struct Result {
  int exit_code = 0;
  std::vector<std::pair<int, bool>> keys;
};
int keys_wanted = 1;
Result result;

void ReadKeys() {
  for (int i = 0; i < keys_wanted; ++i) {
    const std::uint8_t code = GetKey();
    result.keys.emplace_back(code, Keyboard.LastKeyExtended);
  }
}

class KeyboardReader : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetTerminal();
    platform::ClearBreak();
    console::ResetExitHandlersForTest();
    platform::video::SetOutput(platform::video::Output::kNone, true);
    platform::Terminal().read_input = &ScriptedRead;
    platform::Terminal().output = &CaptureOutput;
    platform::Terminal().is_terminal = &IsTerminal;
    terminal_answer = false;
    script = Script{};
    Keyboard = KeyboardState{};
    ResetKeyboardForTest();
    platform::SetKeyTable({}, "xterm");
  }
  void TearDown() override {
    platform::ResetTerminal();
    platform::ClearBreak();
    platform::video::SetOutput(platform::video::Output::kNone, true);
    ResetKeyboardForTest();
  }

  Result Run(std::vector<Read> reads, int keys = 1) {
    script.reads = std::move(reads);
    script.next = 0;
    script.timeouts.clear();
    script.first_read_seen = false;
    keys_wanted = keys;
    result = Result{};
    result.exit_code = console::RunProgram(&ReadKeys);
    return result;
  }

  void UseMouse() {
    Keyboard.MousePresent = true;
    Keyboard.VerticalThreshold = 1;
    Keyboard.HorizontalThreshold = 1;
  }
};

using Key = std::pair<int, bool>;

TEST_F(KeyboardReader, KeysArriveAsFormKitCodes) {
  const std::pair<std::string, Key> cases[] = {
      {"\x1b[21~", {196, true}},        // F10
      {"\xe2\x94\x80", {196, false}},   // the character 196, typed
      {"\x1bOP", {187, true}},          // F1
      {"\x1b[H", {199, true}},          {"\x1b[A", {200, true}},
      {"\x1b[D", {203, true}},          {"\x1b[C", {205, true}},
      {"\x1b[F", {207, true}},          {"\x1b[B", {208, true}},
      {"\x1b[2~", {210, true}},         {"\x1b[3~", {211, true}},
      {"\x1b" "d", {160, true}},        // Alt-D
      {"\x1b[Z", {143, true}},          // Shift-Tab
      {"\x1b[23;5~", {143, true}},      // Ctrl-F11, scan 137: the same code
      {"\x1b[24;3~", {146, true}},      // Alt-F12, scan 140
      {"\x1b[23~", {139, true}},        // F11
      {"\x1b[5;5~", {138, true}},       // Ctrl-PgUp
      {"\x1b[1;5D", {243, true}},       // Ctrl-Left
      {"\x1b[1;2P", {212, true}},       // Shift-F1
      {"\x7f", {8, false}},             {"\r", {13, false}},
      {"\n", {13, false}},              {"a", {97, false}},
      {"\xc3\xa9", {130, false}},       // é
  };
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(bytes);
    ResetKeyboardForTest();
    const Result r = Run({{bytes}});
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0], key);
  }
}

TEST_F(KeyboardReader, KeysOutsideTheMappedRangesAreSwallowed) {
  // Keypad 5 (scan 76), Ctrl-Up (141), Alt-Backspace (14), Ctrl-@ (3),
  // Alt-Enter (28), then the key that counts.
  const Result r = Run({{"\x1b[E"}, {"\x1b[1;5A"}, {"\x1b\x7f"}, {std::string(1, '\0')},
                        {"\x1b\r"}, {"x"}});
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0], Key(120, false));
}

TEST_F(KeyboardReader, LoneEscIsToldFromAltByAShortWait) {
  const Result esc = Run({{"\x1b"}, {""}});
  ASSERT_EQ(esc.keys.size(), 1u);
  EXPECT_EQ(esc.keys[0], Key(27, false));
  // The first read blocks; the one after the ESC waits briefly.
  ASSERT_EQ(script.timeouts.size(), 2u);
  EXPECT_EQ(script.timeouts[0], -1);
  EXPECT_GE(script.timeouts[1], 20);
  EXPECT_LE(script.timeouts[1], 100);

  // The rest of a sequence in a second read, within the wait.
  const Result alt = Run({{"\x1b"}, {"x"}});
  EXPECT_EQ(alt.keys[0], Key(173, true));  // Alt-X
  const Result f10 = Run({{"\x1b[2"}, {"1~"}});
  EXPECT_EQ(f10.keys[0], Key(196, true));
}

TEST_F(KeyboardReader, TwoKeysInOneReadComeOneByOne) {
  const Result r = Run({{"ab\x1b[B\x1b"}, {""}}, 4);
  ASSERT_EQ(r.keys.size(), 4u);
  EXPECT_EQ(r.keys[0], Key('a', false));
  EXPECT_EQ(r.keys[1], Key('b', false));
  EXPECT_EQ(r.keys[2], Key(208, true));
  EXPECT_EQ(r.keys[3], Key(27, false));
}

TEST_F(KeyboardReader, CtrlCWhileWaitingEndsTheProgram) {
  const Result r = Run({{"", true, platform::BreakKind::kInterrupt}});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(r.keys.empty());
}

TEST_F(KeyboardReader, ASignalThatIsNotABreakKeepsWaiting) {
  const Result r = Run({{"", true}, {"q"}});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0], Key('q', false));
}

TEST_F(KeyboardReader, LostTerminalEndsTheProgramInsteadOfSpinning) {
  script.endless_end = true;
  const Result r = Run({});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_LT(script.timeouts.size(), 10u);
}

TEST_F(KeyboardReader, ScreenIsBroughtUpToDateBeforeWaiting) {
  terminal_answer = true;
  platform::video::SetOutput(platform::video::Output::kTerminal, true);
  platform::video::Clear(0x07);
  platform::video::Cells()[0].ch = 'Q';
  Run({{"a"}});
  EXPECT_NE(script.output_at_first_read.find('Q'), std::string::npos);
}

TEST_F(KeyboardReader, CharacterWithoutCp437FormBeepsAndIsDropped) {
  terminal_answer = true;
  platform::video::SetOutput(platform::video::Output::kTerminal, true);
  const Result r = Run({{"\xe2\x82\xac"}, {"a"}});  // €
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0], Key('a', false));
  EXPECT_NE(script.output.find('\a'), std::string::npos);
}

TEST_F(KeyboardReader, MouseButtons) {
  UseMouse();
  const Result r = Run({{"\x1b[<0;10;5M"}, {"\x1b[<0;10;5m"}, {"\x1b[<2;10;5M"},
                        {"\x1b[<2;10;5m"}, {"\x1b[<1;10;5M"}, {"k"}},
                       3);
  ASSERT_EQ(r.keys.size(), 3u);
  EXPECT_EQ(r.keys[0], Key(133, true));
  EXPECT_EQ(r.keys[1], Key(132, true));
  EXPECT_EQ(r.keys[2], Key('k', false));  // the middle button gives nothing
}

TEST_F(KeyboardReader, BothButtonsTogetherGiveNoButtonCode) {
  UseMouse();
  const Result r = Run({{"\x1b[<0;10;5M"}, {"\x1b[<2;10;5M"}, {"k"}}, 2);
  ASSERT_EQ(r.keys.size(), 2u);
  EXPECT_EQ(r.keys[0], Key(133, true));
  EXPECT_EQ(r.keys[1], Key('k', false));
}

TEST_F(KeyboardReader, MovementIsMeasuredFromWhereThePointerWasAtTheStart) {
  UseMouse();
  // The first report sets the origin; one cell is within the threshold,
  // two cells beyond it.
  const Result r = Run({{"\x1b[<35;40;12M"}, {"\x1b[<35;40;13M"}, {"\x1b[<35;40;14M"},
                        {"\x1b[<35;40;13M"}, {"\x1b[<35;40;12M"},
                        {"\x1b[<35;38;12M"},
                        {"\x1b[<35;40;12M"}, {"\x1b[<35;42;12M"},
                        {"\x1b[<0;45;12M"}},
                       5);
  ASSERT_EQ(r.keys.size(), 5u);
  EXPECT_EQ(r.keys[0], Key(129, true));  // down, from row 12 to 14
  EXPECT_EQ(r.keys[1], Key(128, true));  // up, from row 14 to 12
  EXPECT_EQ(r.keys[2], Key(130, true));  // left, from column 40 to 38
  EXPECT_EQ(r.keys[3], Key(131, true));  // right, from 38 to 42
  EXPECT_EQ(r.keys[4], Key(131, true));  // a click 3 columns away is a movement
}

TEST_F(KeyboardReader, WithoutAMouseReportsAreIgnored) {
  const Result r = Run({{"\x1b[<0;10;5M"}, {"\x1b[<35;70;20M"}, {"z"}});
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0], Key('z', false));
}

TEST_F(KeyboardReader, MouseIsPresentOnTerminalsThatReportIt) {
  const char* old_term = std::getenv("TERM");
  const std::string saved = old_term != nullptr ? old_term : "";
  struct Case {
    const char* term;
    bool terminal;
    bool present;
  };
  const Case cases[] = {
      {"xterm-256color", true, true}, {"screen.xterm-256color", true, true},
      {"tmux-256color", true, true},  {"rxvt-unicode", true, true},
      {"xterm", false, false},        {"dumb", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    ::setenv("TERM", c.term, 1);
    terminal_answer = c.terminal;
    ResetKeyboardForTest();
    InitKeyboard();
    EXPECT_EQ(Keyboard.MousePresent, c.present);
    EXPECT_EQ(Keyboard.VerticalThreshold, c.present ? 1 : 0);
    EXPECT_EQ(Keyboard.HorizontalThreshold, c.present ? 1 : 0);
    StartMouseReporting();
    EXPECT_EQ(platform::MouseReporting(), c.present);
    platform::SetMouseReporting(false);
  }
  ::setenv("TERM", saved.c_str(), 1);
  platform::SetKeyTable({}, "xterm");
}

}  // namespace
}  // namespace korvald::forms
