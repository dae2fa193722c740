// Editor mode stopped at the shell and brought back with fg: the terminal
// given back and taken again.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "support/run_key.h"
#include "e2e/tmux_session.h"

namespace korvald::e2e {
namespace {

// The shell's own child: the program it runs in the foreground.
int ChildOf(const std::string& pid) {
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  int child = 0;
  children >> child;
  return child;
}

TEST(Editor, StopAtTheShellAndFgGiveAndTakeTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (Shell("command -v bash").empty()) GTEST_SKIP() << "bash is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  const std::string work = Quote(ra.WorkDir().string());
  Tmux tmux("cd " + work + " && PS1='prompt$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(tmux.WaitFor("prompt$")) << tmux.Screen();
  tmux.Type("stty -g > stty.before");
  tmux.Keys("Enter");
  tmux.Type("RA=" + Quote(ra.RaDir().string()) + " LC_ALL=C.UTF-8 TERM=xterm-256color " +
            Quote(KORVALD_BINARY) + " EDITOR");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "1");
  const int pid = ChildOf(tmux.Format("#{pane_pid}"));
  ASSERT_GT(pid, 0);

  ::kill(pid, SIGTSTP);
  ASSERT_TRUE(tmux.WaitFor("Stopped")) << tmux.Screen();
  // At the prompt: the terminal as before the program ran.
  EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "0");
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
  tmux.Type("stty -g > stty.stopped");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("prompt$ stty -g > stty.stopped\nprompt$")) << tmux.Screen();
  EXPECT_EQ(ra.ReadFile(ra.WorkDir() / "stty.stopped"), ra.ReadFile(ra.WorkDir() / "stty.before"));

  tmux.Keys("C-l");  // a clean screen, so the form's return is what is seen
  tmux.Type("fg");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("prompt$"), std::string::npos) << "repainted: " << tmux.Screen();
  EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "1");
  // Raw again: a key reaches the form at once, with no echo.
  tmux.Type("s");
  ASSERT_TRUE(tmux.WaitFor("(S)ecurity : S")) << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Message aborted!")) << tmux.Screen();
  tmux.Type("code=$?; stty -g > stty.after; echo EXIT=$code");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Screen();
  EXPECT_EQ(ra.ReadFile(ra.WorkDir() / "stty.after"), ra.ReadFile(ra.WorkDir() / "stty.before"));
  EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "0");
}

}  // namespace
}  // namespace korvald::e2e
