// What a sysop relies on through the binary: a run interrupted in any way
// leaves every message whole or absent, one run's text never ends up in
// another's messages, and odd input cannot fill the disk or misdirect mail.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "e2e/journal.h"
#include "msgbase/hudson/rollback_record.h"

namespace korvald::e2e {
namespace {

std::vector<TestUser> ManyUsers(int count, std::uint16_t security = 10) {
  std::vector<TestUser> users;
  for (int i = 0; i < count; ++i) {
    users.push_back({"User " + std::to_string(i), "Handle " + std::to_string(i), security, 1});
  }
  return users;
}

RunResult Check(const std::filesystem::path& dir) {
  RunOptions options;
  options.args = {dir.string()};
  return e2e::Run(KORVALD_CHECK, options);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Trust, ASecondRunInTheSameDirectoryLeavesTheFirstRunsTextAlone) {
  Installation ra;
  ra.MakeStandard(ManyUsers(20), "first run's private text\r\n");
  ra.WriteFile(ra.WorkDir() / "other.txt", "second run's text\r\n");
  ra.WriteFile(ra.BaseDir() / "MSGINFO.BBS", std::string(406, '\0'));
  // The BBS holds the base for three seconds: the first run waits with its
  // work file written.
  Background holder(KORVALD_LOCKHOLDER, {(ra.BaseDir() / "MSGINFO.BBS").string(), "--seconds", "3"});
  ASSERT_TRUE(holder.WaitForLine("locked"));
  RunResult first;
  std::thread first_run([&] { first = ra.Korvald({"S", "10", "1", "notice.txt", "First"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const RunResult second = ra.Korvald({"S", "10", "1", "other.txt", "Second"});
  first_run.join();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(Contains(second.out, "Another KORVALD run is using korvald.$$$ in " + ra.WorkDir().string()))
      << second.out;
  EXPECT_FALSE(Contains(second.out, "Posting"));

  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const StoredBase base = ReadBase(ra.BaseDir());
  ASSERT_EQ(base.headers.size(), 20u);
  for (const StoredHeader& h : base.headers) {
    EXPECT_TRUE(Contains(base.TextOf(h), "first run's private text")) << h.number;
    EXPECT_EQ(h.subject, "First");
  }
  EXPECT_FALSE(std::filesystem::exists(ra.WorkDir() / "korvald.$$$"));
  EXPECT_EQ(Check(ra.BaseDir()).exit_code, 0);
}

TEST(Trust, AClosedOutputNeitherEndsNorShortensTheRun) {
  Installation ra;
  ra.MakeStandard(ManyUsers(600));
  RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Hi"});
  options.close_stdout_after = 300;  // as `| head -3` does
  const RunResult r = e2e::Run(KORVALD_BINARY, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadBase(ra.BaseDir()).headers.size(), 600u);
  EXPECT_FALSE(std::filesystem::exists(ra.WorkDir() / "korvald.$$$"));
}

TEST(Trust, ALogNeverShowsFewerMessagesThanTheBaseHolds) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 5; ++trial) {
    Installation ra;
    ra.MakeStandard(ManyUsers(3000));
    RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Hi"});
    options.stdout_file = ra.Root() / "korvald.log";
    options.signal = SIGKILL;
    options.signal_after_ms = 30 + static_cast<int>(random() % 200);
    const RunResult r = e2e::Run(KORVALD_BINARY, options);
    const std::string log = ra.ReadFile(ra.Root() / "korvald.log");
    const std::size_t logged = Count(log, "] as a message to [");
    const std::size_t posted = ReadBase(ra.BaseDir()).headers.size();
    if (r.exit_code == 0) continue;  // the run was faster than the kill
    EXPECT_EQ(r.exit_code, 128 + SIGKILL);
    EXPECT_GE(logged, posted) << "trial " << trial;
    EXPECT_LE(logged, posted + 1) << "trial " << trial;
  }
}

TEST(Trust, AnEndlessMessageFileIsRefusedWithoutFillingTheDisk) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  const RunResult r = ra.Korvald({"S", "10", "1", "/dev/zero", "Zero"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "File /DEV/ZERO is too long: a message holds at most ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Posting"));
  EXPECT_FALSE(std::filesystem::exists(ra.WorkDir() / "korvald.$$$"));
  EXPECT_TRUE(ReadBase(ra.BaseDir()).headers.empty());
}

TEST(Trust, APipeOrAFifoServesAsTheMessageFile) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  const std::filesystem::path fifo = ra.WorkDir() / "notice.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string text = "from a fifo\r\n";
    for (int i = 0; i < 3; ++i) {
      [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(fd);
  });
  const RunResult r = ra.Korvald({"S", "10", "1", fifo.string(), "Fifo"});
  writer.join();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  StoredBase base = ReadBase(ra.BaseDir());
  ASSERT_EQ(base.headers.size(), 3u);
  EXPECT_TRUE(Contains(base.TextOf(base.headers[0]), "from a fifo\rfrom a fifo\rfrom a fifo\r\r\r"));

  // Standard input as a pipe, as process substitution gives one.
  Installation other;
  other.MakeStandard(SampleUsers());
  RunOptions options = other.KorvaldOptions({"S", "10", "1", "/dev/stdin", "Piped"});
  // More than a pipe holds at once, and UTF-8, which a pipe cannot be read
  // again for: copied as it came and converted at the end.
  options.stdin_text = std::string(100000, 'p') + "\nGr\xC3\xBC\n";
  const RunResult piped = e2e::Run(KORVALD_BINARY, options);
  ASSERT_EQ(piped.exit_code, 0) << piped.out << piped.err;
  base = ReadBase(other.BaseDir());
  ASSERT_EQ(base.headers.size(), 3u);
  EXPECT_TRUE(Contains(base.TextOf(base.headers[2]), std::string(100000, 'p') + "\rGr\x81\r"));
}

TEST(Trust, BoardsAreJudgedAsWritten) {
  for (const char* board : {"65537", "4294967297", "$10001", "-65535"}) {
    Installation ra;
    ra.MakeStandard(SampleUsers());
    const RunResult r = ra.Korvald({"S", "10", board, "notice.txt", "Wrapped"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Contains(r.out, std::string("Board [") + board + "] is not a message board")) << board << r.out;
    EXPECT_TRUE(ReadBase(ra.BaseDir()).headers.empty()) << board;
  }
}

TEST(Trust, ADamagedBaseIsRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    void (*spoil)(Installation&);
    const char* detail;
  };
  const Case cases[] = {
      {"MSGINFO.BBS cut short",
       [](Installation& ra) { ra.WriteFile(ra.BaseDir() / "MSGINFO.BBS", std::string(200, '\0')); },
       "MSGINFO.BBS holds 200 bytes instead of 406"},
      {"a header missing",
       [](Installation& ra) {
         const std::string hdr = ReadWhole(ra.BaseDir() / "MSGHDR.BBS");
         ra.WriteFile(ra.BaseDir() / "MSGHDR.BBS", hdr.substr(0, hdr.size() - 187));
       },
       "MSGIDX.BBS holds 3 records, MSGHDR.BBS 2 and MSGTOIDX.BBS 3"},
      {"MSGTXT.BBS shorter than the last message",
       [](Installation& ra) { ra.WriteFile(ra.BaseDir() / "MSGTXT.BBS", std::string(256, 't')); },
       "the text of message 3 (record 2) takes blocks 2 to 2 but MSGTXT.BBS holds 1 block"},
      {"numbering restarted",
       [](Installation& ra) {
         std::string info = ReadWhole(ra.BaseDir() / "MSGINFO.BBS");
         info[2] = 0;
         ra.WriteFile(ra.BaseDir() / "MSGINFO.BBS", info);
       },
       "MSGINFO.BBS gives 0 as the highest number but message 3 is in the base; new messages would repeat numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation ra;
    ra.MakeStandard(SampleUsers());
    ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "First"}).exit_code, 0);
    c.spoil(ra);
    std::string before;
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
      before += ReadWhole(ra.BaseDir() / name) + "|";
    }
    const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Again"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Contains(r.out, std::string("Message base damaged: ") + c.detail)) << r.out;
    EXPECT_TRUE(Contains(r.out, "Nothing was written.")) << r.out;
    EXPECT_TRUE(Contains(r.err, "korvald-check")) << r.err;
    std::string after;
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
      after += ReadWhole(ra.BaseDir() / name) + "|";
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(Check(ra.BaseDir()).exit_code, 1);
  }
}

// A run cut off in the middle of a message, and then another program that
// knows nothing of the rollback record wrote to the base before the next
// run of ours: the record no longer fits, so nothing is touched, and the
// sysop is told what to do.
TEST(Trust, ARollbackRecordThatNoLongerFitsIsExplainedAndNothingIsTouched) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "First"}).exit_code, 0);
  const char* const names[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};
  // The record of a message about to be appended, and then other messages
  // written after it: the counters are neither the ones before that
  // message nor the ones after it.
  const msgbase::RollbackRecord record = RecordOfANextMessage(ra.BaseDir());
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Between"}).exit_code, 0);
  WriteRecord(ra.BaseDir(), record);
  std::string before;
  for (const char* name : names) before += ReadWhole(ra.BaseDir() / name) + "|";

  const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Again"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.out, "Message base changed after an interrupted run: MSGRBK.BBS no longer fits it. "
                              "Nothing was written."))
      << r.out;
  EXPECT_TRUE(Contains(r.err, "then delete " + (ra.BaseDir() / "MSGRBK.BBS").string())) << r.err;
  std::string after;
  for (const char* name : names) after += ReadWhole(ra.BaseDir() / name) + "|";
  EXPECT_EQ(after, before);
  const RunResult check = Check(ra.BaseDir());
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_TRUE(Contains(check.out, "another program has written to the base since")) << check.out;

  // Once the sysop has looked and deleted the record, posting goes on.
  std::filesystem::remove(ra.BaseDir() / "MSGRBK.BBS");
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Again"}).exit_code, 0);
  EXPECT_EQ(Check(ra.BaseDir()).exit_code, 0) << Check(ra.BaseDir()).out;
  EXPECT_EQ(ReadBase(ra.BaseDir()).headers.size(), 9u);
}

// A file-size limit stands for a disk that fills: the message that meets it
// is taken out again and the run ends with runtime error 101.
TEST(Trust, ALimitOnFileSizeEndsTheRunWithWholeMessagesOnly) {
  Installation ra;
  ra.MakeStandard(ManyUsers(50), std::string(1950, 'n') + "\r\n");  // eight blocks a message
  RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Full"});
  options.file_size_limit = 38 * 256;  // MSGTXT.BBS can grow to 38 blocks: four messages
  const RunResult r = e2e::Run(KORVALD_BINARY, options);
  EXPECT_EQ(r.exit_code, 101) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Runtime error 101 at ")) << r.out;
  EXPECT_TRUE(Contains(r.err, "MSGTXT.BBS")) << r.err;
  const StoredBase base = ReadBase(ra.BaseDir());
  EXPECT_EQ(base.headers.size(), 4u);
  EXPECT_EQ(base.text_file.size(), 32u * 256);
  EXPECT_EQ(Check(ra.BaseDir()).exit_code, 0) << Check(ra.BaseDir()).out;

  // With room again, the next run posts to everybody.
  const RunResult again = ra.Korvald({"S", "10", "1", "notice.txt", "Again"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(ReadBase(ra.BaseDir()).headers.size(), 54u);
  EXPECT_EQ(Check(ra.BaseDir()).exit_code, 0);
}

// A small tmpfs mounted over a directory for one test, where the system
// lets the test mount one (root, or a user namespace that allows it).
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, const std::string& size) : at_(at) {
    std::filesystem::create_directories(at);
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  std::uint64_t FreeBytes() const {
    struct statvfs vfs {};
    statvfs(at_.c_str(), &vfs);
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

TEST(Trust, ARealFullDiskEndsEachRunWithWholeMessagesOnly) {
  Installation ra;
  // Declared after the installation, so it is unmounted before the
  // installation's directory is removed.
  SmallDisk disk(ra.BaseDir(), "2m");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ra.MakeStandard(ManyUsers(300), std::string(1950, 'd') + "\r\n");  // eight blocks a message

  // Fill the disk up again and again, leaving a little more room each time,
  // so that the space runs out at a different write of a message.
  std::size_t messages = 0;
  for (int fill = 0; fill < 8; ++fill) {
    SCOPED_TRACE("fill-up " + std::to_string(fill));
    const std::uint64_t room = 12 * 1024 + static_cast<std::uint64_t>(fill) * 4700;
    const std::uint64_t free_bytes = disk.FreeBytes();
    ASSERT_GT(free_bytes, room);
    ra.WriteFile(ra.BaseDir() / "FILLER", std::string(free_bytes - room, 'f'));

    const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Full"});
    EXPECT_EQ(r.exit_code, 101) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Runtime error 101 at ")) << r.out;
    EXPECT_TRUE(Contains(r.err, "No space left on device")) << r.err;
    const RunResult check = Check(ra.BaseDir());
    EXPECT_EQ(check.exit_code, 0) << check.out;
    const std::size_t now = ReadBase(ra.BaseDir()).headers.size();
    EXPECT_GE(now, messages) << "a full disk took messages away";
    EXPECT_LT(now, messages + 300) << "the disk never filled up";
    messages = now;
    std::filesystem::remove(ra.BaseDir() / "FILLER");
  }

  // With room again, the next run reaches everybody and numbers on.
  ra.WriteFile(ra.WorkDir() / "notice.txt", "Room again.\r\n");
  const RunResult again = ra.Korvald({"S", "10", "1", "notice.txt", "Again"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  const StoredBase base = ReadBase(ra.BaseDir());
  EXPECT_EQ(base.headers.size(), messages + 300);
  EXPECT_EQ(base.headers.back().number, messages + 300);
  EXPECT_EQ(Check(ra.BaseDir()).exit_code, 0) << Check(ra.BaseDir()).out;
}

TEST(Trust, AKillAtAnyInstantLeavesOnlyWholeMessages) {
  std::mt19937 random(1234);
  for (int trial = 0; trial < 12; ++trial) {
    Installation ra;
    ra.MakeStandard(ManyUsers(2000), std::string(700, 'k') + "\r\n");
    RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "Killed"});
    options.signal = SIGKILL;
    options.signal_after_ms = 5 + static_cast<int>(random() % 300);
    e2e::Run(KORVALD_BINARY, options);
    const std::size_t before = ReadBase(ra.BaseDir()).headers.size();

    const RunResult again = ra.Korvald({"S", "10", "1", "notice.txt", "Again"});
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    const RunResult check = Check(ra.BaseDir());
    EXPECT_EQ(check.exit_code, 0) << "trial " << trial << ": " << check.out;
    const StoredBase base = ReadBase(ra.BaseDir());
    // Every message counted before the kill is still there; at most the
    // one being written when the kill came is gone.
    EXPECT_GE(base.headers.size() + 1, before + 2000) << "trial " << trial;
    EXPECT_LE(base.headers.size(), before + 2000) << "trial " << trial;
  }
}

}  // namespace
}  // namespace korvald::e2e

namespace korvald::e2e {
namespace {

// A work file name that leads to another file, planted in a shared
// directory: the run must neither empty nor fill that file.
TEST(Trust, AWorkFileThatIsALinkIsRefusedAndItsTargetLeftAlone) {
  struct Case {
    const char* what;
    bool symbolic;
    const char* why;
  };
  for (const Case& c : {Case{"a symbolic link", true, "it is a symbolic link"},
                        Case{"a hard link", false, "it has 2 names (hard links)"}}) {
    SCOPED_TRACE(c.what);
    Installation ra;
    ra.MakeStandard(SampleUsers(), "the private notice\r\n");
    const std::filesystem::path target = ra.Root() / "precious.txt";
    ra.WriteFile(target, "someone else's data\n");
    const std::filesystem::path work = ra.WorkDir() / "korvald.$$$";
    if (c.symbolic) {
      std::filesystem::create_symlink(target, work);
    } else {
      std::filesystem::create_hard_link(target, work);
    }
    const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Changes"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Contains(r.out, "Work file korvald.$$$ in " + ra.WorkDir().string() + " not used: " + c.why))
        << r.out;
    EXPECT_TRUE(Contains(r.err, work.string() + ": " + c.why)) << r.err;
    EXPECT_FALSE(Contains(r.out, "Posting"));
    EXPECT_EQ(ReadWhole(target), "someone else's data\n");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(work)));  // not ours to delete
    EXPECT_TRUE(ReadBase(ra.BaseDir()).headers.empty());
  }
}

}  // namespace
}  // namespace korvald::e2e
