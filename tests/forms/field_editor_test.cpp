// The field editor driven by scripted keys, checked against the cells, the
// cursor and the settings it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/field_editor.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"
#include "platform/video.h"

namespace korvald::forms {
namespace {

struct K {
  std::uint8_t code;
  bool extended;
};
K Ch(std::uint8_t c) { return K{c, false}; }
K Ex(std::uint8_t c) { return K{c, true}; }
const K kEnter = Ch(13);
const K kEsc = Ch(27);
const K kBack = Ch(8);
const K kHome = Ex(key::kHome);
const K kEnd = Ex(key::kEnd);
const K kLeft = Ex(key::kLeft);
const K kRight = Ex(key::kRight);
const K kIns = Ex(key::kIns);
const K kDel = Ex(key::kDel);
const K kAltD = Ex(key::kAltD);

struct Script {
  std::vector<K> keys;
  std::size_t next = 0;
  std::vector<int> cursor_columns;  // where the cursor stood at each key
  std::vector<std::uint8_t> cursor_starts;
  int beeps = 0;
};
Script script;

void ScriptedKey(std::uint8_t* code, bool* extended) {
  script.cursor_columns.push_back(platform::video::CursorColumn());
  script.cursor_starts.push_back(platform::video::CursorStart());
  if (script.next == script.keys.size()) {
    ADD_FAILURE() << "the field asked for more keys than the script holds";
    *code = 13;
    *extended = false;
    return;
  }
  *code = script.keys[script.next].code;
  *extended = script.keys[script.next].extended;
  ++script.next;
}

void CountBeep() { ++script.beeps; }

constexpr int kColumn = 10;
constexpr int kRow = 5;

class FieldEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::video::SetOutput(platform::video::Output::kNone, true);
    platform::video::Clear(0x07);
    Screen = ScreenState{};
    InitFormDefaults();
    Hooks().beep = &CountBeep;
    SetKeySourceForTest(&ScriptedKey);
    script = Script{};
  }
  void TearDown() override {
    SetKeySourceForTest(nullptr);
    ResetFormHooks();
    InitFormDefaults();
  }

  static void Keys(std::vector<K> keys) {
    script = Script{};
    script.keys = std::move(keys);
  }
  // The cursor's position in the field when the last key was read.
  static int LastPosition() { return script.cursor_columns.back() - kColumn + 1; }
  static std::string Cells(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(platform::video::CellAt(column + i, row).ch);
    return text;
  }
};

struct EditCase {
  const char* name;
  std::string initial;
  int width;
  bool upper;
  bool form_keys;  // the exit keys of the editor-mode form
  std::vector<K> keys;
  std::string value;
  int position;
  int last_key;
  int beeps;
};

TEST_F(FieldEditor, KeySequences) {
  const std::string dot(1, '\xFA');
  const EditCase cases[] = {
      {"empty value: cursor at 1", "", 5, false, false, {kEnter}, "", 1, 13, 0},
      {"typing appends", "", 5, false, false, {Ch('a'), Ch('b'), Ch('c'), kEnter}, "abc", 4, 13, 0},
      {"long value is cut", "ABCDEFGH", 5, false, false, {kEnter}, "ABCDE", 5, 13, 0},
      {"Esc keeps the long value", "ABCDEFGH", 5, false, false, {Ch('x'), kEsc}, "ABCDEFGH", 5, 27, 0},
      {"full field overwrites the last character", "ABCDE", 5, false, false,
       {Ch('x'), Ch('y'), Ch('z'), kEnter}, "ABCDz", 5, 13, 0},
      {"overwrite in the middle", "ABCDE", 5, false, false, {kHome, kRight, Ch('x'), kEnter}, "AxCDE", 3, 13, 0},
      {"Backspace and Left at 1 are quiet", "ABC", 5, false, false, {kHome, kBack, kLeft, kEnter},
       "ABC", 1, 13, 0},
      {"Right stops at length + 1", "AB", 5, false, false, {kRight, kRight, kEnter}, "AB", 3, 13, 0},
      {"Right stops at the width", "ABCDE", 5, false, false,
       {kHome, kRight, kRight, kRight, kRight, kRight, kRight, kEnter}, "ABCDE", 5, 13, 0},
      {"End after a short text", "AB", 5, false, false, {kHome, kEnd, kEnter}, "AB", 3, 13, 0},
      {"End in a full field", "ABCDE", 5, false, false, {kHome, kEnd, kEnter}, "ABCDE", 5, 13, 0},
      {"Backspace deletes to the left", "ABC", 5, false, false, {kLeft, kBack, kEnter}, "AC", 2, 13, 0},
      {"Del at the end does nothing", "ABC", 5, false, false, {kDel, kHome, kDel, kEnter}, "BC", 1, 13, 0},
      {"Alt-D clears the field", "ABC", 5, false, false, {kAltD, Ch('x'), kEnter}, "x", 2, 13, 0},
      {"insert in the middle", "ACD", 5, false, false, {kHome, kRight, kIns, Ch('B'), kEnter},
       "ABCD", 3, 13, 0},
      {"insert into a full field: nothing, no beep", "ABCDE", 5, false, false,
       {kHome, kIns, Ch('x'), kEnter}, "ABCDE", 1, 13, 0},
      {"insert into the last free cell", "ABCD", 5, false, false, {kIns, Ch('x'), kEnter}, "ABCDx", 5, 13, 0},
      {"upper case converts only a to z", "", 5, true, false,
       {Ch('a'), Ch(130), Ch('z'), Ch('1'), kEnter}, "A\x82Z1", 5, 13, 0},
      {"upper case turns the value to capitals even on Esc", "abc\x82", 5, true, false, {kEsc},
       "ABC\x82", 5, 27, 0},
      {"typed 196 ends the field as F10", "", 5, false, true, {Ch('a'), Ch(196)}, "a", 2, 196, 0},
      {"typed 200 ends the field as Up", "", 5, false, true, {Ch('a'), Ch(200)}, "a", 2, 200, 0},
      {"typed 208 ends the field as Down", "", 5, false, true, {Ch('a'), Ch(208)}, "a", 2, 208, 0},
      {"F10 stores", "", 5, false, true, {Ch('a'), Ex(196)}, "a", 2, 196, 0},
      {"Up stores", "x", 5, false, true, {Ch('a'), Ex(200)}, "xa", 3, 200, 0},
      {"Esc among the form's keys keeps the value", "old", 5, false, true, {Ch('a'), kEsc},
       "old", 5, 27, 0},
      {"F10 is no exit key by default: it beeps", "", 5, false, false, {Ex(196), kEnter}, "", 1, 13, 1},
      {"unknown special keys beep", "", 5, false, false, {Ex(187), Ex(143), kEnter}, "", 1, 13, 2},
      {"mouse up and down do nothing", "", 5, false, false, {Ex(128), Ex(129), kEnter}, "", 1, 13, 0},
      {"mouse left and right move", "ABC", 5, false, false, {Ex(130), Ex(130), Ex(131), kEnter},
       "ABC", 3, 13, 0},
      {"left button ends and stores", "", 5, false, false, {Ch('a'), Ex(133)}, "a", 2, 133, 0},
      {"left button on the form stores", "", 5, false, true, {Ch('a'), Ex(133)}, "a", 2, 133, 0},
      {"right button ends without storing", "old", 5, false, false, {Ch('x'), Ex(132)}, "old", 5, 132, 0},
      {"typed 133 is an exit key by default", "", 5, false, false, {Ch('a'), Ch(133)}, "a", 2, 133, 0},
      {"typed 133 on the form is a character", "", 5, false, true, {Ch(133), kEnter}, "\x85", 2, 13, 0},
      {"control characters are quiet", "", 5, false, false, {Ch(1), Ch(9), Ch(31), Ch(127), kEnter},
       "\x7f", 2, 13, 0},
      {"a one-cell field", "", 1, false, false, {Ch('a'), Ch('b'), kEnter}, "b", 1, 13, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    InitFormDefaults();
    if (c.form_keys) SetExitKeys({13, 196, 200, 208});
    Keys(c.keys);
    Str255 value(c.initial);
    const auto width = static_cast<std::uint8_t>(c.width);
    if (c.upper) {
      EditUpperText(kColumn, kRow, width, value);
    } else {
      EditText(kColumn, kRow, width, value);
    }
    EXPECT_EQ(value.Str(), c.value);
    EXPECT_EQ(script.next, c.keys.size());
    EXPECT_EQ(LastPosition(), c.position);
    EXPECT_EQ(Form.LastKey, c.last_key);
    EXPECT_EQ(script.beeps, c.beeps);
    // The field shows the value it leaves, cut to the width and padded.
    std::string shown = c.value.substr(0, std::min<std::size_t>(c.value.size(), c.width));
    while (shown.size() < static_cast<std::size_t>(c.width)) shown += dot;
    EXPECT_EQ(Cells(kColumn, kRow, c.width), shown);
  }
}

TEST_F(FieldEditor, FieldIsBlackOnGreyPaddedWithDotsAndNothingBeyond) {
  Str255 value("Hi");
  platform::video::Cells()[(kRow - 1) * 80 + (kColumn + 5 - 1)].ch = '#';
  Keys({kEnter});
  EditText(kColumn, kRow, 5, value);
  EXPECT_EQ(Cells(kColumn, kRow, 6), "Hi\xFA\xFA\xFA#");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::video::CellAt(kColumn + i, kRow).attr, 0x70);
  EXPECT_EQ(platform::video::CellAt(kColumn + 5, kRow).attr, 0x07);
}

TEST_F(FieldEditor, EscAndRightButtonBeepWhenEscIsNotAllowed) {
  Form.EscAllowed = false;
  Keys({Ch('a'), kEsc, Ex(132), kEnter});
  Str255 value;
  EditText(kColumn, kRow, 5, value);
  EXPECT_EQ(value.Str(), "a");
  EXPECT_EQ(script.beeps, 2);
  EXPECT_EQ(Form.LastKey, 13);
}

TEST_F(FieldEditor, NoBeepWhenTheErrorBeepIsOff) {
  Form.BeepOnError = false;
  Keys({Ex(187), kEnter});
  Str255 value;
  EditText(kColumn, kRow, 5, value);
  EXPECT_EQ(script.beeps, 0);
}

TEST_F(FieldEditor, CursorPositionAndShapeAreGivenBack) {
  platform::video::SetCursor(3, 20);
  SetCursorShape(0, 0);  // hidden, as the editor-mode form keeps it
  Keys({Ch('a'), kIns, Ch('b'), kIns, kEnter});
  Str255 value;
  EditText(kColumn, kRow, 5, value);
  // Underline while overwriting, block while inserting.
  ASSERT_EQ(script.cursor_starts.size(), 5u);
  EXPECT_EQ(script.cursor_starts[0], 6);
  EXPECT_EQ(script.cursor_starts[2], 4);
  EXPECT_EQ(script.cursor_starts[4], 6);
  EXPECT_EQ(platform::video::CursorColumn(), 3);
  EXPECT_EQ(platform::video::CursorRow(), 20);
  EXPECT_EQ(platform::video::CursorStart(), 0x20);
}

TEST_F(FieldEditor, InsertModeAtTheStartAndMonochromeShapes) {
  Screen.ColourDisplay = false;
  Form.InsertAtStart = true;
  Keys({kHome, Ch('x'), kEnter});
  Str255 value("ab");
  EditText(kColumn, kRow, 5, value);
  EXPECT_EQ(value.Str(), "xab");
  EXPECT_EQ(script.cursor_starts[0], 8);  // the monochrome insert cursor
}

TEST_F(FieldEditor, FieldsAreMovedOntoTheScreen) {
  struct PlaceCase {
    int column, row, width;
    int placed_column, placed_row;
  };
  const PlaceCase cases[] = {
      {250, 5, 5, 1, 5},    // a small negative column
      {78, 5, 5, 76, 5},    // would run past column 80
      {255, 5, 5, 76, 5},
      {10, 240, 5, 10, 1},  // a small negative row
      {1, 1, 80, 1, 1},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
    platform::video::Clear(0x07);
    Keys({kEnter});
    Str255 value("Q");
    EditText(static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(c.row),
             static_cast<std::uint8_t>(c.width), value);
    EXPECT_EQ(platform::video::CellAt(c.placed_column, c.placed_row).ch, 'Q');
    EXPECT_EQ(script.cursor_columns[0], c.placed_column + 1);
  }
}

TEST_F(FieldEditor, MessageLineKeepsItsCapacity) {
  CountedStr<70> line;
  std::vector<K> keys(66, Ch('m'));
  keys.push_back(kEnter);
  Keys(keys);
  EditText(7, 6, 65, line);
  EXPECT_EQ(line.Str(), std::string(65, 'm'));
}

TEST_F(FieldEditor, ExitKeysAreABitSet) {
  SetExitKeys({13, 196, 200, 208});
  EXPECT_EQ(Form.ExitKeys[1], 0x20);   // 13
  EXPECT_EQ(Form.ExitKeys[24], 0x10);  // 196
  EXPECT_EQ(Form.ExitKeys[25], 0x01);  // 200
  EXPECT_EQ(Form.ExitKeys[26], 0x01);  // 208
  EXPECT_TRUE(IsExitKey(208));
  EXPECT_FALSE(IsExitKey(133));
  InitFormDefaults();
  EXPECT_TRUE(IsExitKey(13));
  EXPECT_TRUE(IsExitKey(133));
  EXPECT_FALSE(IsExitKey(27));
  EXPECT_TRUE(Form.EscAllowed);
  EXPECT_EQ(Form.FillChar, 250);
}

}  // namespace
}  // namespace korvald::forms
