// Editor mode to its end: who is reached and by which name, the board's
// area judged as the command line judges it, and a dry run that lists and
// writes nothing.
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

TEST_F(EditorMode, TheBoardsAreaIsNamedAndAJamAreaWithoutABasePathGetsNothing) {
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
      EXPECT_NE(screen.find("Board [2] (Jam Talk) is a JAM area without a JAM base path."),
                std::string::npos) << screen;
      EXPECT_EQ(screen.find("Posting"), std::string::npos) << screen;
    }
    EXPECT_FALSE(fs::exists(WorkFile()));
  }
  EXPECT_EQ(fs::file_size(dir_ / "MSGHDR.BBS"), 187u);  // board 1's one message only
}

// Boards are area numbers: a JAM area past 200 passes the form and is
// posted to, its base made at its path; a Hudson board past 200 is the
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
      area.JamBase.Assign((dir_ / "BIGECHO").string());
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
  EXPECT_NE(shown.find("Wrote [1] messages in board [250]"), std::string::npos) << shown;
  EXPECT_TRUE(fs::exists(dir_ / "BIGECHO.JHR"));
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
