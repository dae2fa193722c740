// The scan through a message base that is not the Hudson base: a fake that
// records what it is asked. What reaches the base, and what the sysop sees
// when the base refuses, is the run's doing, whatever base stands behind it.
#include "driver/scan.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/exit.h"
#include "driver/request.h"
#include "driver/run.h"
#include "msgbase/message_base.h"
#include "msgbase/records/user_record.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "support/files.h"
#include "support/run_key.h"
#include "support/scratch_dir.h"
#include "terminal/screen.h"

namespace korvald::driver {
namespace {

namespace fs = std::filesystem;
using msgbase::BaseFailure;
using msgbase::BaseStatus;

struct Posted {
  std::string To, From, Subject, ProgramId, RunKey;
  std::vector<std::string> Lines;
  std::uint32_t Area = 0;
  bool Private = false, Local = false;
};

class FakeBase final : public msgbase::MessageBase {
 public:
  explicit FakeBase(std::vector<Posted>* posted) : posted_(posted) {}
  BaseFailure RefuseLock = BaseFailure::kNone;  // what Lock answers
  std::function<void()> OnAppend;                // another program's doing meanwhile
  int* Opens = nullptr;
  int* Closes = nullptr;
  bool TellsTheObserver = false;  // the receipt gets its line, as the real bases give it


  BaseStatus Open(const Str255&, msgbase::BaseAccess) override {
    ++*Opens;
    open_ = true;
    return BaseStatus::Ok();
  }
  BaseStatus Close() override {
    if (open_) ++*Closes;
    open_ = false;
    return BaseStatus::Ok();
  }
  BaseStatus Lock() override {
    return RefuseLock == BaseFailure::kNone ? BaseStatus::Ok() : BaseStatus::Fail(RefuseLock);
  }
  void Unlock() override {}
  bool LockUnsupported() const override { return false; }
  BaseStatus Check() override { return BaseStatus::Ok(); }
  msgbase::BaseLimits Limits(std::string_view) const override { return {35, 72, 1000}; }
  BaseStatus Fits(const msgbase::Message&) const override { return BaseStatus::Ok(); }
  BaseStatus Append(const msgbase::Message& m, msgbase::AppendObserver* observer, msgbase::MessageFacts*) override {
    if (TellsTheObserver && observer != nullptr) {
      msgbase::MessageFacts facts;
      facts.Location.Place = posted_->size();
      facts.Location.Number = static_cast<std::uint32_t>(posted_->size() + 1);
      facts.Area = m.Area;
      facts.Recipient = m.Recipient;
      facts.Subject = m.Subject;
      const BaseStatus told = observer->BeforeWrite(facts, msgbase::TextFacts{m.RunKey, 0}, {});
      if (!told.ok()) return told;
    }
    posted_->push_back({m.Recipient, m.Sender, m.Subject, m.ProgramId, m.RunKey,
                        m.Body->Lines, m.Area, m.Private, m.Local});
    if (OnAppend) OnAppend();
    return BaseStatus::Ok();
  }
  BaseStatus Delete(const msgbase::MessageLocation&, const msgbase::MessagePrint&) override {
    return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  }
  BaseStatus Settle() override { return BaseStatus::Ok(); }
  BaseStatus ReadMessage(const msgbase::MessageLocation&, msgbase::MessageFacts*) override {
    return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  }
  BaseStatus ReadMessages(std::vector<msgbase::MessageFacts>* messages) override {
    messages->clear();
    return BaseStatus::Ok();
  }
  BaseStatus ReadTextFacts(const msgbase::MessageFacts&, msgbase::TextFacts*) override {
    return BaseStatus::Fail(BaseFailure::kNotAsExpected);
  }
  std::string HostDirectory() const override { return "/fake"; }
  std::string RollbackRecordHostPath() const override { return "/fake/MSGRBK.BBS"; }

 private:
  std::vector<Posted>* posted_;
  bool open_ = false;
};

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = korvald::testing::MakeScratchDir("korvald-scan");
    old_dir_ = platform::CurrentDirectory();
    ASSERT_TRUE(platform::ChangeDirectory(dir_.string()).ok());
    console::ResetExitHandlersForTest();
    screen_.SetOutput(terminal::Output::kNone, false);
    screen_.Clear(0x07);
    std::string users;
    struct User {
      const char* name;
      const char* handle;
      std::uint16_t security, group;
    };
    for (const User& u : {User{"Anna Real", "anna", 10, 1}, User{"Ben Real", "ben", 20, 1},
                          User{"Cleo Real", "cleo", 10, 2}}) {
      msgbase::UserRecord record;
      record.Name = CountedStr<35>(u.name);
      record.Handle = CountedStr<35>(u.handle);
      record.Security = u.security;
      record.Group = u.group;
      std::array<std::uint8_t, msgbase::kUserRecordSize> bytes{};
      msgbase::EncodeUserRecord(record, bytes.data());
      users.append(bytes.begin(), bytes.end());
    }
    korvald::testing::WriteFileBytes(dir_ / "users.bbs", users);
    korvald::testing::WriteFileBytes(dir_ / "notice.txt", "Hello\r\n");
  }
  void TearDown() override {
    console::ResetExitHandlersForTest();
    EXPECT_TRUE(platform::ChangeDirectory(old_dir_).ok());
    fs::remove_all(dir_);
  }

  // Runs one scan of the words through the fake, the work file written as
  // the copy would.
  int Scan(const std::vector<std::string>& words, BaseFailure refuse_lock = BaseFailure::kNone,
           std::function<void()> on_append = {}, bool receipted = false) {
    auto base = std::make_unique<FakeBase>(&posted_);
    base->TellsTheObserver = receipted;
    base->RefuseLock = refuse_lock;
    base->OnAppend = std::move(on_append);
    base->Opens = &opens_;
    base->Closes = &closes_;
    driver::Run run(console_, ParseCommandLine(words).Request, Str255("KORVALD v3.3"), std::move(base));
    run.Found.MsgBaseDir = Str255(dir_.string() + "\\");
    run.Place = {msgbase::BaseKind::kHudson, run.Found.MsgBaseDir};
    run.Found.SenderName = Str255("The Sysop");
    return console::RunProgram(console_, [this, &run] {
      platform::File& work = run.Work.Take(console_);
      ASSERT_TRUE(work.WriteAt(0, "Hello\r\n", 7).ok());
      written_ = RunScan(run).MessagesWritten;
    });
  }
  std::string Screen() const {
    std::string text;
    for (int row = 1; row <= terminal::kRows; ++row) {
      for (int column = 1; column <= terminal::kColumns; ++column) {
        text += static_cast<char>(screen_.CellAt(column, row).Char);
      }
    }
    return text;
  }
  bool WorkLeft() const { return fs::exists(dir_ / "korvald.$$$") || fs::exists(dir_ / "KORVALD.$$$"); }

  terminal::Screen screen_;
  // Bound to screen_, which is declared above it and is therefore constructed first and destroyed
  // last.
  console::Console console_{screen_};
  fs::path dir_;
  std::string old_dir_;
  std::vector<Posted> posted_;
  int opens_ = 0, closes_ = 0;
  static inline int written_ = 0;
};

TEST_F(ScanTest, EveryMatchGoesToTheRunsBase) {
  ASSERT_EQ(Scan({"S", "10", "7", "notice.txt", "Changes", "A"}), 0);
  EXPECT_EQ(written_, 2);
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[0].To, "anna");
  EXPECT_EQ(posted_[1].To, "cleo");
  for (const Posted& p : posted_) {
    EXPECT_EQ(p.From, "The Sysop");
    EXPECT_EQ(p.Subject, "Changes");
    EXPECT_EQ(p.Area, 7u);
    EXPECT_TRUE(p.Private);
    EXPECT_TRUE(p.Local);
    EXPECT_EQ(p.ProgramId, "KORVALD v3.3");
    EXPECT_EQ(p.Lines, std::vector<std::string>{"Hello"});
    EXPECT_TRUE(korvald::testing::IsRunKeyLine("\x01KORVALD-RUN: " + p.RunKey + "\r", 0)) << p.RunKey;
    EXPECT_EQ(p.RunKey, posted_[0].RunKey);  // the run's one key
  }
  EXPECT_EQ(opens_, 2);  // one cycle a message
  EXPECT_EQ(closes_, 2);
  EXPECT_NE(Screen().find("Posting [NOTICE.TXT] as a message to [cleo] in board [7]"), std::string::npos);
  EXPECT_FALSE(WorkLeft());
}

// USERS.BBS is measured again at the end of what was read of it: a user
// who registers while the run posts is reached too.
TEST_F(ScanTest, AUserWhoRegistersDuringTheRunIsReached) {
  msgbase::UserRecord dora;
  dora.Name = CountedStr<35>("Dora Real");
  dora.Handle = CountedStr<35>("dora");
  dora.Security = 10;
  std::array<std::uint8_t, msgbase::kUserRecordSize> bytes{};
  msgbase::EncodeUserRecord(dora, bytes.data());
  const std::string record(bytes.begin(), bytes.end());
  bool registered = false;
  ASSERT_EQ(Scan({"S", "10", "1", "notice.txt", "Changes", "A"}, BaseFailure::kNone,
                 [&] {
                   if (registered) return;
                   registered = true;
                   const fs::path users = dir_ / "users.bbs";
                   korvald::testing::WriteFileBytes(users, korvald::testing::ReadFileBytes(users) + record);
                 }),
            0);
  std::vector<std::string> to;
  for (const Posted& p : posted_) to.push_back(p.To);
  EXPECT_EQ(to, (std::vector<std::string>{"anna", "cleo", "dora"}));
}

TEST_F(ScanTest, SelectionsAndNames) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> to;
  };
  const Case cases[] = {
      {{"G", "1", "1", "notice.txt", "s"}, {"Anna Real", "Ben Real"}},
      {{"g", "all", "1", "notice.txt", "s", "a"}, {"anna", "ben", "cleo"}},  // ALL wins over the letter
      {{"S", "99", "1", "notice.txt", "s"}, {}},
      {{"X", "10", "1", "notice.txt", "s"}, {}},  // refused by the parse: no scan at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    // The vector belongs to the fixture and would carry the messages of one case into the next.
    posted_.clear();
    ASSERT_EQ(Scan(c.words), 0);
    std::vector<std::string> to;
    for (const Posted& p : posted_) to.push_back(p.To);
    EXPECT_EQ(to, c.to);
  }
}

TEST_F(ScanTest, ARefusalOfTheBaseEndsTheRunAndLetsGoOfEverything) {
  // The exit code stays 0 after a refusal, so the message on the screen is what tells it from
  // success.
  EXPECT_EQ(Scan({"S", "10", "1", "notice.txt", "Changes"}, BaseFailure::kLockRefused), 0);
  EXPECT_TRUE(posted_.empty());
  EXPECT_NE(Screen().find("Unable to lock message base!"), std::string::npos) << Screen();
  // The open succeeded before the lock was refused, so there is one open base that the end of the
  // run has to close.
  EXPECT_EQ(opens_, 1);
  EXPECT_EQ(closes_, 1);  // by the run's exit hook
  EXPECT_FALSE(WorkLeft());
}

// The receipt is closed at the run's end and its close is heard: a close
// that fails (a network drive's last write refused) ends the run with the
// runtime error that names the receipt, as a failed write of it would.
TEST_F(ScanTest, AReceiptWhoseCloseFailsEndsTheRunWithTheRuntimeError) {
  static platform::HostHandle receipt = platform::kNoHandle;
  static int receipt_closes = 0;
  receipt = platform::kNoHandle;
  receipt_closes = 0;
  static platform::ScopedSysCall<decltype(platform::SysCalls::open)>* opened = nullptr;
  static platform::ScopedSysCall<decltype(platform::SysCalls::close)>* closed = nullptr;
  platform::ScopedSysCall open_call(
      &platform::SysCalls::open,
      [](const char* path, const platform::OpenOptions& options, platform::HostHandle* handle) {
        const platform::HostError e = opened->Saved()(path, options, handle);
        const std::string name = fs::path(path).filename().string();
        if (e.ok() && (name == "KORVALD.RCP" || name == "korvald.rcp")) receipt = *handle;
        return e;
      });
  opened = &open_call;
  platform::ScopedSysCall close_call(&platform::SysCalls::close, [](platform::HostHandle handle) {
    const platform::HostError e = closed->Saved()(handle);
    if (handle != receipt || receipt == platform::kNoHandle) return e;
    ++receipt_closes;
    receipt = platform::kNoHandle;
    return platform::HostError(platform::HostErrorKind::kIo);
  });
  closed = &close_call;

  const int code = Scan({"S", "10", "1", "notice.txt", "Changes"}, BaseFailure::kNone, {}, /*receipted=*/true);
  EXPECT_NE(code, 0);
  EXPECT_EQ(posted_.size(), 2u);
  EXPECT_EQ(receipt_closes, 1);
  EXPECT_NE(Screen().find("Runtime error"), std::string::npos) << Screen();
  EXPECT_FALSE(WorkLeft());
  EXPECT_TRUE(fs::exists(dir_ / "KORVALD.RCP") || fs::exists(dir_ / "korvald.rcp"));
}

}  // namespace
}  // namespace korvald::driver
