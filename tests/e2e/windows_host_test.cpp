// A base shared by korvald on Linux and korvald on Windows (the Windows
// build run by wine, scripts/test-windows.sh): each host names files its
// own way, so the journal a run killed on one host left is refused by the
// other untouched, with a line naming the host that wrote it, and settled
// by its own host's next run. Skipped unless KORVALD_E2E_WINE names the
// Windows build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

constexpr const char* kBaseFiles[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS",
                                      "MSGRBK.BBS"};

std::string Snapshot(const Installation& ra) {
  std::string all;
  for (const char* name : kBaseFiles) all += ra.ReadFile(ra.BaseDir() / name) + '|';
  return all;
}

std::vector<TestUser> ManyUsers(int count) {
  std::vector<TestUser> users;
  for (int i = 0; i < count; ++i) users.push_back({"User " + std::to_string(i), "Handle " + std::to_string(i), 10, 1});
  return users;
}

RunResult Checked(const Installation& ra, bool linux_build) {
  RunOptions options;
  options.args = {ra.BaseDir().string()};
  options.linux_build = linux_build;
  return e2e::Run(KORVALD_CHECK, options);
}

// True when MSGRBK.BBS holds a live journal (its mark is zeroed once the
// change it guards is whole).
bool JournalLive(const std::filesystem::path& rollback) {
  const int fd = open(rollback.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char mark[4] = {};
  const bool live = pread(fd, mark, sizeof mark, 0) == 4 && std::memcmp(mark, "KVRB", 4) == 0;
  close(fd);
  return live;
}

// Leaves a live journal of one host's korvald, a message cut off in the
// middle: the run is watched, stopped whenever MSGRBK.BBS shows a journal,
// and killed if the journal is still live once it stands still (else it
// goes on). A kill at a random instant misses the few moments a journal is
// live more often than not, the more so under wine, whose start and opens
// take most of a run's time. False if no run showed one.
bool LeaveALiveJournal(const Installation& ra, bool linux_build) {
  const std::filesystem::path rollback = ra.BaseDir() / "MSGRBK.BBS";
  for (int attempt = 0; attempt < 10; ++attempt) {
    bool left = false;
    RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Killed"});
    options.linux_build = linux_build;
    // The progress goes to a file: a pipe the harness empties now and then
    // would hold the run at its next line, outside any message.
    options.stdout_file = ra.Root() / "killed.log";
    options.watch = [&rollback, &left](pid_t pid) {
      if (!JournalLive(rollback)) return false;
      kill(pid, SIGSTOP);
      // Until it stands still (or has ended), for five seconds at most; it
      // is left waitable for the harness, which reaps it.
      siginfo_t info{};
      for (int wait = 0; wait < 50000 && info.si_pid != pid; ++wait) {
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT | WNOHANG) != 0) return true;
        if (info.si_pid != pid) usleep(100);
      }
      if (info.si_pid != pid || info.si_code != CLD_STOPPED) {
        kill(pid, SIGKILL);
        return true;
      }
      if (JournalLive(rollback)) {
        kill(pid, SIGKILL);
        left = true;
        return true;
      }
      kill(pid, SIGCONT);
      return false;
    };
    const RunResult r = e2e::Run(KORVALD_BINARY, options);
    if (left) {
      EXPECT_EQ(r.exit_code, 128 + SIGKILL);
      return JournalLive(rollback);
    }
    // The run ended whole (or by itself): the next one tries again on the
    // base as it left it.
  }
  return false;
}

TEST(WindowsHost, AJournalTheOtherHostLeftIsRefusedUntouchedAndSettledByItsOwn) {
  if (!UnderWine()) GTEST_SKIP() << "needs the Windows build under wine (scripts/test-windows.sh)";
  struct Case {
    const char* left_by;
    bool linux_left;
    const char* named;
  };
  for (const Case& c : {Case{"Linux", true, "Linux/POSIX"}, Case{"Windows", false, "Windows"}}) {
    SCOPED_TRACE(std::string("left by korvald on ") + c.left_by);
    Installation ra;
    ra.MakeStandard(ManyUsers(600), std::string(300, 'w') + "\r\n");
    ASSERT_TRUE(LeaveALiveJournal(ra, c.linux_left)) << "no run of korvald was seen with a live journal";
    const std::string left = Snapshot(ra);

    // The other host's run: refused, nothing cut, the host named.
    RunOptions other = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Other"});
    other.linux_build = !c.linux_left;
    const RunResult refused = e2e::Run(KORVALD_BINARY, other);
    EXPECT_TRUE(Contains(refused.out, std::string("Message base left by an interrupted run on ") + c.named +
                                          ". Nothing was written."))
        << refused.out << refused.err;
    EXPECT_EQ(Snapshot(ra), left);
    const RunResult looked = Checked(ra, !c.linux_left);
    EXPECT_TRUE(Contains(looked.out, std::string("interrupted korvald run on ") + c.named)) << looked.out;

    // Its own host's next run settles it and posts; the base is whole for
    // both hosts' checks.
    RunOptions own = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Own"});
    own.linux_build = c.linux_left;
    const RunResult settled = e2e::Run(KORVALD_BINARY, own);
    EXPECT_EQ(settled.exit_code, 0) << settled.out << settled.err;
    EXPECT_EQ(Checked(ra, true).exit_code, 0) << Checked(ra, true).out;
    EXPECT_EQ(Checked(ra, false).exit_code, 0) << Checked(ra, false).out;
  }
}

// The two hosts' programs take turns on one base: every message numbered
// once, and both hosts' readers agree on it.
TEST(WindowsHost, BothHostsPostToOneBaseInTurn) {
  if (!UnderWine()) GTEST_SKIP() << "needs the Windows build under wine (scripts/test-windows.sh)";
  Installation ra;
  ra.MakeStandard(ManyUsers(3));
  for (const bool linux_build : {true, false, true, false}) {
    RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", linux_build ? "From Linux" : "From Windows"});
    options.linux_build = linux_build;
    const RunResult r = e2e::Run(KORVALD_BINARY, options);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  for (const bool linux_build : {true, false}) {
    RunOptions list;
    list.args = {"--brief", ra.BaseDir().string()};
    list.linux_build = linux_build;
    const RunResult listed = e2e::Run(KORVALD_LIST, list);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_TRUE(Contains(listed.out, "From Windows")) << listed.out;
    const RunResult checked = Checked(ra, linux_build);
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  }
  EXPECT_EQ(ra.ReadFile(ra.BaseDir() / "MSGIDX.BBS").size(), 12u * 3u);
}

}  // namespace
}  // namespace korvald::e2e
