// Editor mode on a pseudo-terminal of the test's own: the bytes korvald
// sends for each kind of terminal, the modes it leaves after every end, and
// keys typed with a chosen timing.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "e2e/pty_session.h"

namespace korvald::e2e {
namespace {

constexpr const char* kFormReady = "Esc to abort message.";

std::map<std::string, std::string> Environment(const Installation& ra, const std::string& term,
                                               std::map<std::string, std::string> more = {}) {
  more.emplace("RA", ra.RaDir().string());
  more.emplace("TERM", term);
  more.emplace("LC_ALL", "C.UTF-8");
  if (const char* home = std::getenv("HOME")) more.emplace("HOME", home);
  return more;
}

class TerminalEnds : public ::testing::Test {
 protected:
  void SetUp() override { ra_.MakeStandard(SampleUsers()); }

  std::unique_ptr<PtySession> Start(const std::string& term = "xterm-256color",
                                    std::map<std::string, std::string> env = {}) {
    return std::make_unique<PtySession>(KORVALD_BINARY, std::vector<std::string>{"EDITOR"},
                                        Environment(ra_, term, std::move(env)),
                                        ra_.WorkDir().string());
  }
  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  Installation ra_;
};

// The output without its CSI sequences.
std::string Plain(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      continue;
    }
    text += out[i];
  }
  return text;
}

// The parameters of the SGR sequences in out.
std::vector<int> SgrParameters(const std::string& out) {
  std::vector<int> found;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    if (end >= out.size() || out[end] != 'm') continue;
    int n = 0;
    for (std::size_t i = at + 2; i <= end; ++i) {
      if (out[i] == ';' || out[i] == 'm') {
        found.push_back(n);
        n = 0;
      } else {
        n = n * 10 + (out[i] - '0');
      }
    }
  }
  return found;
}

TEST_F(TerminalEnds, CtrlBackslashIsNoQuitAndEscThenEndsNormally) {
  auto session = Start();
  ASSERT_TRUE(session->WaitFor(kFormReady)) << session->Output();
  session->Type("\x1c");
  Pause(100);
  session->Type("\x1b");
  EXPECT_EQ(session->Wait(), 0) << session->Output();
  EXPECT_TRUE(Contains(session->Output(), "Message aborted!"));
  EXPECT_TRUE(SameModes(session->Modes(), session->ModesBefore()));
}

TEST_F(TerminalEnds, AFaultWhileTheFormIsUpGivesTheTerminalBack) {
  for (int signal_number : {SIGSEGV, SIGABRT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto session = Start();
    ASSERT_TRUE(session->WaitFor(kFormReady)) << session->Output();
    session->Type("\x1b[2~");  // insert mode: the cursor takes a shape of its own
    session->Drain(100);
    const std::size_t before = session->Output().size();
    session->Signal(signal_number);
    EXPECT_EQ(session->Wait(), 128 + signal_number);
    const std::string reset = session->Output().substr(before);
    EXPECT_TRUE(SameModes(session->Modes(), session->ModesBefore()));
    EXPECT_TRUE(Contains(reset, "\x1b[?25h")) << "cursor shown";
    EXPECT_TRUE(Contains(reset, "\x1b[2 q")) << "default cursor shape";
    EXPECT_TRUE(Contains(reset, "\x1b[?1000l")) << "mouse off";
    EXPECT_TRUE(Contains(reset, "\x1b[?2004l")) << "bracketed paste off";
    EXPECT_TRUE(Contains(reset, "\x1b[0m")) << "attributes reset";
  }
}

TEST_F(TerminalEnds, ADumbTerminalIsRefusedWithoutAnyEscape) {
  for (const char* term : {"dumb", "no-such-terminal"}) {
    SCOPED_TRACE(term);
    auto session = Start(term);
    EXPECT_EQ(session->Wait(), 0);
    EXPECT_TRUE(Contains(session->Output(), "Editor mode")) << session->Output();
    EXPECT_FALSE(Contains(session->Output(), "\x1b")) << session->Output();
    EXPECT_TRUE(SameModes(session->Modes(), session->ModesBefore()));
  }
}

TEST_F(TerminalEnds, AVt100GetsNoColourNoCursorShapeAndNoPrivateModes) {
  auto session = Start("vt100");
  ASSERT_TRUE(session->WaitFor(kFormReady)) << session->Output();
  session->Type("s\x1b[2~x");
  session->Drain(100);
  session->Type("\x1b");
  EXPECT_EQ(session->Wait(), 0);
  const std::string& out = session->Output();
  for (int p : SgrParameters(out)) EXPECT_FALSE((p >= 30 && p <= 49) || (p >= 90 && p <= 107)) << p;
  EXPECT_FALSE(Contains(out, " q")) << "no cursor shape";
  EXPECT_FALSE(Contains(out, "\x1b[?")) << "no private modes (cursor, mouse, paste)";
  EXPECT_TRUE(Contains(out, "\x1b[0;7m")) << "fields in reverse video";
}

TEST_F(TerminalEnds, AnArrowKeySplitByASlowLinkStillMoves) {
  auto session = Start();
  ASSERT_TRUE(session->WaitFor(kFormReady)) << session->Output();
  session->Type("s");
  session->Type("\x1b");
  Pause(80);
  session->Type("[B");  // Down, 80 ms after its ESC
  session->Type("all\r1\r\rSplit\rtext");
  session->Type("\x1b");
  Pause(80);
  session->Type("[B");
  session->Type("\x1b[21~");
  EXPECT_EQ(session->Wait(), 0);
  EXPECT_TRUE(Contains(Plain(session->Output()), "Wrote [5] messages in board [1]")) << session->Output();
  EXPECT_EQ(ReadBase(ra_.BaseDir()).headers.size(), 5u);
}

TEST_F(TerminalEnds, AShortEscdelayTakesTheSplitEscForEsc) {
  auto session = Start("xterm-256color", {{"ESCDELAY", "20"}});
  ASSERT_TRUE(session->WaitFor(kFormReady)) << session->Output();
  session->Type("\x1b");
  Pause(150);
  session->Type("[B");
  EXPECT_EQ(session->Wait(), 0);
  EXPECT_TRUE(Contains(session->Output(), "Message aborted!")) << session->Output();
  EXPECT_TRUE(SameModes(session->Modes(), session->ModesBefore()));
}

TEST_F(TerminalEnds, TypingIsIgnoredWhileTheWindowIsTooSmall) {
  auto session = Start();
  ASSERT_TRUE(session->WaitFor(kFormReady)) << session->Output();
  session->Resize(60, 20);
  ASSERT_TRUE(session->WaitFor("This one is 60 x 20.")) << session->Output();
  session->Type("\x1b[21~");  // F10 on a form nobody can see
  session->Drain(150);
  session->Resize(80, 25);
  session->Drain(150);
  session->Type("\x1b");
  EXPECT_EQ(session->Wait(), 0);
  EXPECT_TRUE(Contains(session->Output(), "Message aborted!")) << session->Output();
}

TEST(NoTerminal, TheRefusalGoesToStderrToo) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  const RunResult r = ra.Korvald({"EDITOR"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.out, "Editor mode needs a terminal")) << r.out;
  EXPECT_TRUE(Contains(r.err, "Editor mode needs a terminal")) << r.err;
}

}  // namespace
}  // namespace korvald::e2e
