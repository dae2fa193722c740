// What a run that died in the middle of a message left is taken back only
// where the rollback record proves it the dead run's own, and each recovery
// says what it did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/rollback_record.h"
#include "msgbase/hudson/hudson_journal.h"
#include "msgbase/hudson/store_fixture.h"
#include "msgbase/write_faults.h"
#include "support/files.h"
#include "platform/syscalls.h"
#include "msgbase/hudson/recovery_fixture.h"

namespace korvald::msgbase::testing {
namespace {

// Recovery alone, with no message after it, gives back the base exactly as
// it was before the message that died: a recovery cutting to the wrong
// sizes would show here and not be hidden by the next message.
TEST_F(RecoveryTest, ARecoveryAloneGivesBackTheBaseAsBeforeTheDeadMessage) {
  struct Case {
    const char* what;
    int dies_at;
    std::uint64_t torn_text;  // the text cut to this many bytes past its old end; 0 leaves it as written
  };
  const Case cases[] = {
      {"during the text, torn after 19 bytes", kIndexWrite, 19},
      {"during the text, torn after a block and a half", kIndexWrite, 384},
      {"before the index", kIndexWrite, 0},
      {"before the header", kHeaderWrite, 0},
      {"before the recipient index", kToIndexWrite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    Write("MSGTXT.BBS", "");
    NewProgram();
    ASSERT_TRUE(Append("One").ok());
    ASSERT_TRUE(Append("Two").ok());
    const std::string before = Snapshot();
    const std::uint64_t old_text = SizeOf("MSGTXT.BBS");

    LeaveHalfMessage(c.dies_at);
    if (c.torn_text != 0) Resize("MSGTXT.BBS", old_text + c.torn_text);
    EXPECT_EQ(RecoverOnly().Detail, "stopped by the test");
    EXPECT_EQ(Snapshot(), before);
  }
}

// Settling on its own does what the next append would do first and nothing
// more: the half message goes, the record is cleared, and a base with no
// record left is not written at all.
TEST_F(RecoveryTest, SettlingAloneTakesTheHalfMessageOutAndWritesNothingElse) {
  ASSERT_TRUE(Append("One").ok());
  const std::string before = Snapshot();
  LeaveHalfMessage(kHeaderWrite);
  auto settle = [this] {
    BaseStatus status = Base().Open(Str255(Dir()));
    if (status.ok()) status = Base().Lock();
    if (status.ok()) status = Base().Settle();
    Base().Unlock();
    (void)Base().Close();
    return status;
  };
  ASSERT_TRUE(settle().ok());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(RollbackLeft());
  const std::string rollback = Read("MSGRBK.BBS");
  ASSERT_TRUE(settle().ok());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Read("MSGRBK.BBS"), rollback);
}

// Another program edited a message in place after the kill, under the lock
// and without touching MSGINFO.BBS, as message editors do: it appended text
// blocks and pointed the old header at them. Those blocks are its own.
TEST_F(RecoveryTest, TextAnotherHeaderPointsAtIsNotCut) {
  for (const std::uint64_t torn : {std::uint64_t{100}, std::uint64_t{0}}) {
    SCOPED_TRACE(torn == 0 ? "the text written whole" : "the text torn");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    Write("MSGTXT.BBS", "");
    NewProgram();
    for (const char* who : {"One", "Two", "Three"}) ASSERT_TRUE(Append(who).ok());
    const std::uint64_t old_text = SizeOf("MSGTXT.BBS");
    LeaveHalfMessage(kIndexWrite, std::string(1000, 'x'));  // four blocks
    if (torn != 0) Resize("MSGTXT.BBS", old_text + torn);

    // The editor's new text for message 1, one block at the end...
    std::string text = Read("MSGTXT.BBS");
    text.resize((text.size() + 255) / 256 * 256, '\0');
    const std::uint64_t edited_block = text.size() / 256;
    text += std::string(1, '\x05') + "edit" + std::string(251, '\0');
    Write("MSGTXT.BBS", text);
    // ...and message 1's header pointing at it.
    std::string headers = Read("MSGHDR.BBS");
    headers[8] = static_cast<char>(edited_block & 0xFF);
    headers[9] = static_cast<char>(edited_block >> 8);
    headers[10] = 1;
    headers[11] = 0;
    Write("MSGHDR.BBS", headers);
    const std::string before = Snapshot();

    const BaseStatus status = Append("Bob");
    EXPECT_EQ(status.Failure, BaseFailure::kChangedSinceInterrupted);
    EXPECT_EQ(Snapshot(), before);
  }
}

// A record that is not this base's: copied from another base whose files
// are byte for byte the same, or forged with a valid check.

TEST_F(RecoveryTest, ARunWithoutTheLockLeavesALeftRecordAlone) {
  ASSERT_TRUE(Append("One").ok());
  LeaveHalfMessage(kHeaderWrite);
  const std::string before = Snapshot();
  Faults().NoLocks = true;
  ASSERT_TRUE(Base().Open(Str255(Dir())).ok());
  ASSERT_TRUE(Base().Lock().ok());
  EXPECT_TRUE(Base().LockUnsupported());
  EXPECT_EQ(Append("Bob").Failure, BaseFailure::kInterruptedUnlocked);
  EXPECT_EQ(Snapshot(), before);

  // With the lock back, the record is taken out and posting goes on.
  Faults().NoLocks = false;
  NewProgram();
  ASSERT_TRUE(Append("Bob").ok());
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(CheckBase(Image()).LiveMessages, 2u);
}

TEST_F(RecoveryTest, EachRecoverySaysWhichRunAndWhatWasDone) {
  ASSERT_TRUE(Append("One").ok());
  Base().NameWriter("korvald run 20261224-230000-1");
  LeaveHalfMessage(kHeaderWrite);
  EXPECT_EQ(RecoverOnly().Detail, "stopped by the test");
  EXPECT_EQ(Base().TakeRecoveryNote(),
            "MSGRBK.BBS: korvald run 20261224-230000-1 was cut off adding message #2 to Dead (record 1); taken out "
            "again (MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS back to 1 records and MSGTXT.BBS to 1 blocks); the base "
            "is as it was before it");
  EXPECT_EQ(Base().TakeRecoveryNote(), "") << "said once";

  // A change that was whole but for the journal's mark.
  Faults().Writes = 0;
  Faults().FailAt = 7;  // the mark's clearing, after the counters
  Base().NameWriter("korvald run 20261224-230000-2");
  ASSERT_EQ(Append("Whole").Failure, BaseFailure::kIo);
  Faults().FailAt = 0;
  NewProgram();
  EXPECT_EQ(RecoverOnly().Detail, "stopped by the test");
  EXPECT_EQ(Base().TakeRecoveryNote(),
            "MSGRBK.BBS: korvald run 20261224-230000-2 was cut off adding message #2 to Whole (record 1); it was "
            "whole; only the journal's mark was cleared");

  // Nothing left: nothing said.
  NewProgram();
  EXPECT_EQ(RecoverOnly().Detail, "stopped by the test");
  EXPECT_EQ(Base().TakeRecoveryNote(), "");
}

}  // namespace
}  // namespace korvald::msgbase::testing
