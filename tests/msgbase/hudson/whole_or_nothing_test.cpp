// The Hudson base's own cases of a message whole or not at all: a putting
// back that fails, a journal cut short, a base changed since, files that
// disagree, a new base's counters. A failed write and a death at every
// write are every format's (base_guarantees_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/hudson/rollback_record.h"
#include "msgbase/hudson/store_fixture.h"
#include "msgbase/write_faults.h"
#include "platform/syscalls.h"

namespace korvald::msgbase::testing {
namespace {

class WholeOrNothingTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    InstallWriteFaults();
  }
};

TEST_F(WholeOrNothingTest, WhatCannotBePutBackAtOnceIsPutBackByTheNextRun) {
  ASSERT_TRUE(Append("Old").ok());
  const std::string old_header = Read("MSGHDR.BBS");
  Faults().Writes = 0;
  Faults().FailAt = 4;  // MSGHDR.BBS, and its putting back fails too
  Faults().TruncateFails = true;
  EXPECT_EQ(Append("Bob").Failure, BaseFailure::kIo);
  // The record is still there; korvald-check says so.
  EXPECT_TRUE(RollbackLeft());
  EXPECT_NE(Problems().find("MSGRBK.BBS"), std::string::npos) << Problems();

  Faults().FailAt = 0;
  Faults().TruncateFails = false;
  NewProgram();  // a new program
  ASSERT_TRUE(Append("Carol").ok());
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(CheckBase(Image()).LiveMessages, 2u);
  EXPECT_EQ(Read("MSGHDR.BBS").substr(0, 187), old_header);
}

TEST_F(WholeOrNothingTest, ARecordCutShortMeansTheBaseWasNotTouched) {
  ASSERT_TRUE(Append("Old").ok());
  Write("MSGRBK.BBS", "KVRB\x01");  // its writing was cut short
  ASSERT_TRUE(Append("Bob").ok());
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(CheckBase(Image()).LiveMessages, 2u);
}

TEST_F(WholeOrNothingTest, ABaseChangedSinceTheInterruptionIsNotTouched) {
  ASSERT_TRUE(Append("Old").ok());
  // A record of a message that died half written...
  Faults().DieAt = 0;
  Faults().Writes = 0;
  Faults().FailAt = 3;
  Faults().TruncateFails = true;
  EXPECT_EQ(Append("Dead").Failure, BaseFailure::kIo);
  Faults().FailAt = 0;
  Faults().TruncateFails = false;
  // ...then another program, knowing nothing of it, changed the counters.
  std::string info = Read("MSGINFO.BBS");
  info[4] = 9;
  Write("MSGINFO.BBS", info);
  const std::string before = Snapshot();

  NewProgram();
  const BaseStatus status = Append("Bob");
  EXPECT_EQ(status.Failure, BaseFailure::kChangedSinceInterrupted);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_NE(Problems().find("another program has written to the base since"), std::string::npos) << Problems();
}

// What the append relies on is looked at before anything is written.
TEST_F(WholeOrNothingTest, DisagreeingFilesAreRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    void (*spoil)(WholeOrNothingTest&);
    const char* detail;
  };
  const Case cases[] = {
      {"MSGINFO.BBS too short",
       [](WholeOrNothingTest& t) { t.Write("MSGINFO.BBS", t.Read("MSGINFO.BBS").substr(0, 300)); },
       "MSGINFO.BBS holds 300 bytes instead of 406"},
      {"MSGINFO.BBS emptied",
       [](WholeOrNothingTest& t) { t.Write("MSGINFO.BBS", ""); }, "MSGINFO.BBS is empty but MSGHDR.BBS holds 2"},
      {"an index record too many",
       [](WholeOrNothingTest& t) { t.Write("MSGIDX.BBS", t.Read("MSGIDX.BBS") + std::string(3, '\1')); },
       "MSGIDX.BBS holds 3 records, MSGHDR.BBS 2 and MSGTOIDX.BBS 2"},
      {"a to-index record missing",
       [](WholeOrNothingTest& t) { t.Write("MSGTOIDX.BBS", t.Read("MSGTOIDX.BBS").substr(0, 36)); },
       "MSGIDX.BBS holds 2 records, MSGHDR.BBS 2 and MSGTOIDX.BBS 1"},
      {"a torn header",
       [](WholeOrNothingTest& t) { t.Write("MSGHDR.BBS", t.Read("MSGHDR.BBS") + "torn"); },
       "MSGHDR.BBS ends in a torn record"},
      {"MSGTXT.BBS shorter than the last message",
       [](WholeOrNothingTest& t) { t.Write("MSGTXT.BBS", t.Read("MSGTXT.BBS").substr(0, 256)); },
       "the text of message 2 (record 1) takes blocks 1 to 1 but MSGTXT.BBS holds 1 block"},
      {"numbering below the last message",
       [](WholeOrNothingTest& t) {
         std::string info = t.Read("MSGINFO.BBS");
         info[2] = 1;
         t.Write("MSGINFO.BBS", info);
       },
       "MSGINFO.BBS gives 1 as the highest number but message 2 is in the base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    Write("MSGTXT.BBS", "");
    NewProgram();
    ASSERT_TRUE(Append("One").ok());
    ASSERT_TRUE(Append("Two").ok());
    c.spoil(*this);
    const std::string before = Snapshot();
    const BaseStatus status = Append("Bob");
    EXPECT_EQ(status.Failure, BaseFailure::kDamaged);
    EXPECT_NE(status.Detail.find(c.detail), std::string::npos) << status.Detail;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(Base().IsLocked());
  }
}

TEST_F(WholeOrNothingTest, ANewBaseGetsItsCountersWithItsFirstMessage) {
  ASSERT_TRUE(Base().Open(Str255(Dir())).ok());
  ASSERT_TRUE(Base().Close().ok());
  EXPECT_EQ(Read("MSGINFO.BBS"), "");  // nothing before the lock
  ASSERT_TRUE(Append("Bob").ok());
  EXPECT_EQ(Read("MSGINFO.BBS").size(), 406u);
  EXPECT_EQ(Problems(), "");
}

}  // namespace
}  // namespace korvald::msgbase::testing
