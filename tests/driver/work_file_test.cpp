// The work file belongs to the run that took it: every way the program
// ends deletes it, and a file in its place that is not the run's own is
// refused without a byte of it changed.
#include "driver/work_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/exit.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "terminal/screen.h"

namespace korvald::driver {
namespace {

namespace fs = std::filesystem;

class WorkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = korvald::testing::MakeScratchDir("korvald-work");
    old_dir_ = platform::CurrentDirectory();
    ASSERT_TRUE(platform::ChangeDirectory(dir_.string()).ok());
    console::ResetExitHandlersForTest();
    platform::ClearBreak();
    screen_.SetOutput(terminal::Output::kNone, false);
    screen_.Clear(0x07);
  }
  void TearDown() override {
    console::ResetExitHandlersForTest();
    platform::ClearBreak();
    EXPECT_TRUE(platform::ChangeDirectory(old_dir_).ok());
    fs::remove_all(dir_);
  }
  // The rows one after the other, so that a wrapped line reads whole.
  std::string Screen() const {
    std::string text;
    for (int row = 1; row <= terminal::kRows; ++row) {
      for (int column = 1; column <= terminal::kColumns; ++column) {
        text += static_cast<char>(screen_.CellAt(column, row).Char);
      }
    }
    return text;
  }
  fs::path Work() const { return dir_ / WorkFileName; }
  // The work file under whatever letter case it was created in.
  bool WorkExists() const {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == WorkFileName) return true;
    }
    return false;
  }

  terminal::Screen screen_;
  console::Console console_{screen_};
  fs::path dir_;
  std::string old_dir_;
};

TEST_F(WorkFileTest, EveryEndAfterItWasTakenDeletesIt) {
  struct Case {
    const char* what;
    void (*end)(console::Console&);
    int exit_code;
  };
  const Case cases[] = {
      {"a refusal", [](console::Console&) { console::EndProgram(0); }, 0},
      {"a runtime error",
       [](console::Console&) {
         console::RuntimeError(platform::IoStatus::Dos(platform::dos_error::kDiskWriteError, {}));
       }, 101},
      {"Ctrl-C", [](console::Console& con) {
         platform::RaiseBreakForTest(platform::BreakKind::kInterrupt);
         con.Write("never shown");
       }, 255},
      {"the normal end", [](console::Console&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console::ResetExitHandlersForTest();
    WorkFile work;
    const int code = console::RunProgram(console_, [&] {
      platform::File& file = work.Take(console_);
      ASSERT_TRUE(file.WriteAt(0, "private\r\n", 9).ok());
      ASSERT_TRUE(WorkExists());
      c.end(console_);
    });
    EXPECT_EQ(code, c.exit_code);
    EXPECT_FALSE(WorkExists());
    EXPECT_FALSE(work.Held());
  }
}

TEST_F(WorkFileTest, ADeleteBeforeTheEndLeavesNothingForTheEndToDo) {
  WorkFile work;
  EXPECT_EQ(console::RunProgram(console_, [&] {
              work.Take(console_);
              work.Delete();
              // A new file of the same name is not this run's any more.
              korvald::testing::WriteFileBytes(Work(), "another run's\r\n");
            }),
            0);
  EXPECT_EQ(korvald::testing::ReadFileBytes(Work()), "another run's\r\n");
}

TEST_F(WorkFileTest, AWorkFileGoneBeforeTheEndTakesItsStepWithIt) {
  // An object that is gone cannot be asked to clean up at the end.
  auto work = std::make_unique<WorkFile>();
  EXPECT_EQ(console::RunProgram(console_, [&] {
              work->Take(console_);
              work.reset();
            }),
            0);
  SUCCEED();  // reaching here: the end step did not touch the object gone
}

TEST_F(WorkFileTest, AFileThatIsNotItsOwnIsRefusedUntouched) {
  const fs::path target = dir_ / "theirs.txt";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& target, const fs::path& work);
    const char* why;
  };
  const Case cases[] = {
      {"a symbolic link", [](const fs::path& t, const fs::path& w) { fs::create_symlink(t, w); },
       "it is a symbolic link"},
      {"a symbolic link to nothing yet",
       [](const fs::path& t, const fs::path& w) {
         fs::remove(t);
         fs::create_symlink(t, w);
       },
       "it is a symbolic link"},
      {"a hard link", [](const fs::path& t, const fs::path& w) { fs::create_hard_link(t, w); },
       "it has 2 names (hard links)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    korvald::testing::WriteFileBytes(target, "precious");
    c.plant(target, Work());
    const bool had_target = fs::exists(target);
    screen_.Clear(0x07);
    console::ResetExitHandlersForTest();
    WorkFile work;
    EXPECT_EQ(console::RunProgram(console_, [&] {
                work.Take(console_);
                ADD_FAILURE() << "taken";
              }),
              0);
    EXPECT_NE(Screen().find(std::string("Work file korvald.$$$ in ")), std::string::npos) << Screen();
    EXPECT_NE(Screen().find(std::string("not used: ") + c.why), std::string::npos) << Screen();
    EXPECT_EQ(fs::exists(target), had_target);  // a dangling link was not followed to make its target
    if (had_target) {
      EXPECT_EQ(korvald::testing::ReadFileBytes(target), "precious");
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(Work())));
    fs::remove(Work());
  }
}

}  // namespace
}  // namespace korvald::driver
