// korvald-undo through the binaries: a run's messages, and only those, are
// taken back, whatever the BBS and other runs wrote around them, and a kill
// at any instant leaves every message whole, deleted or not.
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

TEST(Undo, TakesBackExactlyTheMessagesOfOneRun) {
  Installation ra;
  std::vector<TestUser> users = Users(500, 10, "Reader");
  for (const TestUser& u : Users(20, 20, "Writer")) users.push_back(u);
  ra.MakeStandard(users, "The first notice.\r\n");
  ra.WriteFile(ra.WorkDir() / "second.txt", "The second notice.\r\n");

  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "First"}).exit_code, 0);
  BbsPosts(ra, 3);
  ASSERT_EQ(ra.Korvald({"S", "20", "1", "second.txt", "Second"}).exit_code, 0);
  BbsPosts(ra, 2);
  // A run killed part-way: the kill comes later at each try until it
  // falls in the middle of the run.
  std::size_t third = 0;
  for (int delay_ms = 20; delay_ms < 5000 && (third == 0 || third == 500); delay_ms *= 2) {
    RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Third"});
    options.signal = SIGKILL;
    options.signal_after_ms = delay_ms;
    e2e::Run(KORVALD_BINARY, options);
    third = RecordsWithSubject(ReadBase(ra.BaseDir()), "Third").size();
    if (third == 500) break;  // too late: it finished; a full run serves as well
  }
  ASSERT_GT(third, 0u);
  BbsPosts(ra, 1);  // and the BBS after it

  const auto runs = Listed(ra);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(Contains(runs[0].second, "\"Third\"")) << runs[0].second;
  EXPECT_TRUE(Contains(runs[1].second, "\"Second\"  20 messages")) << runs[1].second;
  EXPECT_TRUE(Contains(runs[2].second, "board 1  \"First\"  500 messages")) << runs[2].second;

  const StoredBase before = ReadBase(ra.BaseDir());
  const RunResult undo = Undo(ra, {"--yes", runs[2].first});
  ASSERT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  EXPECT_TRUE(Contains(undo.out, "Deleted 500 messages of run " + runs[2].first)) << undo.out;
  const StoredBase after = ReadBase(ra.BaseDir());
  ExpectDeletedExactly(before, after, RecordsWithSubject(before, "First"));
  const RunResult check = Check(ra);
  EXPECT_EQ(check.exit_code, 0) << check.out;

  const std::string done = BaseBytes(ra);
  const RunResult again = Undo(ra, {"--yes", runs[2].first});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, "Nothing to take back.")) << again.out;
  EXPECT_EQ(BaseBytes(ra), done);
  EXPECT_EQ(Listed(ra).size(), 2u);

  // The interrupted run's messages are taken back as well, and only they.
  const RunResult interrupted = Undo(ra, {"--yes", runs[0].first});
  ASSERT_EQ(interrupted.exit_code, 0) << interrupted.out << interrupted.err;
  ExpectDeletedExactly(after, ReadBase(ra.BaseDir()), RecordsWithSubject(after, "Third"));
  EXPECT_EQ(Check(ra).exit_code, 0);
  const auto left = Listed(ra);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first, runs[1].first);
}

// The receipt names each run's base: a run of a JAM base kept in the same
// directory is no run of the Hudson base's, even when its lines name the
// Hudson messages' places and prints, and korvald-undo neither lists it
// nor deletes a message for it.
TEST(Undo, ARunOfAnotherBaseInTheSameReceiptIsNotThisBases) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  const std::string receipt = ReadWhole(ra.BaseDir() / "KORVALD.RCP");
  const std::string id = IdOf(ra, "Notice");
  // The run copied as a JAM base's run beside it, with its own id.
  const std::size_t run_at = receipt.find("run\t" + id);
  const std::string run_line = receipt.substr(run_at, receipt.find('\n', run_at) + 1 - run_at);
  std::string copied = run_line.substr(0, run_line.find("\thudson\t")) + "\tjam\t" +
                       (ra.BaseDir() / "BIGECHO").string() + "\n";
  copied.replace(4, id.size(), "20261224-230000-9");
  for (std::size_t at = receipt.find("msg\t" + id); at != std::string::npos; at = receipt.find("msg\t" + id, at + 1)) {
    std::string line = receipt.substr(at, receipt.find('\n', at) + 1 - at);
    line.replace(4, id.size(), "20261224-230000-9");
    copied += line;
  }
  ra.WriteFile(ra.BaseDir() / "KORVALD.RCP", receipt + copied);
  const std::string before = BaseBytes(ra);

  const auto runs = Listed(ra);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, id);
  const RunResult other = Undo(ra, {"--yes", "20261224-230000-9"});
  EXPECT_EQ(other.exit_code, 2) << other.out << other.err;
  EXPECT_TRUE(Contains(other.err, "no run 20261224-230000-9 in the receipt")) << other.err;
  EXPECT_EQ(BaseBytes(ra), before);
  // The run's own line as a receipt from before runs named their base has
  // it (its key last): still this base's run.
  std::string older = receipt + copied;
  older.replace(run_at, run_line.size(), run_line.substr(0, run_line.find("\thudson\t")) + "\n");
  ra.WriteFile(ra.BaseDir() / "KORVALD.RCP", older);
  const RunResult own = Undo(ra, {"--yes", id});
  EXPECT_EQ(own.exit_code, 0) << own.out << own.err;
  EXPECT_TRUE(Contains(own.out, "Deleted 3 messages of run " + id)) << own.out;
}

TEST(Undo, AMessageChangedSinceTheRunIsLeftAloneUnlessForced) {
  Installation ra;
  ra.MakeStandard(Users(5, 10, "Reader"));
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  MarkReceived(ra, 1);
  const std::string id = IdOf(ra, "Notice");

  const StoredBase before = ReadBase(ra.BaseDir());
  const RunResult undo = Undo(ra, {"--yes", id});
  EXPECT_EQ(undo.exit_code, 1) << undo.out;
  EXPECT_TRUE(Contains(undo.out, "changed since the run (received, replied to or edited): left alone")) << undo.out;
  EXPECT_TRUE(Contains(undo.out, "Deleted 4 messages")) << undo.out;
  const StoredBase after = ReadBase(ra.BaseDir());
  ExpectDeletedExactly(before, after, {0, 2, 3, 4});
  EXPECT_TRUE(Contains(Listed(ra).at(0).second, "1 message (1 changed since)"));

  const RunResult forced = Undo(ra, {"--yes", "--force", id});
  EXPECT_EQ(forced.exit_code, 0) << forced.out;
  ExpectDeletedExactly(after, ReadBase(ra.BaseDir()), {1});
  EXPECT_EQ(Check(ra).exit_code, 0);
  EXPECT_TRUE(Listed(ra).empty());
}

TEST(Undo, OnlyAYesDeletesAndADryRunWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
    int exit_code;
    bool deletes;
    const char* said;
  };
  const Case cases[] = {
      {{}, "", 1, false, "Nothing was deleted."},
      {{}, "n\n", 1, false, "Nothing was deleted."},
      {{}, "yes please\n", 1, false, "Nothing was deleted."},
      {{}, "y\n", 0, true, "Deleted 3 messages"},
      {{}, "yes\n", 0, true, "Deleted 3 messages"},
      {{"--dry-run"}, "y\n", 0, false, "Dry run: nothing was deleted."},
      {{"--dry-run", "--yes", "--force"}, "", 0, false, "Dry run: nothing was deleted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + " " + (c.args.empty() ? "" : c.args[0]));
    Installation ra;
    ra.MakeStandard(Users(3, 10, "Reader"));
    ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
    std::vector<std::string> args = c.args;
    args.push_back(IdOf(ra, "Notice"));
    const std::string before = BaseBytes(ra);
    const RunResult r = Undo(ra, args, c.answer);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.said)) << r.out;
    EXPECT_TRUE(Contains(r.out, "3 messages to delete")) << r.out;
    if (c.deletes) {
      EXPECT_EQ(ReadBase(ra.BaseDir()).total, 0);
    } else {
      EXPECT_EQ(BaseBytes(ra), before);
      EXPECT_FALSE(std::filesystem::exists(ra.BaseDir() / "MBUNLOCK.NOW"));
    }
  }
}

TEST(Undo, MistakesAreRefusedWithALine) {
  Installation ra;
  ra.MakeStandard(Users(2, 10, "Reader"));
  const RunResult none = Undo(ra, {"--list"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_TRUE(Contains(none.out, "No run of korvald to take back in " + ra.BaseDir().string())) << none.out;
  // Without a receipt there is no file to point the sysop at.
  const RunResult no_receipt = Undo(ra, {"--yes", "20991231-000000-0"});
  EXPECT_EQ(no_receipt.exit_code, 2);
  EXPECT_TRUE(Contains(no_receipt.err, "no run 20991231-000000-0: " + ra.BaseDir().string() +
                                           " holds no receipt of a korvald run (KORVALD.RCP)"))
      << no_receipt.err;
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  const std::string before = BaseBytes(ra);

  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{}, "name the run to take back"},
      {{"a", "b"}, "one run at a time"},
      {{"--list", "a"}, "--list takes nothing else"},
      {{"--list", "--yes"}, "--list takes nothing else"},
      {{"--all"}, "unknown option --all"},
      {{"--yes=1", "a"}, "--yes takes no value"},
      {{"--yes", "20991231-000000-0"}, "no run 20991231-000000-0 in the receipt"},
  };
  for (const Case& c : cases) {
    const RunResult r = Undo(ra, c.args);
    EXPECT_EQ(r.exit_code, 2) << c.said;
    EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
    EXPECT_EQ(BaseBytes(ra), before) << c.said;
  }

  RunOptions unset;
  unset.args = {"--list"};
  const RunResult no_ra = e2e::Run(KORVALD_UNDO, unset);
  EXPECT_EQ(no_ra.exit_code, 2);
  EXPECT_TRUE(Contains(no_ra.err, "RA is not set")) << no_ra.err;

  // A receipt edited by hand reaches the terminal without its controls.
  std::string receipt = ReadWhole(ra.BaseDir() / "KORVALD.RCP");
  const std::string id = IdOf(ra, "Notice");
  const std::size_t last = receipt.rfind("msg\t" + id);
  ASSERT_NE(last, std::string::npos);
  std::string forged_line = receipt.substr(last);
  forged_line.replace(4, id.size(), "X\x1b[31m");
  // The run line's sixth field: its key.
  std::size_t field = receipt.find("run\t" + id);
  for (int i = 0; i < 5; ++i) field = receipt.find('\t', field) + 1;
  const std::string key = receipt.substr(field, 16);
  receipt += "run\tX\x1b[31m\t2026-12-24 23:00:00\t1\tS\x1b[2J\t" + key + "\n" + forged_line;
  ra.WriteFile(ra.BaseDir() / "KORVALD.RCP", receipt);
  const RunResult forged = Undo(ra, {"--list"});
  EXPECT_EQ(forged.exit_code, 0);
  EXPECT_TRUE(Contains(forged.out, "X?[31m  2026-12-24 23:00:00  board 1  \"S?[2J\"  1 message")) << forged.out;
  EXPECT_FALSE(Contains(forged.out, "\x1b")) << forged.out;

  const RunResult help = Undo(ra, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(Contains(help.out, "usage: korvald-undo --list")) << help.out;
  EXPECT_TRUE(IsVersionLine(Undo(ra, {"--version"}).out, "korvald-undo"));
}

TEST(Undo, AReceiptThatCannotBeWrittenPostsNothing) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  std::filesystem::create_directory(ra.BaseDir() / "KORVALD.RCP");
  const RunResult r = ra.Korvald({"--exit-status", "S", "10", "1", "notice.txt", "Notice"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "KORVALD.RCP in ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Posting")) << r.out;
  EXPECT_TRUE(ReadBase(ra.BaseDir()).headers.empty());
  const RunResult check = Check(ra);
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_TRUE(Contains(check.out, "KORVALD.RCP is not korvald's to act on: it is not a regular file")) << check.out;
}

// A write that fails (a file-size limit that the rollback record or one of
// the marks runs into): the message in hand stays whole, put back at once
// or by the next writer through the record, the undo says it stopped, and
// the next undo finishes the job.
TEST(Undo, AFailedWriteLeavesEveryMessageWholeDeletedOrNot) {
  Installation prepared;
  prepared.MakeStandard(Users(50, 10, "Reader"));
  ASSERT_EQ(prepared.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  const std::string id = IdOf(prepared, "Notice");
  const StoredBase before = ReadBase(prepared.BaseDir());
  int stopped = 0;
  int stopped_part_way = 0;
  // The first limits stop the rollback record, the later ones let it
  // through and stop the header's mark of a message further on.
  for (const long limit : {1L, 600L, 1500L, 4000L, 8000L}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    Installation ra;
    ra.MakeStandard(Users(50, 10, "Reader"));
    std::filesystem::copy(prepared.BaseDir(), ra.BaseDir(),
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    RunOptions options;
    options.args = {"--yes", id};
    options.env = {{"RA", ra.RaDir().string()}};
    options.cwd = ra.WorkDir();
    options.file_size_limit = limit;
    const RunResult limited = e2e::Run(KORVALD_UNDO, options);
    if (limited.exit_code != 0) {
      ++stopped;
      EXPECT_EQ(limited.exit_code, 1) << limited.out << limited.err;
      EXPECT_TRUE(Contains(limited.err, "korvald-undo: stopped after ")) << limited.err;
      if (!Contains(limited.err, "stopped after 0 messages")) ++stopped_part_way;
    }
    const StoredBase now = ReadBase(ra.BaseDir());
    for (std::size_t r = 0; r < now.headers.size(); ++r) {
      EXPECT_EQ(now.headers[r].raw.substr(25), before.headers[r].raw.substr(25)) << r;
    }
    // Where even putting the message back meets the limit, the record
    // stays for the next writer, and korvald-check says so.
    const RunResult check = Check(ra);
    if (check.exit_code != 0) {
      EXPECT_TRUE(Contains(check.out, "MSGRBK.BBS holds the journal of an interrupted change")) << check.out;
    }

    const RunResult again = Undo(ra, {"--yes", id});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    std::set<std::size_t> all;
    for (std::size_t r = 0; r < 50; ++r) all.insert(r);
    ExpectDeletedExactly(before, ReadBase(ra.BaseDir()), all);
    EXPECT_EQ(Check(ra).exit_code, 0);
  }
  EXPECT_GT(stopped, 0) << "no limit made a write fail";
  EXPECT_GT(stopped_part_way, 0) << "no limit let a message through and stopped a later one";
}

// The BBS holding the lock: the undo writes nothing until it is given up
// (asked for through MBUNLOCK.NOW, as RemoteAccess is asked).
TEST(Undo, DeletesOnlyUnderTheLock) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
  const std::string id = IdOf(ra, "Notice");
  const std::string before = BaseBytes(ra);
  Background holder(KORVALD_LOCKHOLDER, {(ra.BaseDir() / "MSGINFO.BBS").string(), "--seconds", "30", "--release-on",
                                         (ra.BaseDir() / "MBUNLOCK.NOW").string(), "--delay-ms", "700"});
  ASSERT_TRUE(holder.WaitForLine("locked"));
  RunResult undo;
  std::thread run([&] { undo = Undo(ra, {"--yes", id}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(BaseBytes(ra), before) << "written while the BBS held the lock";
  run.join();
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  EXPECT_TRUE(std::filesystem::exists(ra.BaseDir() / "MBUNLOCK.NOW"));
  EXPECT_EQ(ReadBase(ra.BaseDir()).total, 0);
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
}  // namespace korvald::e2e
