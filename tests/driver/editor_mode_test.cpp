// Editor mode without a real terminal: the form loop on scripted keys, the
// work file's rule for empty lines, and the whole mode on a small fixture
// installation with the terminal answered by hooks.
#include "support/files.h"
#include "driver/editor_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/exit.h"
#include "driver/dry_run.h"
#include "driver/run.h"
#include "forms/field_editor.h"
#include "forms/form_kit.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"
#include "msgbase/records/config_record.h"
#include "msgbase/records/messages_record.h"
#include "msgbase/records/user_record.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/scripted_input.h"
#include "terminal/screen.h"
#include "driver/editor_mode_fixture.h"

namespace korvald::driver {
namespace {

using namespace editor_testing;  // NOLINT: the fixture and its keys

TEST_F(EditorMode, WorkFileStopsAtTheFirstTwoEmptyLines) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;  // 1-based line, text
    std::string file;
  };
  std::vector<std::pair<int, std::string>> all;
  std::string all_file;
  for (int i = 1; i <= 15; ++i) {
    all.emplace_back(i, "line " + std::to_string(i));
    all_file += "line " + std::to_string(i) + "\r\n";
  }
  const Case cases[] = {
      {"all empty: one empty line", {}, "\r\n"},
      {"an empty line between texts is kept", {{1, "one"}, {3, "three"}}, "one\r\n\r\nthree\r\n\r\n"},
      {"two empty lines end the message", {{1, "one"}, {4, "four"}}, "one\r\n\r\n"},
      {"a first empty line is written", {{2, "two"}}, "\r\ntwo\r\n\r\n"},
      {"only the last line", {{15, "fifteen"}}, "\r\n"},
      {"all fifteen", all, all_file},
      {"up to the last", {{13, "x"}, {14, "y"}, {15, "z"}, {1, "a"}, {2, "b"}, {3, "c"}, {4, "d"},
                          {5, "e"}, {6, "f"}, {7, "g"}, {8, "h"}, {9, "i"}, {10, "j"}, {11, "k"},
                          {12, "l"}},
       "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nx\r\ny\r\nz\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(WorkFile(), std::string(3000, 'o'));  // an old, longer work file
    form.Lines = {};
    for (const auto& [line, text] : c.lines) form.Lines[static_cast<std::size_t>(line - 1)].Assign(text);
    WriteWorkFile(con, run->Work, form.Lines);
    EXPECT_EQ(ReadFileBytes(WorkFile()), c.file);
  }
}

TEST_F(EditorMode, FormLoopWrapsRoundAndEndsOnF10) {
  Type({kUp, kEnter, Ch('s'), kDown, Ch('a'), Ch('l'), Ch('l'), kEnter, kUp, kF10, Ch('1'), kF10});
  EXPECT_EQ(RunForm(kit, kProgramName, run->Request, form, run->Found.RaDir), 196);
  // Up in field 1 goes to 20, Enter in 20 back to 1; F10 leaves the field,
  // but with no board it goes to the board's field instead of ending.
  const std::vector<int> visited = {1, 20, 1, 1, 2, 2, 2, 2, 3, 2, 3, 3};
  EXPECT_EQ(script.fields, visited);
  EXPECT_EQ(form.CurrentField, 3);
  EXPECT_EQ(run->Request.Selector.Str(), "S");
  EXPECT_EQ(run->Request.NumberText.Str(), "ALL");  // an upper-case field
  EXPECT_TRUE(forms::IsExitKey(kit.Settings, 13));
  EXPECT_TRUE(forms::IsExitKey(kit.Settings, 196));
  EXPECT_FALSE(forms::IsExitKey(kit.Settings, 133));
}

TEST_F(EditorMode, FormLoopGoesThroughEveryFieldWithTheirWidths) {
  // Fill every field past its width, Enter through all 20, end with Esc.
  Keys keys;
  for (int field = 1; field <= 20; ++field) {
    for (int i = 0; i < 70; ++i) keys.push_back(Ch(static_cast<char>('a' + field)));
    keys.push_back(kEnter);
  }
  keys.push_back(kEsc);
  Type(keys);
  EXPECT_EQ(RunForm(kit, kProgramName, run->Request, form, run->Found.RaDir), 27);
  EXPECT_EQ(form.CurrentField, 1);
  EXPECT_EQ(run->Request.Selector.Str(), "B");
  EXPECT_EQ(run->Request.NumberText.Str(), "CCCCC");
  EXPECT_EQ(run->Request.BoardText.Str(), "ddd");
  EXPECT_EQ(run->Request.AliasText.Str(), "E");
  EXPECT_EQ(run->Request.Subject.Str(), std::string(50, 'f'));
  EXPECT_EQ(form.Lines[0].Str(), std::string(65, 'g'));
  EXPECT_EQ(form.Lines[14].Str(), std::string(65, 'u'));
  // Where the fields stand: message line n on row n + 5 from column 7.
  EXPECT_EQ(Row(6).substr(3, 3 + 65), " 1>" + std::string(65, 'g'));
  EXPECT_EQ(Row(20).substr(3, 3 + 65), "15>" + std::string(65, 'u'));
  EXPECT_EQ(Row(2).substr(27, 1), "B");
  EXPECT_EQ(Row(2).substr(59, 5), "CCCCC");
  EXPECT_EQ(Row(3).substr(17, 3), "ddd");
  EXPECT_EQ(Row(3).substr(64, 1), "E");
  EXPECT_EQ(Row(4).substr(24, 50), std::string(50, 'f'));
}

TEST_F(EditorMode, FormIsDrawnInItsColours) {
  DrawEditorForm(kit, kProgramName);
  EXPECT_EQ(Row(1).substr(31, 16), "\xB4 KORVALD v3.3 \xC3");
  EXPECT_EQ(screen.CellAt(32, 1).Attr, 0x0C);
  EXPECT_EQ(screen.CellAt(34, 1).Attr, 0x0E);
  EXPECT_EQ(screen.CellAt(45, 1).Attr, 0x0E);
  EXPECT_EQ(screen.CellAt(46, 1).Attr, 0x0C);
  EXPECT_EQ(screen.CellAt(2, 1).Char, 0xDA);
  EXPECT_EQ(screen.CellAt(78, 23).Char, 0xD9);
  EXPECT_EQ(screen.CellAt(4, 22).Attr, 0x0B);
  EXPECT_EQ(screen.CellAt(4, 2).Attr, 0x07);
  EXPECT_EQ(Row(22), " \xB3 Enter data and press F10 to continue or Esc to abort message." +
                         std::string(13, ' ') + "\xB3");
}

TEST_F(EditorMode, NoTerminalIsRefusedBeforeDrawing) {
  MakeInstallation();
  struct Case {
    bool terminal;
    int columns, rows;
  };
  for (const Case c : {Case{false, 80, 25}, Case{true, 79, 25}, Case{true, 80, 23}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    screen.Clear(0x07);
    stdio_terminal = c.terminal;
    terminal_columns = c.columns;
    terminal_rows = c.rows;
    EXPECT_EQ(RunMode(), 0);
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("Editor mode needs a terminal"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Enter data"), std::string::npos);
    EXPECT_FALSE(WorkFileLeft());
    EXPECT_TRUE(script.fields.empty());
  }
}

TEST_F(EditorMode, EscAbortsAndDeletesAnOldWorkFile) {
  MakeInstallation();
  WriteFileBytes(WorkFile(), "left over\r\n");
  terminal_rows = 24;  // just big enough
  Type({Ch('s'), kUp, Ch('x'), kEsc});
  EXPECT_EQ(RunMode(), 0);
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("\xFE Message aborted!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\xFE KORVALD v3.3 finished"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Enter data"), std::string::npos);  // the form is gone
  EXPECT_FALSE(WorkFileLeft());
  EXPECT_FALSE(fs::exists(dir_ / "MSGINFO.BBS"));
}

TEST_F(EditorMode, F10NamesTheFirstWrongFieldOnTheHelpRowAndGoesToIt) {
  struct Case {
    std::string selector, number, board, alias;
    int field;
    std::string line;
  };
  const Case cases[] = {
      {"", "", "", "", 1, "Selection [] is neither S nor G: S for a security level, G for a group."},
      {"x", "all", "1", "", 1, "Selection [X] is neither S nor G"},
      {"s", "1o", "1", "", 2, "Number [1O] is neither ALL nor a number: digits, or $ and hex digits."},
      {"g", "", "1", "", 2, "Number [] is neither"},
      {"s", "10", "0", "", 3, "Board [0] is not a board of the Hudson base, 1 to 200."},
      {"s", "10", "201", "a", 3, "Board [201] is not"},
      {"s", "10", "1", "h", 4, "Alias [H] is neither A nor R: A for handles, R for real names."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    NewRun();
    script = Script{};
    Keys keys;
    for (const std::string* text : {&c.selector, &c.number, &c.board, &c.alias}) {
      for (const char ch : *text) keys.push_back(Ch(ch));
      keys.push_back(kEnter);
    }
    keys.push_back(kF10);
    keys.push_back(kEsc);
    Type(keys);
    EXPECT_EQ(RunForm(kit, kProgramName, run->Request, form, run->Found.RaDir), 27) << "F10 did not end the form";
    EXPECT_EQ(script.fields.back(), c.field) << "the cursor went to the wrong field";
    // As the Esc is waited for: the line inside the frame.
    const std::string& row = script.help_rows.back();
    EXPECT_EQ(row.substr(3, c.line.size()), c.line);
    EXPECT_EQ(row.substr(77, 3), "\xB3  ");
  }
  // The field left, the help row says what it always says.
  NewRun();
  script = Script{};
  Type({kF10, Ch('s'), kEnter, kEsc});
  EXPECT_EQ(RunForm(kit, kProgramName, run->Request, form, run->Found.RaDir), 27);
  EXPECT_EQ(script.help_rows[1].substr(3, 9), "Selection");
  EXPECT_EQ(script.help_rows[3].substr(3, 61), "Enter data and press F10 to continue or Esc to abort message.");
}

}  // namespace
}  // namespace korvald::driver
