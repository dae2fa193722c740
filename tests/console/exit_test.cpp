// Every end of the program: the handlers, the runtime-error line, Ctrl-C and
// termination, and the way back to the start directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/capture.h"
#include "console/console.h"
#include "console/exit.h"
#include "platform/process.h"

namespace korvald::console {
namespace {

namespace fs = std::filesystem;
using terminal::Output;
using test::TerminalCapture;

// The handlers' record of their calls. It is static so that lambdas without captures can reach it,
// and SetUp empties it before each test.
std::vector<int>& Calls() {
  static std::vector<int> calls;
  return calls;
}

class ExitTest : public ::testing::Test {
 protected:
  // Handlers and a pending break belong to the process, not to the fixture, so they are cleared on
  // both sides of a test. The directory is kept because a test may change it and fail before it
  // has gone back.
  void SetUp() override {
    ResetExitHandlersForTest();
    platform::ClearBreak();
    Calls().clear();
    original_ = fs::current_path();
  }
  void TearDown() override {
    ResetExitHandlersForTest();
    platform::ClearBreak();
    fs::current_path(original_);
  }
  fs::path original_;
};

// Handlers are registered anew in each round and must give exactly {2, 1}, so those of the round
// before have to be gone once RunProgram returns. Access denied is DOS error 5, which becomes the
// exit code.
TEST_F(ExitTest, HandlersRunLastRegisteredFirstAtEveryEnd) {
  struct Case {
    const char* what;
    void (*body)();
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"normal end", [] {}, 0},
      {"EndProgram", [] { EndProgram(0); }, 0},
      {"runtime error", [] { RuntimeError(platform::IoStatus::Dos(platform::dos_error::kAccessDenied, {})); }, 5},
      {"Ctrl-C", [] {
         // The write gives the body a console call to make while the break is pending.
         platform::RaiseBreakForTest(platform::BreakKind::kInterrupt);
         Write("never shown");
       }, 255},
  };
  for (const Case& c : cases) {
    TerminalCapture capture(Output::kNone);
    Calls().clear();
    RegisterExitHandler([] { Calls().push_back(1); });
    RegisterExitHandler([] { Calls().push_back(2); });
    EXPECT_EQ(RunProgram(c.body), c.exit_code) << c.what;
    EXPECT_EQ(Calls(), (std::vector<int>{2, 1})) << c.what;
  }
}

TEST_F(ExitTest, ACancelledHandlerDoesNotRunAndTheOthersKeepTheirOrder) {
  TerminalCapture capture(Output::kNone);
  // Declared before the handlers and alive until RunProgram returns, because the handler keeps a
  // reference to it.
  int owner_state = 7;  // an object's step sees the object
  RegisterExitHandler([] { Calls().push_back(1); });
  const ExitHandlerId gone = RegisterExitHandler([] { Calls().push_back(2); });
  RegisterExitHandler([&owner_state] { Calls().push_back(owner_state); });
  // The middle one of three is cancelled, so both neighbours must keep their places: the 7
  // registered last runs first, then the 1.
  CancelExitHandler(gone);
  CancelExitHandler(gone);  // twice, or an id never given, does nothing
  CancelExitHandler(9999);
  EXPECT_EQ(RunProgram([] { EndProgram(0); }), 0);
  EXPECT_EQ(Calls(), (std::vector<int>{7, 1}));
}

// A C++ exception is not turned into an exit code: RunProgram runs the handlers and then lets it
// pass to the caller. substr(10) on five characters throws std::out_of_range.
TEST_F(ExitTest, AFaultOfTheProgramStillRunsTheHandlersAndGivesTheTerminalBack) {
  TerminalCapture capture(Output::kTerminal);
  terminal::SetCursorShape(0x20, 0x00);
  terminal::Present();
  // The bytes that changed the cursor are taken away here, so a show-cursor sequence found later
  // can come only from the end of the program.
  capture.Take();
  RegisterExitHandler([] { Calls().push_back(1); });
  EXPECT_THROW(RunProgram([] { (void)std::string("short").substr(10); }), std::out_of_range);
  EXPECT_EQ(Calls(), (std::vector<int>{1}));
  EXPECT_NE(capture.Take().find("\x1b[?25h"), std::string::npos) << "cursor shown again";
}

// The line has 32 characters: 21 of text, four hex digits, a colon, four more digits, a full stop
// and the line end. The digits vary from build to build, so only their form is checked.
TEST_F(ExitTest, RuntimeErrorLineAndExitCode) {
  TerminalCapture capture(Output::kPlain, false, false);
  EXPECT_EQ(RunProgram([] { RuntimeError(platform::IoStatus::Dos(platform::dos_error::kFileNotFound, {})); }), 2);
  const std::string out = capture.Take();
  ASSERT_EQ(out.size(), 32u) << out;
  EXPECT_EQ(out.substr(0, 21), "Runtime error 002 at ");
  EXPECT_EQ(out.substr(25, 1), ":");
  EXPECT_EQ(out.substr(30), ".\n");
  for (std::size_t i : {21u, 22u, 23u, 24u, 26u, 27u, 28u, 29u}) {
    EXPECT_NE(std::string("0123456789ABCDEF").find(out[i]), std::string::npos) << out;
  }

  // The number is taken modulo 256, as the exit code is.
  EXPECT_EQ(RunProgram([] { RuntimeError(platform::IoStatus::Dos(300, {})); }), 44);
  // 300 - 256 = 44, written with three digits.
  EXPECT_EQ(capture.Take().substr(0, 18), "Runtime error 044 ");
}

TEST_F(ExitTest, EndingWithAnExitCodeWritesNothing) {
  TerminalCapture capture(Output::kPlain, false, false);
  EXPECT_EQ(RunProgram([] {
              Write("done");
              EndProgram(0);
            }),
            0);
  EXPECT_EQ(capture.Take(), "done");
}

// "after" and the 7 must not appear: the first console call after a break ends the program. An
// interrupt leaves ^C on a line, a termination leaves no output at all.
TEST_F(ExitTest, BreakEndsWith255AndOnlyCtrlCWritesTheLine) {
  TerminalCapture capture(Output::kPlain, false, false);
  EXPECT_EQ(RunProgram([] {
              WriteLn("before");
              platform::RaiseBreakForTest(platform::BreakKind::kInterrupt);
              WriteLn("after");
            }),
            255);
  EXPECT_EQ(capture.Take(), "before\n^C\n");

  EXPECT_EQ(RunProgram([] {
              platform::RaiseBreakForTest(platform::BreakKind::kTerminate);
              WriteNumber(7);
            }),
            255);
  EXPECT_EQ(capture.Take(), "");
  // The end uses up the break; otherwise the next program in this process would stop at once.
  EXPECT_EQ(platform::PendingBreak(), platform::BreakKind::kNone);
}

// ConsoleLayerInit has to run before the body changes directory, as the place it is called in is
// the one the end returns to. The process id in the name keeps test processes running side by side
// apart.
TEST_F(ExitTest, TheEndReturnsToTheStartDirectory) {
  TerminalCapture capture(Output::kPlain, false, false);
  const fs::path start = fs::temp_directory_path() / ("korvald-start-" + std::to_string(::getpid()));
  const fs::path elsewhere = fs::temp_directory_path();
  fs::create_directories(start);
  fs::current_path(start);

  // Static because the body captures nothing and can reach it only this way.
  static fs::path away;
  away = elsewhere;
  EXPECT_EQ(RunProgram([] {
              ConsoleLayerInit();
              fs::current_path(away);
              EndProgram(0);
            }),
            0);
  // The temporary directory may be reached through a symbolic link, while current_path gives the
  // resolved path; canonical makes the two comparable.
  EXPECT_EQ(fs::current_path(), fs::canonical(start));
  EXPECT_EQ(capture.Take(), "");

  // The start directory removed while the program ran: path not found.
  static fs::path removed;
  removed = start;
  // The first run has led back to the start directory, so this one begins there too. The body
  // leaves it before removing it, and the failed return gives DOS error 3 instead of the 0 passed
  // to EndProgram.
  EXPECT_EQ(RunProgram([] {
              ConsoleLayerInit();
              fs::current_path(away);
              fs::remove(removed);
              EndProgram(0);
            }),
            3);
  EXPECT_EQ(capture.Take().substr(0, 21), "Runtime error 003 at ");
  EXPECT_FALSE(fs::exists(start));
}

}  // namespace
}  // namespace korvald::console
