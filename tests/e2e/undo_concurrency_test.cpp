// korvald-undo beside other programs: a pack while its question waits,
// another undo of the same run, and kills at random instants, after which
// every message is whole, deleted or not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "e2e/packer.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/message_base.h"
#include "msgbase/receipt.h"
#include "support/files.h"
#include "e2e/undo_support.h"

namespace korvald::e2e {
namespace {

// korvald-undo ID, stopped at its question until Answer.
class AskingUndo {
 public:
  AskingUndo(const Installation& ra, const std::string& id) {
    const std::string ra_env = "RA=" + ra.RaDir().string();
    const std::string path_env = "PATH=/usr/bin:/bin";
    std::vector<char*> env = {const_cast<char*>(ra_env.c_str()), const_cast<char*>(path_env.c_str()), nullptr};
    std::vector<char*> argv = {const_cast<char*>(KORVALD_UNDO), const_cast<char*>(id.c_str()), nullptr};
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    EXPECT_EQ(posix_spawn(&pid_, KORVALD_UNDO, &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~AskingUndo() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  AskingUndo(const AskingUndo&) = delete;
  AskingUndo& operator=(const AskingUndo&) = delete;

  bool WaitForQuestion() {
    char buffer[512];
    while (!Contains(shown, "[y/N]")) {
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Answers, reads the rest and returns the exit code.
  int Answer(const std::string& answer) {
    EXPECT_EQ(write(in_, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    close(in_);
    in_ = -1;
    char buffer[512];
    for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string shown;

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool waited_ = false;
};

// A pack that writes each file anew and renames it into place while the
// sysop reads the question: the deletions go into the base as it is then,
// not into the files the question was asked about, which nobody reads any
// more.
TEST(Undo, ABaseRewrittenWhileTheQuestionWaitsIsTheOneDeletedFrom) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  AskingUndo undo(ra, IdOf(ra, "Notice"));
  ASSERT_TRUE(undo.WaitForQuestion()) << undo.shown;

  for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
    const std::filesystem::path file = ra.BaseDir() / name;
    ra.WriteFile(ra.BaseDir() / "PACKED.$$$", ReadWhole(file));
    std::filesystem::rename(ra.BaseDir() / "PACKED.$$$", file);
  }
  EXPECT_EQ(undo.Answer("y\n"), 0) << undo.shown;
  EXPECT_TRUE(Contains(undo.shown, "Deleted 3 messages")) << undo.shown;
  EXPECT_EQ(ReadBase(ra.BaseDir()).total, 0) << undo.shown;
  EXPECT_EQ(Check(ra).exit_code, 0);
}

// Two undos of one run at once: the one that finds the messages deleted by
// the other says so, and counts the run as taken back, not as messages
// left alone.
TEST(Undo, MessagesDeletedByAnotherUndoMeanwhileAreNotLeftAlone) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  const std::string id = IdOf(ra, "Notice");
  AskingUndo first(ra, id);
  ASSERT_TRUE(first.WaitForQuestion()) << first.shown;
  const RunResult second = Undo(ra, {"--yes", id});
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  const std::string done = BaseBytes(ra);

  EXPECT_EQ(first.Answer("y\n"), 0) << first.shown;
  EXPECT_FALSE(Contains(first.shown, "left alone")) << first.shown;
  EXPECT_TRUE(Contains(first.shown, "deleted meanwhile")) << first.shown;
  EXPECT_EQ(BaseBytes(ra), done);
}

// Kills at random instants of an undo, each on a fresh copy of one base:
// every message stays whole, deleted or not, korvald-check finds nothing
// but the record of the one in flight, and the next undo finishes the job.
TEST(Undo, AKillAtAnyInstantLeavesEveryMessageWholeDeletedOrNot) {
  Installation prepared;
  prepared.MakeStandard(Users(500, 10, "Reader"));
  ASSERT_EQ(prepared.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  BbsPosts(prepared, 2);
  const std::string id = IdOf(prepared, "Notice");
  const StoredBase before = ReadBase(prepared.BaseDir());
  std::set<std::size_t> run;
  for (std::size_t r = 0; r < 500; ++r) run.insert(r);

  const auto copy = [&](const Installation& ra) {
    std::filesystem::copy(prepared.BaseDir(), ra.BaseDir(),
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  };
  // The kills fall within the time a whole undo takes here and now.
  std::chrono::microseconds whole{};
  {
    Installation ra;
    ra.MakeStandard(Users(500, 10, "Reader"));
    copy(ra);
    whole = UndoKilledAfter(ra, id, std::chrono::microseconds(-1));
    ASSERT_EQ(ReadBase(ra.BaseDir()).total, 2) << "the undo itself failed";
  }

  std::mt19937 random(4321);
  int cut_in_the_middle = 0;
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Installation ra;
    ra.MakeStandard(Users(500, 10, "Reader"));
    copy(ra);
    UndoKilledAfter(ra, id, std::chrono::microseconds(random() % static_cast<unsigned>(whole.count() + 1)));

    const StoredBase now = ReadBase(ra.BaseDir());
    ASSERT_EQ(now.headers.size(), before.headers.size());
    std::size_t deleted = 0;
    for (std::size_t r = 0; r < now.headers.size(); ++r) {
      const bool marked = (now.headers[r].attributes & kDeletedBit) != 0;
      // Only the mark may differ from what was written.
      EXPECT_EQ(now.headers[r].raw.substr(25), before.headers[r].raw.substr(25)) << r;
      if (r >= 500) {
        EXPECT_FALSE(marked) << "the BBS's message " << r;
      } else {
        deleted += marked ? 1 : 0;
      }
    }
    if (deleted > 0 && deleted < 500) ++cut_in_the_middle;
    // A kill in the middle of a message leaves its record, which the next
    // writer settles; korvald-check says so.
    const RunResult check = Check(ra);
    if (check.exit_code != 0) {
      EXPECT_TRUE(Contains(check.out, "MSGRBK.BBS holds the journal of an interrupted change")) << check.out;
    }

    const RunResult last = Undo(ra, {"--yes", id});
    EXPECT_EQ(last.exit_code, 0) << last.out << last.err;
    ExpectDeletedExactly(before, ReadBase(ra.BaseDir()), run);
    const RunResult clean = Check(ra);
    EXPECT_EQ(clean.exit_code, 0) << clean.out;
  }
  EXPECT_GT(cut_in_the_middle, 3) << "the kills came too late to test anything";
}

}  // namespace
}  // namespace korvald::e2e
