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
#include <functional>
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
#include "msgbase/jam/jam_journal.h"
#include "msgbase/jam/plan.h"
#include "msgbase/jam/reader.h"
#include "msgbase/message_base.h"
#include "msgbase/receipt.h"
#include "support/files.h"

namespace korvald::e2e {
namespace {

constexpr std::uint8_t kDeletedBit = 0x01;
constexpr std::uint8_t kReceivedBit = 0x10;

std::vector<TestUser> Users(int count, std::uint16_t security, const std::string& prefix) {
  std::vector<TestUser> users;
  for (int i = 0; i < count; ++i) {
    users.push_back({prefix + " " + std::to_string(i), prefix + std::to_string(i), security, 1});
  }
  return users;
}

RunResult Tool(const char* binary, const Installation& ra, const std::vector<std::string>& args,
               const std::string& stdin_text = {}) {
  RunOptions options;
  options.args = args;
  options.env = {{"RA", ra.RaDir().string()}};
  options.cwd = ra.WorkDir();
  options.stdin_text = stdin_text;
  return e2e::Run(binary, options);
}

RunResult Undo(const Installation& ra, const std::vector<std::string>& args, const std::string& stdin_text = {}) {
  return Tool(KORVALD_UNDO, ra, args, stdin_text);
}

RunResult Check(const Installation& ra) {
  RunOptions options;
  options.args = {ra.BaseDir().string()};
  return e2e::Run(KORVALD_CHECK, options);
}

// The runs of --list, newest first: id and the whole line.
std::vector<std::pair<std::string, std::string>> Listed(const Installation& ra) {
  const RunResult r = Undo(ra, {"--list"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::pair<std::string, std::string>> runs;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("No run", 0) == 0) continue;
    runs.emplace_back(line.substr(0, line.find(' ')), line);
  }
  return runs;
}

std::string IdOf(const Installation& ra, const std::string& subject) {
  for (const auto& [id, line] : Listed(ra)) {
    if (Contains(line, "\"" + subject + "\"")) return id;
  }
  ADD_FAILURE() << "no run with the subject " << subject;
  return {};
}

// Another program writing under the lock, as the BBS does when a caller
// leaves a message.
void BbsPosts(const Installation& ra, int count) {
  auto base = std::make_unique<msgbase::HudsonBase>();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(base->Open(Str255(ra.BaseDir().string())).ok());
    ASSERT_TRUE(base->Lock().ok());
    msgbase::MsgHdrRecord header;
    header.MsgAttr = msgbase::kMsgAttrLocal;
    header.Board = 1;
    header.WhoTo = CountedStr<35>("All");
    header.WhoFrom = CountedStr<35>("A Caller");
    header.Subject = CountedStr<72>("Hello from the BBS");
    msgbase::TextBlockList text = msgbase::CreateTextBlockList("A caller's message " + std::to_string(i) + "\r");
    ASSERT_TRUE(base->AppendRecord(header, text).ok());
    base->Unlock();
    ASSERT_TRUE(base->Close().ok());
  }
}

// Changes a message in place, as a reader does when the recipient reads it.
void MarkReceived(const Installation& ra, std::size_t record) {
  std::fstream header(ra.BaseDir() / "MSGHDR.BBS", std::ios::in | std::ios::out | std::ios::binary);
  header.seekg(static_cast<std::streamoff>(record * 187 + 24));
  char attr = 0;
  header.read(&attr, 1);
  attr = static_cast<char>(attr | kReceivedBit);
  header.seekp(static_cast<std::streamoff>(record * 187 + 24));
  header.write(&attr, 1);
}

std::string BaseBytes(const Installation& ra) {
  std::string all;
  for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "KORVALD.RCP"}) {
    all += name + std::string(":") + ReadWhole(ra.BaseDir() / name) + "|";
  }
  return all;
}

// Every message deleted as Hudson tools delete one, or else exactly as it
// was before.
void ExpectDeletedExactly(const StoredBase& before, const StoredBase& after, const std::set<std::size_t>& records) {
  ASSERT_EQ(after.headers.size(), before.headers.size());
  std::size_t live = 0;
  for (std::size_t r = 0; r < after.headers.size(); ++r) {
    const StoredHeader& was = before.headers[r];
    const StoredHeader& now = after.headers[r];
    if (records.count(r) != 0) {
      EXPECT_EQ(now.attributes, was.attributes | kDeletedBit) << r;
      EXPECT_EQ(now.raw.substr(25), was.raw.substr(25)) << r;
      EXPECT_EQ(after.index[r].first, 0xFFFF) << r;
      EXPECT_EQ(Counted(after.to_index[r], 0), "* Deleted *") << r;
    } else {
      EXPECT_EQ(now.raw, was.raw) << r;
      EXPECT_EQ(after.index[r], before.index[r]) << r;
      EXPECT_EQ(after.to_index[r], before.to_index[r]) << r;
      if ((now.attributes & kDeletedBit) == 0) ++live;
    }
  }
  EXPECT_EQ(after.text_file, before.text_file);
  EXPECT_EQ(after.total, live);
}

std::set<std::size_t> RecordsWithSubject(const StoredBase& base, const std::string& subject) {
  std::set<std::size_t> records;
  for (std::size_t r = 0; r < base.headers.size(); ++r) {
    if (base.headers[r].subject == subject) records.insert(r);
  }
  return records;
}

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

// korvald-undo --yes ID on the installation, killed after the given time
// (none when negative); returns how long it ran. The harness looks at the
// clock only between the program's outputs, and an undo prints nothing
// while it deletes, so the kill is timed here.
std::chrono::microseconds UndoKilledAfter(const Installation& ra, const std::string& id,
                                          std::chrono::microseconds after) {
  const std::string ra_env = "RA=" + ra.RaDir().string();
  const std::string path_env = "PATH=/usr/bin:/bin";
  std::vector<char*> env = {const_cast<char*>(ra_env.c_str()), const_cast<char*>(path_env.c_str()), nullptr};
  std::vector<char*> argv = {const_cast<char*>(KORVALD_UNDO), const_cast<char*>("--yes"),
                             const_cast<char*>(id.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, KORVALD_UNDO, &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (after.count() >= 0) {
    std::this_thread::sleep_for(after);
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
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

// The headers of a run's messages: subject and all, the bytes a reader sees.
std::vector<std::string> HeadersWithSubject(const StoredBase& base, const std::string& subject) {
  std::vector<std::string> raw;
  for (const std::size_t r : RecordsWithSubject(base, subject)) raw.push_back(base.headers[r].raw);
  return raw;
}

// Two runs of one command within a minute (A and B) write the same headers
// but for their numbers. Once A is taken back and a pack has renumbered the
// base, B's messages stand at A's records with A's numbers, header for
// header byte-identical to A's as A wrote them: A must find nothing of its
// own there, and B must still find its messages wherever they went.
TEST(Undo, AfterAPackThatRenumbersEachRunFindsItsOwnMessagesAndNoOther) {
  std::unique_ptr<Installation> ra;
  std::vector<std::string> a_headers;
  std::string a, b;
  // Within one minute, or the headers differ anyway; the runs take a
  // fraction of a second, so a second try is only needed at a minute's end.
  bool one_minute = false;
  for (int attempt = 0; attempt < 3 && !one_minute; ++attempt) {
    ra = std::make_unique<Installation>();
    ra->MakeStandard(Users(3, 10, "Reader"));
    ASSERT_EQ(ra->Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
    a_headers = HeadersWithSubject(ReadBase(ra->BaseDir()), "Notice");
    ASSERT_EQ(ra->Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
    const StoredBase both = ReadBase(ra->BaseDir());
    one_minute = both.headers[0].time == both.headers[3].time && both.headers[0].date == both.headers[3].date;
  }
  ASSERT_TRUE(one_minute);
  const auto runs = Listed(*ra);
  ASSERT_EQ(runs.size(), 2u);
  b = runs[0].first;
  a = runs[1].first;

  const RunResult undo_a = Undo(*ra, {"--yes", a});
  ASSERT_EQ(undo_a.exit_code, 0) << undo_a.out << undo_a.err;
  EXPECT_TRUE(Contains(undo_a.out, "Deleted 3 messages of run " + a)) << undo_a.out;
  PackBase(ra->BaseDir());
  const StoredBase packed = ReadBase(ra->BaseDir());
  ASSERT_EQ(packed.headers.size(), 3u);
  // The trap is set: what stands at A's records now is, byte for byte,
  // what A wrote there.
  std::vector<std::string> now;
  for (const StoredHeader& h : packed.headers) now.push_back(h.raw);
  EXPECT_EQ(now, a_headers);
  EXPECT_EQ(Check(*ra).exit_code, 0) << Check(*ra).out;

  const auto listed = Listed(*ra);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, b);
  EXPECT_TRUE(Contains(listed[0].second, "\"Notice\"  3 messages")) << listed[0].second;

  const std::string before = BaseBytes(*ra);
  const RunResult again = Undo(*ra, {"--yes", a});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, ": 3 messages in its receipt.\n")) << again.out;
  EXPECT_TRUE(Contains(again.out, "0 messages to delete, 3 deleted or gone already.\nNothing to take back.")) << again.out;
  EXPECT_EQ(BaseBytes(*ra), before) << "B's messages were touched";

  const RunResult undo_b = Undo(*ra, {"--yes", b});
  ASSERT_EQ(undo_b.exit_code, 0) << undo_b.out << undo_b.err;
  EXPECT_TRUE(Contains(undo_b.out, "(record 0, moved by a pack from 3)  delete")) << undo_b.out;
  EXPECT_TRUE(Contains(undo_b.out, "Deleted 3 messages of run " + b)) << undo_b.out;
  ExpectDeletedExactly(packed, ReadBase(ra->BaseDir()), {0, 1, 2});
  EXPECT_EQ(Check(*ra).exit_code, 0);
  EXPECT_TRUE(Listed(*ra).empty());
}

// Runs written by a korvald before run keys: their messages carry no key,
// their receipt lines only record number and fingerprints. Written here as
// that korvald wrote them, through the base and by hand.
std::string LegacyRun(const Installation& ra, int recipients) {
  auto base = std::make_unique<msgbase::HudsonBase>();
  std::string id, lines;
  for (int i = 0; i < recipients; ++i) {
    EXPECT_TRUE(base->Open(Str255(ra.BaseDir().string())).ok());
    EXPECT_TRUE(base->Lock().ok());
    msgbase::MsgHdrRecord header;
    header.MsgAttr = msgbase::kMsgAttrPrivate | msgbase::kMsgAttrLocal;
    header.Board = 1;
    header.WhoTo = CountedStr<35>("Reader" + std::to_string(i));
    header.WhoFrom = CountedStr<35>("The Sysop");
    header.Subject = CountedStr<72>("Old");
    const std::string stream = "\x01PID: KORVALD v3.3\rHello\r\r\r--- KORVALD v3.3\r";
    const std::uint64_t record = ReadBase(ra.BaseDir()).headers.size();
    EXPECT_TRUE(base->AppendRecord(header, msgbase::CreateTextBlockList(stream)).ok());
    base->Unlock();
    EXPECT_TRUE(base->Close().ok());
    if (id.empty()) id = "20261224-230000-" + std::to_string(record);
    msgbase::ReceiptLine line = msgbase::LineFor(id, msgbase::FactsOfHeader(header, record), msgbase::TextFingerprint(stream));
    line.HasPlaceFreeCrc = false;
    lines += msgbase::FormatMessageLine(line);
  }
  const std::filesystem::path receipt = ra.BaseDir() / "KORVALD.RCP";
  korvald::testing::WriteFileBytes(receipt, ReadWhole(receipt) + msgbase::FormatRunLine({id, "2026-12-24 23:00:00", 1, "Old", ""}) + lines);
  return id;
}

// The same sequence with runs from before keys: they cannot be told apart
// after the pack, so neither is touched, both are listed as no longer
// undoable, and neither says "Nothing to take back".
TEST(Undo, RunsFromBeforeKeysAreRefusedOnceAPackHasMovedThem) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  std::string a, b;
  bool one_minute = false;
  for (int attempt = 0; attempt < 3 && !one_minute; ++attempt) {
    std::filesystem::remove(ra.BaseDir() / "KORVALD.RCP");
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS"}) {
      std::filesystem::remove(ra.BaseDir() / name);
    }
    ra.WriteFile(ra.BaseDir() / "MSGTXT.BBS", "");
    a = LegacyRun(ra, 3);
    b = LegacyRun(ra, 3);
    const StoredBase both = ReadBase(ra.BaseDir());
    one_minute = both.headers[0].time == both.headers[3].time;
  }
  ASSERT_TRUE(one_minute);
  // Before a pack they are judged at their records, as always.
  ASSERT_EQ(Listed(ra).size(), 2u);
  const RunResult undo_a = Undo(ra, {"--yes", a});
  ASSERT_EQ(undo_a.exit_code, 0) << undo_a.out << undo_a.err;
  EXPECT_TRUE(Contains(undo_a.out, "Deleted 3 messages of run " + a)) << undo_a.out;

  PackBase(ra.BaseDir());
  const std::string before = BaseBytes(ra);
  const RunResult list = Undo(ra, {"--list"});
  EXPECT_EQ(list.exit_code, 0);
  for (const std::string& id : {a, b}) {
    EXPECT_TRUE(Contains(list.out, id + "  2026-12-24 23:00:00  board 1  \"Old\"  no longer undoable")) << list.out;
    const RunResult undo = Undo(ra, {"--yes", id});
    EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
    EXPECT_TRUE(Contains(undo.err, "korvald-undo: run " + id + " is no longer undoable")) << undo.err;
    EXPECT_FALSE(Contains(undo.out, "Nothing to take back")) << undo.out;
    EXPECT_EQ(BaseBytes(ra), before);
  }
}

// A JAM area beside the Hudson base: area 6 of MESSAGES.RA, its base at
// root/JAM/FILES with two messages of the BBS's, written by korvald-fixture.
void AddJamArea(const Installation& ra) {
  const std::filesystem::path description = ra.Root() / "jam-area.txt";
  korvald::testing::WriteFileBytes(
      description, "messages RA/MESSAGES.RA\n"
                   "  area 1 Name=\"General\" Typ=local\n"
                   "  area 6 Name=\"Files Talk\" Typ=local Jam=yes JamBase=\"" +
                       (ra.Root() / "JAM" / "FILES").string() +
                       "\"\n"
                       "jam JAM/FILES\n"
                       "  post From=\"Thomas Sysop\" To=\"All\" Subject=\"New uploads\" Text=\"Three new archives.\"\n"
                       "  post From=\"Anna Berger\" To=\"Thomas Sysop\" Subject=\"Re: New uploads\" Text=\"Thanks.\"\n");
  RunOptions options;
  options.args = {description.string(), ra.Root().string()};
  const RunResult r = e2e::Run(KORVALD_FIXTURE, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::filesystem::path JamFiles(const Installation& ra) { return ra.Root() / "JAM" / "FILES"; }

// A JAM base read back by byte offsets: the fixed header's counters, and
// each index entry with the 76 bytes of the header it points at.
struct StoredJam {
  std::uint32_t mod_counter = 0, active = 0;
  std::string fixed;  // the 1024 bytes
  std::string index, text;
  std::vector<std::string> headers;  // the 76 bytes, by index entry
  std::vector<std::string> whole;    // the headers with their subfields
  std::uint32_t Attribute(std::size_t n) const {
    return static_cast<std::uint32_t>(U16(headers[n], 52)) | static_cast<std::uint32_t>(U16(headers[n], 54)) << 16;
  }
};

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(U16(bytes, at)) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

StoredJam ReadJam(const Installation& ra) {
  StoredJam jam;
  const std::string jhr = ReadWhole(JamFiles(ra).string() + ".JHR");
  jam.index = ReadWhole(JamFiles(ra).string() + ".JDX");
  jam.text = ReadWhole(JamFiles(ra).string() + ".JDT");
  jam.fixed = jhr.substr(0, 1024);
  jam.mod_counter = U32(jhr, 8);
  jam.active = U32(jhr, 12);
  for (std::size_t e = 0; e + 8 <= jam.index.size(); e += 8) {
    const std::uint32_t at = U32(jam.index, e + 4);
    jam.headers.push_back(jhr.substr(at, 76));
    jam.whole.push_back(jhr.substr(at, 76 + U32(jhr, at + 8)));
  }
  return jam;
}

constexpr std::uint32_t kJamDeleted = 0x80000000;
constexpr std::uint32_t kJamRead = 0x00000008;

void SetJamAttribute(const Installation& ra, std::size_t entry, std::uint32_t attribute) {
  const std::string jdx = ReadWhole(JamFiles(ra).string() + ".JDX");
  std::fstream jhr(JamFiles(ra).string() + ".JHR", std::ios::in | std::ios::out | std::ios::binary);
  jhr.seekp(static_cast<std::streamoff>(U32(jdx, entry * 8 + 4) + 52));
  for (int i = 0; i < 4; ++i) jhr.put(static_cast<char>(attribute >> (8 * i)));
}

// Every entry of `deleted` deleted as JAM programs delete a message (the
// attribute, ActiveMsgs down and ModCounter up, nothing else); every other
// message exactly as before.
void ExpectJamDeletedExactly(const StoredJam& before, const StoredJam& after, const std::set<std::size_t>& deleted) {
  ASSERT_EQ(after.headers.size(), before.headers.size());
  EXPECT_EQ(after.index, before.index);
  EXPECT_EQ(after.text, before.text);
  for (std::size_t n = 0; n < after.headers.size(); ++n) {
    if (deleted.count(n) != 0) {
      EXPECT_EQ(after.Attribute(n), before.Attribute(n) | kJamDeleted) << n;
      EXPECT_EQ(after.whole[n].substr(0, 52), before.whole[n].substr(0, 52)) << n;
      EXPECT_EQ(after.whole[n].substr(56), before.whole[n].substr(56)) << n;
    } else {
      EXPECT_EQ(after.whole[n], before.whole[n]) << n;
    }
  }
  EXPECT_EQ(after.active, before.active - deleted.size());
  EXPECT_EQ(after.mod_counter, before.mod_counter + deleted.size());
  EXPECT_EQ(after.fixed.substr(16), before.fixed.substr(16));
  EXPECT_EQ(after.fixed.substr(0, 8), before.fixed.substr(0, 8));
}

RunResult CheckJam(const Installation& ra) {
  RunOptions options;
  options.args = {JamFiles(ra).string()};
  return e2e::Run(KORVALD_CHECK, options);
}

// korvald posts into a JAM area and korvald-undo takes that run back the
// JAM way, leaving the BBS's messages, a message read since and the Hudson
// base's run alone; the base is clean for korvald-check, and korvald-list
// shows the run's messages deleted.
TEST(Undo, AJamRunIsTakenBackTheJamWayAndNothingElse) {
  Installation ra;
  ra.MakeStandard(Users(4, 10, "Reader"));
  AddJamArea(ra);
  ASSERT_EQ(ra.Korvald({"S", "10", "6", "notice.txt", "Jam notice"}).exit_code, 0);
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Hudson notice"}).exit_code, 0);
  // The second message of the run read by its recipient since.
  SetJamAttribute(ra, 3, ReadJam(ra).Attribute(3) | kJamRead);

  const auto runs = Listed(ra);
  ASSERT_EQ(runs.size(), 2u);
  const std::string id = IdOf(ra, "Jam notice");
  std::string jam_line;
  for (const auto& [run_id, line] : runs) {
    if (run_id == id) jam_line = line;
  }
  EXPECT_TRUE(Contains(jam_line, "board 6  \"Jam notice\"  4 messages (1 changed since)")) << jam_line;

  const StoredJam before = ReadJam(ra);
  const std::string hudson = BaseBytes(ra);
  const RunResult undo = Undo(ra, {"--yes", id});
  EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
  EXPECT_TRUE(Contains(undo.out, "(header at ")) << undo.out;
  EXPECT_TRUE(Contains(undo.out, "changed since the run (received, replied to or edited): left alone")) << undo.out;
  EXPECT_TRUE(Contains(undo.out, "Deleted 3 messages of run " + id)) << undo.out;
  const StoredJam after = ReadJam(ra);
  ExpectJamDeletedExactly(before, after, {2, 4, 5});
  EXPECT_EQ(BaseBytes(ra), hudson);
  RunResult check = CheckJam(ra);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_TRUE(Contains(check.out, ": 6 messages, 3 of them not deleted; no problems")) << check.out;
  RunOptions list;
  list.args = {"--brief", "--area", "6"};
  list.env = {{"RA", ra.RaDir().string()}};
  const RunResult listed = e2e::Run(KORVALD_LIST, list);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  int deleted = 0;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) deleted += Contains(line, "Jam notice") && Contains(line, " deleted") ? 1 : 0;
  EXPECT_EQ(deleted, 3) << listed.out;

  const RunResult forced = Undo(ra, {"--yes", "--force", id});
  EXPECT_EQ(forced.exit_code, 0) << forced.out << forced.err;
  ExpectJamDeletedExactly(after, ReadJam(ra), {3});
  EXPECT_EQ(CheckJam(ra).exit_code, 0);
  const auto left = Listed(ra);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(Contains(left[0].second, "\"Hudson notice\"")) << left[0].second;
}

// What keeps korvald-undo from a JAM base is said in the JAM base's own
// files, and nothing is deleted.
TEST(Undo, RefusalsOfAJamBaseNameItsOwnFiles) {
  struct Case {
    const char* what;
    bool root_only;
    std::function<void(const Installation&)> plant;
    std::string said;
  };
  // A journal of a deletion korvald would plan here, but of other files
  // (copied from another base).
  const auto foreign = [](const Installation& ra) {
    namespace jam = msgbase::jam;
    jam::JamFiles files;
    ASSERT_TRUE(files.Open(JamFiles(ra).string()).ok());
    jam::JamState state;
    ASSERT_TRUE(jam::ReadJamState(files, &state).ok());
    jam::JamMessageHeader header;
    const StoredJam stored = ReadJam(ra);
    ASSERT_TRUE(jam::ReadJamMessageHeader(files, U32(stored.index, 2 * 8 + 4), &header).ok());
    jam::JamPlan plan;
    ASSERT_FALSE(jam::PlanJamDelete(files, state, 3, header, &plan));
    msgbase::Journal journal;
    jam::FillJamJournal(plan, {msgbase::FileId{77, 1}, {77, 2}, {77, 3}, {77, 4}}, false, "korvald run 20261224-230000-0",
                        &journal);
    const std::vector<std::uint8_t> bytes = msgbase::EncodeJournal(journal);
    korvald::testing::WriteFileBytes(JamFiles(ra).string() + ".JRK", std::string(bytes.begin(), bytes.end()));
  };
  const Case cases[] = {
      {"a journal of other files", false, foreign,
       "korvald-undo: nothing was deleted: FILES.JRK holds the record of an interrupted run and another program has "
       "written to the base since (it was written for other files than this base's); run korvald-check, mend what it "
       "finds with your JAM tool, then delete FILES.JRK"},
      {"a journal another account could have written", true,
       [&](const Installation& ra) {
         foreign(ra);
         ASSERT_EQ(chown((JamFiles(ra).string() + ".JRK").c_str(), 65534, 65534), 0);
       },
       "FILES.JRK not used: it belongs to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && geteuid() != 0) continue;
    Installation ra;
    ra.MakeStandard(Users(3, 10, "Reader"));
    AddJamArea(ra);
    ASSERT_EQ(ra.Korvald({"S", "10", "6", "notice.txt", "Notice"}).exit_code, 0);
    const std::string id = IdOf(ra, "Notice");
    c.plant(ra);
    const StoredJam before = ReadJam(ra);
    const RunResult undo = Undo(ra, {"--yes", id});
    EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
    EXPECT_TRUE(Contains(undo.err, c.said)) << undo.err;
    EXPECT_FALSE(Contains(undo.err, "MSGRBK.BBS")) << undo.err;
    ExpectJamDeletedExactly(before, ReadJam(ra), {});
  }
}

// A JAM area given up in MESSAGES.RA after a run posted there: the run's
// line in the receipt beside the base still names its base, which is
// found beside that receipt and taken back in.
TEST(Undo, AJamRunIsFoundByItsReceiptOnceItsAreaIsGone) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  AddJamArea(ra);
  // A second JAM area in the same directory, whose receipt the run shares.
  const std::filesystem::path description = ra.Root() / "more.txt";
  korvald::testing::WriteFileBytes(description, "jam JAM/OTHER\n"
                                                "  post From=\"Thomas Sysop\" To=\"All\" Subject=\"Hi\" Text=\"Hi.\"\n");
  RunOptions fixture;
  fixture.args = {description.string(), ra.Root().string()};
  ASSERT_EQ(e2e::Run(KORVALD_FIXTURE, fixture).exit_code, 0);
  ASSERT_EQ(ra.Korvald({"S", "10", "6", "notice.txt", "Notice"}).exit_code, 0);
  const std::string id = IdOf(ra, "Notice");
  // Area 6 is gone; area 7 is the other base in the same directory.
  korvald::testing::WriteFileBytes(description, "messages RA/MESSAGES.RA\n"
                                                "  area 1 Name=\"General\" Typ=local\n"
                                                "  area 7 Name=\"Other\" Typ=local Jam=yes JamBase=\"" +
                                                    (ra.Root() / "JAM" / "OTHER").string() + "\"\n");
  ASSERT_EQ(e2e::Run(KORVALD_FIXTURE, fixture).exit_code, 0);

  const auto runs = Listed(ra);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(Contains(runs[0].second, id + "  ")) << runs[0].second;
  EXPECT_TRUE(Contains(runs[0].second, "board 6  \"Notice\"  3 messages")) << runs[0].second;
  const StoredJam before = ReadJam(ra);
  const std::string other = ReadWhole(ra.Root() / "JAM" / "OTHER.JHR");
  const RunResult undo = Undo(ra, {"--yes", id});
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  ExpectJamDeletedExactly(before, ReadJam(ra), {2, 3, 4});
  EXPECT_EQ(ReadWhole(ra.Root() / "JAM" / "OTHER.JHR"), other);
  EXPECT_TRUE(Listed(ra).empty());
}

// Kills at random instants of the undo of a JAM run, each on a fresh copy
// of one base: every message stays whole, deleted or not, ActiveMsgs
// counts what is live unless a journal says a deletion was cut off (which
// korvald-check then names), and the next undo finishes the job.
TEST(Undo, AKillDuringAJamUndoLeavesEveryMessageWholeDeletedOrNot) {
  constexpr int kRun = 300;
  Installation prepared;
  prepared.MakeStandard(Users(kRun, 10, "Reader"));
  AddJamArea(prepared);
  ASSERT_EQ(prepared.Korvald({"S", "10", "6", "notice.txt", "Notice"}).exit_code, 0);
  const std::string id = IdOf(prepared, "Notice");
  const StoredJam before = ReadJam(prepared);
  std::set<std::size_t> run;
  for (std::size_t n = 2; n < 2 + kRun; ++n) run.insert(n);

  const auto fresh = [&](Installation& ra) {
    ra.MakeStandard(Users(kRun, 10, "Reader"));
    AddJamArea(ra);
    for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR", ".JRK"}) {
      std::filesystem::copy_file(JamFiles(prepared).string() + ext, JamFiles(ra).string() + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::copy_file(prepared.Root() / "JAM" / "KORVALD.RCP", ra.Root() / "JAM" / "KORVALD.RCP");
  };
  std::chrono::microseconds whole{};
  {
    Installation ra;
    fresh(ra);
    whole = UndoKilledAfter(ra, id, std::chrono::microseconds(-1));
    ASSERT_EQ(ReadJam(ra).active, 2u) << "the undo itself failed";
  }

  std::mt19937 random(8765);
  int cut_in_the_middle = 0;
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Installation ra;
    fresh(ra);
    UndoKilledAfter(ra, id, std::chrono::microseconds(random() % static_cast<unsigned>(whole.count() + 1)));

    const StoredJam now = ReadJam(ra);
    ASSERT_EQ(now.headers.size(), before.headers.size());
    EXPECT_EQ(now.index, before.index);
    EXPECT_EQ(now.text, before.text);
    std::size_t deleted = 0;
    for (std::size_t n = 0; n < now.headers.size(); ++n) {
      const bool marked = (now.Attribute(n) & kJamDeleted) != 0;
      EXPECT_EQ(now.Attribute(n) & ~kJamDeleted, before.Attribute(n)) << n;
      EXPECT_EQ(now.whole[n].substr(56), before.whole[n].substr(56)) << n;
      if (n < 2) {
        EXPECT_FALSE(marked) << "the BBS's message " << n;
      }
      deleted += marked ? 1 : 0;
    }
    if (deleted > 0 && deleted < kRun) ++cut_in_the_middle;
    const RunResult check = CheckJam(ra);
    if (check.exit_code != 0) {
      // A deletion cut off between its header and the fixed header: the
      // journal says so, and what ActiveMsgs then disagrees by follows from it.
      EXPECT_TRUE(Contains(check.out, "FILES.JRK holds the journal of an interrupted change: korvald-undo of run " +
                                          id + " was cut off deleting message #"))
          << check.out;
    } else {
      EXPECT_EQ(now.active, before.active - deleted);
    }

    const RunResult last = Undo(ra, {"--yes", id});
    EXPECT_EQ(last.exit_code, 0) << last.out << last.err;
    ExpectJamDeletedExactly(before, ReadJam(ra), run);
    const RunResult clean = CheckJam(ra);
    EXPECT_EQ(clean.exit_code, 0) << clean.out;
  }
  EXPECT_GT(cut_in_the_middle, 3) << "the kills came too late to test anything";
}

}  // namespace
}  // namespace korvald::e2e
