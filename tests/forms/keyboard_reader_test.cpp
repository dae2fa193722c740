// The keyboard reader on a scripted terminal: bytes in, form-kit codes out.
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

TEST_F(KeyboardReader, KeysArriveAsFormKitCodes) {
  const std::pair<std::string, Key> cases[] = {
      {"\x1b[21~", Ext(196)},        // F10
      {"\x1bOP", Ext(187)},          // F1
      {"\x1b[H", Ext(199)},          {"\x1b[A", Ext(200)},
      {"\x1b[D", Ext(203)},          {"\x1b[C", Ext(205)},
      {"\x1b[F", Ext(207)},          {"\x1b[B", Ext(208)},
      {"\x1b[2~", Ext(210)},         {"\x1b[3~", Ext(211)},
      {"\x1b" "d", Ext(160)},        // Alt-D
      {"\x1b[Z", Ext(143)},          // Shift-Tab
      {"\x1b[23;5~", Ext(143)},      // Ctrl-F11, scan 137: the same code
      {"\x1b[24;3~", Ext(146)},      // Alt-F12, scan 140
      {"\x1b[23~", Ext(139)},        // F11
      {"\x1b[5;5~", Ext(138)},       // Ctrl-PgUp
      {"\x1b[1;5D", Ext(243)},       // Ctrl-Left
      {"\x1b[1;2P", Ext(212)},       // Shift-F1
      {"\x7f", Ord(8)},              {"\r", Ord(13)},
      {"\n", Ord(13)},               {"\x01", Ord(1)},
      {"\x1c", Ord(28)},             // Ctrl-backslash, no longer a signal
  };
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(bytes);
    ResetKeyboardForTest(kit);
    const Result r = Run({Bytes(bytes)});
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0], key);
  }
}

TEST_F(KeyboardReader, TypedCharactersAreTextWhateverTheirCode) {
  // ─ ╚ ╨ share their codes with F10, Up and Down; à with the left button.
  const Result r = Run({Bytes("a\xe2\x94\x80\xe2\x95\x9a\xe2\x95\xa8\xc3\xa0\xc3\xa9 ")}, 7);
  const std::vector<Key> expected = {Text('a'), Text(196), Text(200), Text(208),
                                     Text(133), Text(130), Text(' ')};
  EXPECT_EQ(r.keys, expected);
  EXPECT_EQ(Bells(), 0);
}

TEST_F(KeyboardReader, CharactersThatCannotBeTextRingTheBellAndAreDropped) {
  // ← (27), ♪ (13), ◘ (8), ⌂ (127), € (no CP437 form), then a letter.
  const Result r = Run({Bytes("\xe2\x86\x90\xe2\x99\xaa\xe2\x97\x98\xe2\x8c\x82\xe2\x82\xac" "a")});
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0], Text('a'));
  EXPECT_EQ(Bells(), 5);
}

TEST_F(KeyboardReader, APasteIsTextWithLineEndsAsEnter) {
  const Result r = Run({Bytes("x\x1b[200~a\x1b[21~\t\r\nb\x1b[201~"), Timeout(), Bytes("\x1b[21~")}, 9);
  const std::vector<Key> expected = {
      Text('x'), Text('a'),
      Text('['), Text('2'), Text('1'), Text('~'),  // the ESC refused, the rest typed
      Ord(13),                                     // CR LF: one Enter
      Text('b'),
      Ext(196),  // after the paste, keys are keys again
  };
  EXPECT_EQ(r.keys, expected);
  EXPECT_EQ(Bells(), 2);  // the ESC and the tab
  EXPECT_FALSE(kit.Keyboard.InPaste);
}

TEST_F(KeyboardReader, WhatComesWithAPastesEndIsStillThePaste) {
  // The end marker inside the text, and an F10 after it in the same read
  // or straight after; only a quiet spell ends the paste.
  const Result same_read =
      Run({Bytes("\x1b[200~a\x1b[201~\x1b[21~b\x1b[201~"), Timeout(), Bytes("\x1b[21~")}, 7);
  EXPECT_EQ(same_read.keys, (std::vector<Key>{Text('a'), Text('['), Text('2'), Text('1'), Text('~'),
                                              Text('b'), Ext(196)}));
  EXPECT_EQ(Bells(), 1) << "the ESC";

  ResetKeyboardForTest(kit);
  const Result next_read = Run({Bytes("\x1b[200~a\x1b[201~"), Bytes("\x1b[21~\x1b[201~"), Timeout(), Bytes("\r")}, 6);
  EXPECT_EQ(next_read.keys, (std::vector<Key>{Text('a'), Text('['), Text('2'), Text('1'), Text('~'), Ord(13)}));
  EXPECT_FALSE(kit.Keyboard.InPaste);
  EXPECT_FALSE(kit.Keyboard.LastKeyPasted) << "the Enter came after the quiet spell";
}

bool dropped = false;
void PasteThenDiscard(FormKit& kit) {
  result.keys.push_back(Key{GetKey(kit), kit.Keyboard.LastKeyExtended, kit.Keyboard.LastKeyIsText});
  dropped = DiscardRestOfPaste(kit);
  result.keys.push_back(Key{GetKey(kit), kit.Keyboard.LastKeyExtended, kit.Keyboard.LastKeyIsText});
}

TEST_F(KeyboardReader, TheRestOfAPasteCanBeDropped) {
  struct DiscardCase {
    std::vector<Read> reads;
    bool dropped;
  };
  const DiscardCase cases[] = {
      {{Bytes("\x1b[200~a\rmore\rlines"), Bytes(" and\x1b[201~"), Timeout(), Bytes("z")}, true},
      {{Bytes("\x1b[200~a\x1b[201~"), Timeout(), Bytes("z")}, false},  // nothing left
      // A paste that lost its end gives up after a quiet spell.
      {{Bytes("\x1b[200~ab"), Timeout(), Bytes("z")}, true},
  };
  for (const DiscardCase& c : cases) {
    ResetKeyboardForTest(kit);
    test::UseScript(c.reads);
    result = Result{};
    EXPECT_EQ(console::RunProgram(console_, [this] { PasteThenDiscard(kit); }), 0);
    EXPECT_EQ(result.keys, (std::vector<Key>{Text('a'), Text('z')}));
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_FALSE(kit.Keyboard.LastKeyPasted) << "z was typed";
  }
}

TEST_F(KeyboardReader, CtrlCTypedIsTheBreakAndPastedIsRefused) {
  platform::InstallBreakHandlers();
  const Result pasted = Run({Bytes("\x1b[200~\x03\x1b[201~"), Timeout(), Bytes("q")});
  EXPECT_EQ(pasted.exit_code, 0);
  EXPECT_EQ(pasted.keys, (std::vector<Key>{Text('q')}));
  EXPECT_EQ(Bells(), 1);

  // The q sits in the same read as the Ctrl-C and still must not come out: the break ends the
  // program inside the first GetKey, with exit code 255.
  const Result typed = Run({Bytes("\x03q")});
  EXPECT_EQ(typed.exit_code, 255);
  EXPECT_TRUE(typed.keys.empty());
  EXPECT_NE(capture_.Take().find("^C"), std::string::npos);
}

TEST_F(KeyboardReader, LineDrawingLastsFromItsDesignationToTheNext) {
  // ESC ( 0 selects the VT100 line-drawing set, where q is ─ (0xC4) and x is │ (0xB3), and ESC ( B
  // goes back to ASCII. The x comes in a later read, so the set in force has to be remembered
  // between reads.
  const Result r = Run({Bytes("q\x1b(0q"), Bytes("x\x1b(Bq")}, 4);
  EXPECT_EQ(r.keys, (std::vector<Key>{Text('q'), Text(0xC4), Text(0xB3), Text('q')}));
  EXPECT_EQ(Bells(), 0);
}

TEST_F(KeyboardReader, AltWithoutAPcCodeRingsTheBell) {
  // ESC ( may be the start of a character set designation, so only the Timeout after it settles
  // that it was Alt-(. The other two are settled within their own read.
  const Result r = Run({Bytes("\x1b{\x1b~"), Bytes("\x1b("), Timeout(), Bytes("a")});
  EXPECT_EQ(r.keys, (std::vector<Key>{Text('a')}));
  EXPECT_EQ(Bells(), 3);
}

TEST_F(KeyboardReader, KeysOutsideTheMappedRangesRingTheBellAndAreSwallowed) {
  // Keypad 5 (scan 76), Ctrl-Up (141), Alt-Backspace (14), Ctrl-@ (3),
  // Alt-Enter (28), Alt with ; [ \ ] ` (39, 26, 43, 27, 41), then the key
  // that counts.
  const Result r = Run({Bytes("\x1b[E"), Bytes("\x1b[1;5A"), Bytes("\x1b\x7f"), Bytes(std::string(1, '\0')),
                        Bytes("\x1b\r"), Bytes("\x1b;"), Bytes("\x1b["), Timeout(), Bytes("\x1b\\"),
                        Bytes("\x1b]"), Bytes("\x1b`"), Bytes("x")});
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0], Text('x'));
  EXPECT_EQ(Bells(), 10);
}

TEST_F(KeyboardReader, LoneEscIsToldFromASequenceByEscdelay) {
  const Result esc = Run({Bytes("\x1b"), Timeout()});
  ASSERT_EQ(esc.keys.size(), 1u);
  EXPECT_EQ(esc.keys[0], Ord(27));
  // The first read blocks; the one after the ESC waits 100 ms by default.
  ASSERT_EQ(test::TheScript().Timeouts.size(), 2u);
  EXPECT_EQ(test::TheScript().Timeouts[0], -1);
  EXPECT_EQ(test::TheScript().Timeouts[1], 100);

  // The rest of a sequence in a later read, within the wait: an arrow split
  // by a slow link still moves.
  EXPECT_EQ(Run({Bytes("\x1b"), Bytes("[B")}).keys[0], Ext(208));
  EXPECT_EQ(Run({Bytes("\x1b"), Bytes("x")}).keys[0], Ext(173));  // Alt-X
  EXPECT_EQ(Run({Bytes("\x1b[2"), Bytes("1~")}).keys[0], Ext(196));

  ::setenv("ESCDELAY", "300", 1);
  ResetKeyboardForTest(kit);
  Run({Bytes("\x1b"), Timeout()});
  EXPECT_EQ(test::TheScript().Timeouts[1], 300);
  ::unsetenv("ESCDELAY");
}

TEST_F(KeyboardReader, KeysInOneReadAreABurstUntilTheInputPauses) {
  // Faster than typing, so maybe a paste the terminal did not bracket: its
  // text and line ends come, and the keys that move within the field; Down
  // and F10, which would leave the field or end the form, ring the bell.
  // After a pause keys are keys again.
  test::UseScript({Bytes("ab\x1b[B\x7f\r\x1b[21~"), Bytes("c"), Timeout(), Bytes("\x1b[B")});
  keys_wanted = 6;
  result = Result{};
  static std::vector<bool> in_burst;
  in_burst.clear();
  EXPECT_EQ(console::RunProgram(console_, [this] {
              for (int i = 0; i < keys_wanted; ++i) {
                const std::uint8_t code = GetKey(kit);
                result.keys.push_back(Key{code, kit.Keyboard.LastKeyExtended, kit.Keyboard.LastKeyIsText});
                in_burst.push_back(kit.Keyboard.LastKeyInBurst);
              }
            }),
            0);
  EXPECT_EQ(result.keys, (std::vector<Key>{Text('a'), Text('b'), Ord(8), Ord(13), Text('c'), Ext(208)}));
  EXPECT_EQ(in_burst, (std::vector<bool>{true, true, true, true, true, false})) << "c came within the gap";
  EXPECT_EQ(Bells(), 2);
}

TEST_F(KeyboardReader, WhatCameWhileAKeyWasWaitedForIsNoBurstWithIt) {
  // Alt-D as an 8-bit byte may begin a UTF-8 character: the reader waits,
  // and the Enter typed meanwhile is a key of its own, not a burst's.
  kit.Input.Decoder.MetaBytes = true;
  test::UseScript({Bytes("\xe4"), Bytes("\r")});
  static std::vector<bool> in_burst;
  in_burst.clear();
  result = Result{};
  console::RunProgram(console_, [this] {
    for (int i = 0; i < 2; ++i) {
      result.keys.push_back(Key{GetKey(kit), kit.Keyboard.LastKeyExtended, kit.Keyboard.LastKeyIsText});
      in_burst.push_back(kit.Keyboard.LastKeyInBurst);
    }
  });
  EXPECT_EQ(result.keys, (std::vector<Key>{Ext(160), Ord(13)}));
  EXPECT_EQ(in_burst, (std::vector<bool>{false, false}));
}

TEST_F(KeyboardReader, CtrlCWhileWaitingEndsTheProgram) {
  const Result r = Run({test::Interrupted(platform::BreakKind::kInterrupt)});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(r.keys.empty());
}

TEST_F(KeyboardReader, ASignalThatIsNotABreakKeepsWaiting) {
  const Result r = Run({test::Interrupted(), Bytes("q")});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0], Text('q'));
}

TEST_F(KeyboardReader, LostTerminalEndsTheProgramInsteadOfSpinning) {
  const Result r = Run({test::End()});
  EXPECT_EQ(r.exit_code, 255);
  // There is one wait in all: after the end of input the reader must not ask again, or it would
  // get the same answer at once, over and over.
  EXPECT_EQ(test::TheScript().Timeouts.size(), 1u);
}

TEST_F(KeyboardReader, ScreenIsBroughtUpToDateBeforeWaiting) {
  capture_.screen.Cells()[0].Char = 'Q';
  std::string at_first_read;
  test::UseScript({Bytes("a")});
  static std::string* seen;
  seen = &at_first_read;
  static test::TerminalCapture* capture;
  capture = &capture_;
  test::TheScript().AtKeyWait = [] { *seen += capture->Take(); };
  keys_wanted = 1;
  console::RunProgram(console_, [this] { ReadKeys(kit); });
  EXPECT_NE(at_first_read.find('Q'), std::string::npos);
}

TEST_F(KeyboardReader, CtrlLRepaintsAndIsNoKey) {
  capture_.screen.Cells()[0].Char = 'Q';
  capture_.screen.Present();
  capture_.Take();
  const Result r = Run({Bytes("\x0c"), Bytes("z")});
  EXPECT_EQ(r.keys, (std::vector<Key>{Text('z')}));
  const std::string out = capture_.Take();
  EXPECT_NE(out.find("\x1b[H\x1b[2J"), std::string::npos) << out;
  EXPECT_NE(out.find('Q'), std::string::npos) << out;
}

struct Size {
  int columns = 80, rows = 25;
};
Size size;

TEST_F(KeyboardReader, WhileTheWindowIsTooSmallTypingRingsTheBellAndIsDropped) {
  size = Size{};
  platform::Terminal().WindowSize = [](int* columns, int* rows) {
    *columns = size.columns;
    *rows = size.rows;
    return true;
  };
  terminal::FullScreen form(capture_.screen, /*mouse=*/false);
  test::UseScript({test::Resized(), Bytes("ab\x1b[21~"), Timeout(), test::Resized(), Bytes("c")});
  keys_wanted = 1;
  result = Result{};
  // The first resize makes the window small; typing then is lost. The
  // second finds it small still, so the script makes it fit before "c".
  test::TheScript().AtKeyWait = [] {
    if (test::TheScript().Next == 0) size = Size{70, 20};
    if (test::TheScript().Next == 3) size = Size{80, 24};
  };
  EXPECT_EQ(console::RunProgram(console_, [this] { ReadKeys(kit); }), 0);
  EXPECT_EQ(result.keys, (std::vector<Key>{Text('c')}));
  const std::string out = capture_.Take();
  EXPECT_NE(out.find("70 x 20"), std::string::npos);
  EXPECT_EQ(test::Count(out, "\a"), 3) << "a, b and F10";
}

}  // namespace
}  // namespace korvald::forms
