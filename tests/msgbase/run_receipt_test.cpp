// The run's receipt through the real base: the observer writes each
// message's line before its first byte, whatever fails or kills the run,
// and refuses a receipt that is not its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msgbase/message_text.h"
#include "msgbase/hudson/reader.h"
#include "msgbase/receipt.h"
#include "msgbase/run_judge.h"
#include "msgbase/hudson/store_fixture.h"
#include "msgbase/write_faults.h"
#include "platform/file.h"
#include "platform/syscalls.h"
#include "msgbase/receipt_support.h"

namespace korvald::msgbase::testing {
namespace {

// The base in memory, as the run judge reads it.
class StoredSource final : public MessageSource {
 public:
  explicit StoredSource(std::vector<StoredMessage> messages) : messages_(std::move(messages)) {
    for (std::size_t r = 0; r < messages_.size(); ++r) facts_.push_back(FactsOfHeader(messages_[r].Header, r));
  }
  std::uint64_t Count() const override { return messages_.size(); }
  const MessageFacts& Message(std::uint64_t n) const override { return facts_[n]; }
  TextFacts Text(std::uint64_t n) override { return FactsOf(messages_[n].Text); }

 private:
  std::vector<StoredMessage> messages_;
  std::vector<MessageFacts> facts_;
};

// Through the real base: the observer's lines against what went in.
class RunReceiptTest : public StoreTest {
 protected:
  BaseStatus Post(HudsonBase& base, RunReceipt& receipt, const std::string& recipient, std::string_view key) {
    BaseStatus status = base.Open(Str255(Dir()));
    if (!status.ok()) return status;
    MsgHdrRecord header;
    header.MsgAttr = kMsgAttrPrivate | kMsgAttrLocal;
    header.Board = 2;
    header.WhoTo = CountedStr<35>(recipient);
    header.WhoFrom = CountedStr<35>("The Sysop");
    header.Subject = CountedStr<72>("Notice");
    TextBlockList text = CreateTextBlockList("\x01PID: test\r" + RunKeyLine(key));
    AppendText(text, std::string(300, 'x') + "\r");
    status = base.Lock();
    if (status.ok()) status = base.AppendRecord(header, text, &receipt);
    base.Unlock();
    const BaseStatus closed = base.Close();
    return status.ok() ? closed : status;
  }

  // Every line of the book judged against the base as it is now.
  std::vector<MessageVerdict> Verdicts(const ReceiptBook& book) {
    StoredSource source(ReadAllMessages(Dir()));
    const BaseIndex index(source);
    std::vector<MessageVerdict> verdicts;
    for (const JudgedRun& run : JudgeRuns(book, source, index)) {
      for (const JudgedMessage& m : run.Messages) verdicts.push_back(m.Verdict);
    }
    return verdicts;
  }

  ReceiptBook Book() {
    ReceiptBook book;
    EXPECT_TRUE(ReadReceipt(Dir(), {}, &book).ok());
    return book;
  }
};


TEST_F(RunReceiptTest, EachRunNamesItsOwnMessagesAndNoOther) {
  HudsonBase base;
  RunReceipt first{HudsonAt(Dir()), kKey};
  ASSERT_TRUE(Post(base, first, "Anna", kKey).ok());
  ASSERT_TRUE(Append("Bob").ok());  // another program's message in between
  ASSERT_TRUE(Post(base, first, "Carl", kKey).ok());
  ASSERT_TRUE(first.Close().ok());
  RunReceipt second{HudsonAt(Dir()), "fedcba9876543210"};
  ASSERT_TRUE(Post(base, second, "Dora", "fedcba9876543210").ok());
  ASSERT_TRUE(second.Close().ok());

  const ReceiptBook book = Book();
  ASSERT_EQ(book.Runs.size(), 2u);
  EXPECT_EQ(book.Runs[0].Id, first.RunId());
  EXPECT_EQ(book.Runs[1].Id, second.RunId());
  EXPECT_NE(first.RunId(), second.RunId());
  EXPECT_EQ(book.Runs[0].Board, 2u);
  EXPECT_EQ(book.Runs[0].Subject, "Notice");
  EXPECT_EQ(book.Runs[0].Key, kKey);
  EXPECT_TRUE(book.Runs[0].NamesBase);
  EXPECT_EQ(book.Runs[0].Kind, BaseKind::kHudson);
  EXPECT_EQ(book.Runs[0].BasePath, Dir());
  EXPECT_EQ(first.Writer(), "korvald run " + first.RunId());
  ASSERT_EQ(book.Messages.size(), 3u);
  EXPECT_EQ(book.Messages[0].RunId, first.RunId());
  EXPECT_EQ(book.Messages[0].Place, 0u);
  EXPECT_EQ(book.Messages[1].Place, 2u);
  EXPECT_EQ(book.Messages[2].RunId, second.RunId());
  EXPECT_EQ(book.Messages[2].Place, 3u);
  EXPECT_EQ(Verdicts(book), (std::vector<MessageVerdict>(3, MessageVerdict::kOurs)));
  EXPECT_EQ(Read("KORVALD.RCP").rfind("# ", 0), 0u) << "the file says what it is";
}

TEST_F(RunReceiptTest, ALineWhoseMessageWasTakenBackIsNotTakenForTheNextOne) {
  // The message's first write after the rollback record (its text) fails;
  // the receipt's line is already out.
  InstallWriteFaults({.FailAt = 1, .Uncounted = {"MSGRBK.BBS", "KORVALD.RCP"}});
  HudsonBase base;
  RunReceipt killed{HudsonAt(Dir()), kKey};
  EXPECT_FALSE(Post(base, killed, "Anna", kKey).ok());
  EXPECT_EQ(Faults().Writes, 1) << "the text's write was the one that failed";
  platform::ResetSysCalls();
  EXPECT_EQ(Verdicts(Book()), (std::vector<MessageVerdict>{MessageVerdict::kGone}));

  // The next run, the same command in the same minute, writes at the same
  // record with the same number: its message is not the killed run's.
  RunReceipt next{HudsonAt(Dir()), "fedcba9876543210"};
  ASSERT_TRUE(Post(base, next, "Anna", "fedcba9876543210").ok());
  const ReceiptBook book = Book();
  ASSERT_EQ(book.Runs.size(), 2u);
  ASSERT_EQ(book.Messages.size(), 2u);
  EXPECT_EQ(book.Messages[1].RunId, next.RunId());
  EXPECT_EQ(Verdicts(book), (std::vector<MessageVerdict>{MessageVerdict::kGone, MessageVerdict::kOurs}));
  EXPECT_EQ(Problems(), "");
}

TEST_F(RunReceiptTest, ALineThatCannotBeWrittenStopsItsMessage) {
  HudsonBase base;
  RunReceipt ok{HudsonAt(Dir()), kKey};
  ASSERT_TRUE(Post(base, ok, "Anna", kKey).ok());
  const std::string before = Snapshot();
  for (const platform::HostErrorKind error : {platform::HostErrorKind::kNoSpace, platform::HostErrorKind::kIo}) {
    BaseStatus status;
    {
      // Every write fails: the receipt's is the first one the message needs.
      InstallWriteFaults({.FailAt = 1, .FailWith = error, .FailOnward = true});
      RunReceipt receipt{HudsonAt(Dir()), kKey};
      status = Post(base, receipt, "Bob", kKey);
      platform::ResetSysCalls();
    }
    EXPECT_EQ(status.Failure, BaseFailure::kIo) << static_cast<int>(error);
    EXPECT_EQ(Snapshot(), before) << static_cast<int>(error);
  }
}

// The receipt's promise under kills: whatever instant a run dies at, every
// message of it that the base holds afterwards has its line, and no line
// is taken for a message that is not there.
TEST_F(RunReceiptTest, AfterADeathAtAnyWriteEveryMessageOfTheRunHasItsLine) {
  int die_at = 0;
  bool finished = false;
  for (die_at = 1; !finished && die_at < 100; ++die_at) {
    SCOPED_TRACE("death at write " + std::to_string(die_at));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    Write("MSGTXT.BBS", "");
    NewProgram();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallWriteFaults({.DieAt = die_at});
      HudsonBase base;
      RunReceipt receipt{HudsonAt(Dir()), kKey};
      for (const char* name : {"Anna", "Bob", "Carl"}) {
        if (!Post(base, receipt, name, kKey).ok()) _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    finished = WEXITSTATUS(status) == 0;
    if (!finished) {
      ASSERT_EQ(WEXITSTATUS(status), 99);
    }

    // The next program puts back what the dead one left, then posts.
    NewProgram();
    ASSERT_TRUE(Append("Parent").ok());
    EXPECT_EQ(Problems(), "");
    const std::vector<StoredMessage> messages = ReadAllMessages(Dir());
    std::set<std::uint64_t> run_records;
    for (std::uint64_t r = 0; r < messages.size(); ++r) {
      if (messages[r].Header.Subject.View() == "Notice") run_records.insert(r);
    }
    const ReceiptBook book = Book();
    const std::vector<MessageVerdict> verdicts = Verdicts(book);
    std::set<std::uint64_t> ours;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      EXPECT_NE(verdicts[i], MessageVerdict::kChanged) << i;
      if (verdicts[i] == MessageVerdict::kOurs) ours.insert(book.Messages[i].Place);
    }
    EXPECT_EQ(ours, run_records);
  }
  EXPECT_TRUE(finished) << "the run never got to its end";
}

TEST_F(RunReceiptTest, ALineCutOffByAKillIsClosedBeforeTheNextOne) {
  HudsonBase base;
  RunReceipt first{HudsonAt(Dir()), kKey};
  ASSERT_TRUE(Post(base, first, "Anna", kKey).ok());
  ASSERT_TRUE(first.Close().ok());
  Write("KORVALD.RCP", Read("KORVALD.RCP") + "msg\tdead\t1\t2");  // a run killed mid-line
  RunReceipt second{HudsonAt(Dir()), "fedcba9876543210"};
  ASSERT_TRUE(Post(base, second, "Bob", "fedcba9876543210").ok());
  const ReceiptBook book = Book();
  ASSERT_EQ(book.Runs.size(), 2u);
  EXPECT_EQ(book.Runs[1].Id, second.RunId());
  ASSERT_EQ(book.Messages.size(), 2u);
  EXPECT_EQ(Verdicts(book), (std::vector<MessageVerdict>(2, MessageVerdict::kOurs)));
}

TEST_F(RunReceiptTest, AReceiptThatIsALinkIsRefused) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    std::filesystem::remove(PathOf("KORVALD.RCP"));
    Write("ELSEWHERE", "keep");
    if (symbolic) {
      std::filesystem::create_symlink(PathOf("ELSEWHERE"), PathOf("KORVALD.RCP"));
    } else {
      std::filesystem::create_hard_link(PathOf("ELSEWHERE"), PathOf("KORVALD.RCP"));
    }
    HudsonBase base;
    ASSERT_TRUE(base.Open(Str255(Dir())).ok());
    ASSERT_TRUE(base.Close().ok());
    RunReceipt receipt{HudsonAt(Dir()), kKey};
    const std::string before = Snapshot();
    EXPECT_EQ(Post(base, receipt, "Anna", kKey).Failure, BaseFailure::kIo);
    EXPECT_EQ(Read("ELSEWHERE"), "keep");
    EXPECT_EQ(Snapshot(), before);
  }
}

}  // namespace
}  // namespace korvald::msgbase::testing
