// What the editor mode tests share: scripted keys, the run and the form
// made afresh for each, and a small installation with the terminal answered
// by hooks.
#pragma once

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

namespace korvald::driver::editor_testing {

namespace fs = std::filesystem;

// The keys the form is driven with, as a terminal sends them.
using Keys = std::vector<std::string>;
inline const std::string kEnter = test::keys::kEnter;
inline const std::string kEsc = "\x1b";
inline const std::string kF10 = test::keys::kF10;
inline const std::string kUp = test::keys::kUp;
inline const std::string kDown = test::keys::kDown;
inline std::string Ch(char c) { return std::string(1, c); }

struct Script {
  std::vector<int> fields;  // CurrentField at each key
  std::vector<std::string> help_rows;  // row 22 at each key
};
inline Script script;
// The screen, console and form kit the form is drawn and read with, and
// the run and the form under test: what it edits, and the field it stands
// in.
inline terminal::Screen screen;
inline console::Console con(screen);
inline forms::FormKit kit(con);
inline std::unique_ptr<Run> run;
inline EditorForm form;
inline const Str255 kProgramName("KORVALD v3.3");

inline void NewRun() {
  run.reset();
  run = std::make_unique<Run>(con, PostRequest{}, kProgramName);
  form = EditorForm{};
}

inline void Type(const Keys& keys) {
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

inline bool stdio_terminal = true;
inline bool IsTerminal(int) { return stdio_terminal; }
inline int terminal_columns = 80, terminal_rows = 25;
inline bool Size(int* columns, int* rows) {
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


}  // namespace korvald::driver::editor_testing
