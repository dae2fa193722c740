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

namespace korvald::driver {
namespace {

namespace fs = std::filesystem;

// The keys the form is driven with, as a terminal sends them.
using Keys = std::vector<std::string>;
const std::string kEnter = test::keys::kEnter;
const std::string kEsc = "\x1b";
const std::string kF10 = test::keys::kF10;
const std::string kUp = test::keys::kUp;
const std::string kDown = test::keys::kDown;
std::string Ch(char c) { return std::string(1, c); }

struct Script {
  std::vector<int> fields;  // CurrentField at each key
  std::vector<std::string> help_rows;  // row 22 at each key
};
Script script;
// The screen, console and form kit the form is drawn and read with, and
// the run and the form under test: what it edits, and the field it stands
// in.
terminal::Screen screen;
console::Console con(screen);
forms::FormKit kit(con);
std::unique_ptr<Run> run;
EditorForm form;
const Str255 kProgramName("KORVALD v3.3");

void NewRun() {
  run.reset();
  run = std::make_unique<Run>(con, PostRequest{}, kProgramName);
  form = EditorForm{};
}

void Type(const Keys& keys) {
  std::vector<test::Read> reads;
  for (const std::string& key : keys) {
    if (key == kEsc) {
      for (const test::Read& r : test::EscKey()) reads.push_back(r);
    } else {
      reads.push_back(test::Bytes(key));
    }
  }
  test::UseScript(std::move(reads));
  test::TheScript().AtKeyWait = [] {
    script.fields.push_back(form.CurrentField);
    std::string row;
    for (int column = 1; column <= 80; ++column) row += static_cast<char>(screen.CellAt(column, 22).Char);
    script.help_rows.push_back(row);
  };
}

bool stdio_terminal = true;
bool IsTerminal(int) { return stdio_terminal; }
int terminal_columns = 80, terminal_rows = 25;
bool Size(int* columns, int* rows) {
  *columns = terminal_columns;
  *rows = terminal_rows;
  return true;
}

using korvald::testing::ReadFileBytes;
using korvald::testing::WriteFileBytes;

class EditorMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvald-editor-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    old_dir_ = platform::CurrentDirectory();
    ASSERT_TRUE(platform::ChangeDirectory(dir_.string()).ok());

    platform::ResetTerminal();
    platform::Terminal().IsTerminal = &IsTerminal;
    platform::Terminal().WindowSize = &Size;
    stdio_terminal = true;
    terminal_columns = 80;
    terminal_rows = 25;
    screen.SetOutput(terminal::Output::kNone, true);
    screen.Clear(0x07);
    con.TextAttribute = 0x07;
    console::ResetExitHandlersForTest();
    kit.Screen = forms::ScreenState{};
    forms::InitFormDefaults(kit);
    forms::ResetKeyboardForTest(kit);
    script = Script{};
    NewRun();
  }
  void TearDown() override {
    run.reset();
    forms::InitFormDefaults(kit);
    forms::ResetKeyboardForTest(kit);
    platform::ResetTerminal();
    EXPECT_TRUE(platform::ChangeDirectory(old_dir_).ok());
    fs::remove_all(dir_);
  }

  // An RA installation in the test's directory: CONFIG.RA naming it as the
  // message base, an empty user file and an empty MSGTXT.BBS.
  void MakeInstallation() {
    msgbase::ConfigRecord config;
    config.MsgBasePath = Str255(dir_.string());
    config.SenderName = Str255("Sysop");
    std::array<std::uint8_t, msgbase::kConfigRecordSize> bytes{};
    msgbase::EncodeConfigRecord(config, bytes.data());
    WriteFileBytes(dir_ / "CONFIG.RA", std::string(bytes.begin(), bytes.end()));
    WriteFileBytes(dir_ / "USERS.BBS", "");
    WriteFileBytes(dir_ / "MSGTXT.BBS", "");
    ::setenv("RA", dir_.string().c_str(), 1);
  }

  // USERS.BBS of one user, Anna Berger, security level 10.
  void WriteOneUser() {
    msgbase::UserRecord user;
    user.Name.Assign("Anna Berger");
    user.Security = 10;
    std::string users(msgbase::kUserRecordSize, '\0');
    msgbase::EncodeUserRecord(user, reinterpret_cast<std::uint8_t*>(users.data()));
    WriteFileBytes(dir_ / "USERS.BBS", users);
  }

  static std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
      text += static_cast<char>(screen.CellAt(column, row).Char);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static std::string ScreenText() {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += Row(row) + "\n";
    return text;
  }

  static int RunMode() {
    return console::RunProgram(con, [] { RunEditorMode(*run, kit, form); });
  }

  fs::path WorkFile() const { return dir_ / "korvald.$$$"; }
  // A new work file takes the letter case of the names beside it.
  bool WorkFileLeft() const { return fs::exists(WorkFile()) || fs::exists(dir_ / "KORVALD.$$$"); }

  fs::path dir_;
  std::string old_dir_;
};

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

TEST_F(EditorMode, NobodyMatchedIsSaidAsOnTheCommandLine) {
  MakeInstallation();
  WriteOneUser();
  Type({Ch('s'), kEnter, Ch('9'), kEnter, Ch('7'), kF10});
  EXPECT_EQ(RunMode(), 0);
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("\xFE Wrote [0] messages in board [7]\n\xFE No user matched, so nothing was posted."),
            std::string::npos) << screen;
  EXPECT_NE(screen.find("\xFE KORVALD v3.3 finished"), std::string::npos) << screen;
  EXPECT_FALSE(WorkFileLeft());  // written, then deleted at the end
  EXPECT_FALSE(fs::exists(dir_ / "MSGINFO.BBS"));
}

TEST_F(EditorMode, AliasIsUsedOnlyForA) {
  MakeInstallation();
  WriteOneUser();
  for (const char* alias : {"A", "R", ""}) {
    SCOPED_TRACE(alias);
    NewRun();
    script = Script{};
    Keys keys = {Ch('s'), kEnter, Ch('1'), kEnter, Ch('1'), kEnter};
    if (*alias != '\0') keys.push_back(Ch(static_cast<char>(std::tolower(*alias))));
    keys.push_back(kF10);
    Type(keys);
    EXPECT_EQ(RunMode(), 0);
    EXPECT_EQ(run->Request.UseAlias, std::string(alias) == "A");
  }
}

TEST_F(EditorMode, TheBoardsAreaIsNamedAndAJamAreaGetsNothing) {
  MakeInstallation();
  WriteOneUser();
  std::string areas;
  for (const auto& [name, attribute] : {std::pair{"General", 0}, std::pair{"Jam Talk", 0x80}}) {
    msgbase::MessagesRecord area;
    area.Name.Assign(name);
    area.Attribute = static_cast<std::uint8_t>(attribute);
    std::string bytes(msgbase::kMessagesRecordSize, '\0');
    msgbase::EncodeMessagesRecord(area, reinterpret_cast<std::uint8_t*>(bytes.data()));
    areas += bytes;
  }
  WriteFileBytes(dir_ / "MESSAGES.RA", areas);

  for (const char board : {'1', '2'}) {
    SCOPED_TRACE(board);
    NewRun();
    script = Script{};
    screen.Clear(0x07);
    Type({Ch('s'), kEnter, Ch('1'), Ch('0'), kEnter, Ch(board), kDown, kDown, Ch('H'), Ch('i'), kF10});
    EXPECT_EQ(RunMode(), 0);
    const std::string screen = ScreenText();
    if (board == '1') {
      EXPECT_NE(screen.find("\xFE Board [1] is the message area [General]\n\n\xFE Posting the message to [Anna Berger]"),
                std::string::npos) << screen;
      EXPECT_NE(screen.find("Wrote [1] messages in board [1]"), std::string::npos) << screen;
    } else {
      EXPECT_NE(screen.find("Board [2] (Jam Talk) is a JAM area: this version writes only the Hudson base."),
                std::string::npos) << screen;
      EXPECT_EQ(screen.find("Posting"), std::string::npos) << screen;
    }
    EXPECT_FALSE(fs::exists(WorkFile()));
  }
  EXPECT_EQ(fs::file_size(dir_ / "MSGHDR.BBS"), 187u);  // board 1's one message only
}

// Boards are area numbers: a JAM area past 200 passes the form and is
// refused where its base would be made; a Hudson board past 200 is the
// form's to refuse. MSGTXT.BBS is asked for only once the board is known to
// be a Hudson one, since MESSAGES.RA keeps areas in JAM.
TEST_F(EditorMode, TheBoardIsJudgedByItsAreasBaseAndMsgTxtOnlyForHudson) {
  MakeInstallation();
  WriteOneUser();
  fs::remove(dir_ / "MSGTXT.BBS");
  std::string areas;
  for (int number = 1; number <= 250; ++number) {
    msgbase::MessagesRecord area;
    if (number == 1) area.Name.Assign("General");
    if (number == 250) {
      area.Name.Assign("Big Echo");
      area.Attribute = msgbase::kAreaIsJam;
      area.JamBase.Assign("C:\\RA\\JAM\\BIGECHO");
    }
    std::string bytes(msgbase::kMessagesRecordSize, '\0');
    msgbase::EncodeMessagesRecord(area, reinterpret_cast<std::uint8_t*>(bytes.data()));
    areas += bytes;
  }
  WriteFileBytes(dir_ / "MESSAGES.RA", areas);
  const auto typed = [](const std::string& board) {
    Keys keys = {Ch('s'), kEnter, Ch('1'), Ch('0'), kEnter};
    for (const char c : board) keys.push_back(Ch(c));
    for (const std::string& key : {kDown, kDown, Ch('H'), Ch('i'), kF10}) keys.push_back(key);
    return keys;
  };

  NewRun();
  Type(typed("250"));
  EXPECT_EQ(RunMode(), 0);
  std::string shown = ScreenText();
  EXPECT_NE(shown.find("Board [250] (Big Echo) is a JAM area: this version writes only the Hudson base."),
            std::string::npos) << shown;
  EXPECT_EQ(shown.find("MSGTXT.BBS"), std::string::npos) << shown;

  NewRun();
  script = Script{};
  Keys keys = typed("201");
  keys.push_back(kEsc);
  Type(keys);
  EXPECT_EQ(RunMode(), 0);
  EXPECT_EQ(script.help_rows.back().substr(3, 63),
            "Board [201] is not a board of the Hudson base, 1 to 200.       ");

  NewRun();
  script = Script{};
  screen.Clear(0x07);
  Type(typed("1"));
  EXPECT_EQ(RunMode(), 0);
  EXPECT_EQ(script.fields.size(), typed("1").size()) << "the form came first";
  shown = ScreenText();
  EXPECT_NE(shown.find("MSGTXT.BBS not found or locked."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Posting"), std::string::npos) << shown;
  EXPECT_FALSE(WorkFileLeft());
  EXPECT_FALSE(fs::exists(dir_ / "MSGHDR.BBS"));
}

TEST_F(EditorMode, DryRunShowsTheListOnF10AndWritesNothing) {
  MakeInstallation();
  WriteOneUser();
  WriteFileBytes(WorkFile(), "another run's text\r\n");
  const auto listing = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();

  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc" : "F10");
    PostRequest dry;
    dry.DryRun = true;
    run.reset();
    run = std::make_unique<driver::Run>(con, dry, kProgramName);
    form = EditorForm{};
    script = Script{};
    screen.Clear(0x07);
    Type({Ch('s'), kEnter, Ch('1'), Ch('0'), kEnter, Ch('1'), kDown, kDown, Ch('H'), Ch('i'), esc ? kEsc : kF10});
    RunMode();
    const std::string screen = ScreenText();
    if (!esc) {
      EXPECT_NE(screen.find("\xFE Would post the message to [Anna Berger] in board [1]"), std::string::npos) << screen;
      EXPECT_NE(screen.find("\xFE Would write [1] messages in board [1]"), std::string::npos) << screen;
      EXPECT_NE(screen.find("Dry run: nothing was written"), std::string::npos) << screen;
    }
    EXPECT_EQ(screen.find("Posting"), std::string::npos) << screen;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(ReadFileBytes(WorkFile()), "another run's text\r\n");
  }
}

}  // namespace
}  // namespace korvald::driver
