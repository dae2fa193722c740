// A left record that is not the dead run's own (another base's, the other
// host's, of a shape korvald never writes) is left alone and refused, and
// no file of the base is written or read further than its format through
// a link, an odd file or a huge sparse one.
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

TEST_F(RecoveryTest, ARecordNotOfThisBaseTouchesNothing) {
  ASSERT_TRUE(Append("One").ok());
  LeaveHalfMessage(kHeaderWrite);
  const std::string record = Read("MSGRBK.BBS");
  RollbackRecord own;
  ASSERT_TRUE(DecodeRollbackRecord(reinterpret_cast<const std::uint8_t*>(record.data()), record.size(), &own));

  struct Case {
    const char* what;
    std::string record;
    bool copy_base;  // the record and all five files into another directory
  };
  auto encoded = [](const RollbackRecord& r) {
    const std::vector<std::uint8_t> bytes = EncodeRollbackRecord(r);
    return std::string(bytes.begin(), bytes.end());
  };
  RollbackRecord huge = own;  // everything from 0 to 2^40 claimed
  huge.OldSizes.fill(0);
  huge.NewSizes.fill(1ull << 40);
  RollbackRecord from_zero = own;  // a whole message's records claimed as all of each file
  for (const BaseFileIndex f : {kIndexFile, kHeaderFile, kToIndexFile}) {
    from_zero.OldSizes[f] = 0;
    from_zero.NewSizes[f] = kRecordSizes[f];
  }
  RollbackRecord no_message = own;  // sizes that did not change, MSGINFO.BBS "before" as it is now
  no_message.AddsMessage = false;
  no_message.NewSizes = no_message.OldSizes = {406, 0, 0, 0, 0};
  const Case cases[] = {
      {"copied with an identical base", record, true},
      {"forged: sizes 0 to 2^40", encoded(huge), false},
      {"forged: records from the files' start", encoded(from_zero), false},
      {"forged: no change at all", encoded(no_message), false},
  };
  const std::filesystem::path home = dir_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_ = home;
    if (c.copy_base) {
      dir_ = home / "copy";
      std::filesystem::create_directory(dir_);
      for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
        std::filesystem::copy_file(home / name, dir_ / name);
      }
    }
    Write("MSGRBK.BBS", c.record);
    const std::string before = Snapshot();
    NewProgram();
    EXPECT_EQ(Append("Bob").Failure, BaseFailure::kChangedSinceInterrupted);
    EXPECT_EQ(Snapshot(), before);
  }
  dir_ = home;

  // The judge tells the copy by the files' identities where it knows them.
  BaseImage copy = Image();
  BaseFileIds ids{};
  EXPECT_EQ(JudgeRollback(own, ImageView(copy.Files, ids)), RollbackVerdict::kNotThisBase);
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    platform::File file;
    ASSERT_TRUE(platform::OpenHostFile(PathOf(kShownNames[i]).string(), platform::OpenMode::kReadOnly, &file).ok());
    platform::FileIdentity identity;
    ASSERT_TRUE(file.Identity(&identity).ok());
    ids[i] = {identity.Device, identity.Inode};
  }
  EXPECT_EQ(JudgeRollback(own, ImageView(copy.Files, ids)), RollbackVerdict::kTakeOut);
  EXPECT_EQ(JudgeRollback(huge, ImageView(copy.Files, ids)), RollbackVerdict::kNotThisBase);
}

// A base shared by korvald on Linux and on Windows: each host names files
// its own way, so a record the other host left is not judged here at all.
// It stays, nothing is cut, and the refusal says which host can settle it.
TEST_F(RecoveryTest, ARecordTheOtherHostLeftTouchesNothingAndNamesThatHost) {
  ASSERT_TRUE(Append("One").ok());
  LeaveHalfMessage(kHeaderWrite);
  const std::string record = Read("MSGRBK.BBS");
  RollbackRecord own;
  ASSERT_TRUE(DecodeRollbackRecord(reinterpret_cast<const std::uint8_t*>(record.data()), record.size(), &own));
  EXPECT_EQ(own.Host, platform::ThisHost());
  // A POSIX record's flags are as they always were: only "adds a message".
  if (platform::ThisHost() == platform::HostKind::kPosix) {
    EXPECT_EQ(record[6], '\x01');
  }

  RollbackRecord theirs = own;
  theirs.Host = platform::ThisHost() == platform::HostKind::kPosix ? platform::HostKind::kWindows
                                                                   : platform::HostKind::kPosix;
  const std::vector<std::uint8_t> bytes = EncodeRollbackRecord(theirs);
  RollbackRecord decoded;
  ASSERT_TRUE(DecodeRollbackRecord(bytes.data(), bytes.size(), &decoded));
  EXPECT_EQ(decoded.Host, theirs.Host);
  Write("MSGRBK.BBS", std::string(bytes.begin(), bytes.end()));
  const std::string before = Snapshot();
  NewProgram();
  const BaseStatus status = Append("Bob");
  EXPECT_EQ(status.Failure, BaseFailure::kInterruptedOnOtherHost);
  EXPECT_EQ(status.Detail, platform::HostName(theirs.Host));
  EXPECT_EQ(Snapshot(), before);
  std::string why;
  EXPECT_EQ(JudgeRollback(theirs, ImageView(Image().Files), &why), RollbackVerdict::kOtherHost);
  EXPECT_EQ(why, platform::HostName(theirs.Host));
}

// Without a lock another run may be writing right now: its record is left
// alone, whatever it says.

#ifndef _WIN32  // symbolic links and FIFOs: POSIX only
// A link or an odd file in the place of one of the base's files is refused
// by name, and whatever it points at stays as it was.
TEST_F(RecoveryTest, LinksAndOddFilesInTheBaseAreRefused) {
  struct Case {
    const char* name;
    char kind;  // 's' a symbolic link, 'h' a hard link, 'f' a FIFO
    const char* why;
  };
  const Case cases[] = {
      {"MSGRBK.BBS", 's', platform::kRefusedSymlink},
      {"MSGRBK.BBS", 'h', "it has more than one name (hard links)"},
      {"MSGHDR.BBS", 's', platform::kRefusedSymlink},
      {"MSGTXT.BBS", 's', platform::kRefusedSymlink},
      {"MSGIDX.BBS", 'f', platform::kRefusedNotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    Write("MSGTXT.BBS", "");
    NewProgram();
    ASSERT_TRUE(Append("One").ok());
    NewProgram();
    const std::filesystem::path target = dir_ / "elsewhere.dat";
    const std::string precious(2000, 'p');
    korvald::testing::WriteFileBytes(target, precious);
    std::filesystem::remove(PathOf(c.name));
    if (c.kind == 'f') {
      ASSERT_EQ(mkfifo(PathOf(c.name).c_str(), 0600), 0);
    } else if (c.kind == 'h') {
      std::filesystem::create_hard_link(target, PathOf(c.name));
    } else {
      std::filesystem::create_symlink(target, PathOf(c.name));
    }

    const BaseStatus status = Append("Bob");
    EXPECT_EQ(status.Failure, BaseFailure::kIo);
    EXPECT_STREQ(status.Io.Refusal, c.why);
    EXPECT_NE(status.Io.Path.find(c.name), std::string::npos) << status.Io.Path;
    EXPECT_EQ(korvald::testing::ReadFileBytes(target), precious);
  }
}
#endif


// Files far larger than their format can use are read no further than it:
// a 100 GB rollback record or text file costs no time and no memory.
TEST_F(RecoveryTest, HugeSparseFilesAreReadNoFurtherThanTheirFormat) {
  constexpr std::uint64_t kHuge = 100ull << 30;
  ASSERT_TRUE(Append("One").ok());
  Write("MSGRBK.BBS", "KVRB garbage");
  std::error_code error;
  std::filesystem::resize_file(PathOf("MSGRBK.BBS"), kHuge, error);
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  // A record that does not decode was cut short before the base was touched.
  ASSERT_TRUE(Append("Two").ok());
  EXPECT_EQ(CheckBase(Image()).LiveMessages, 2u);

  const std::string before = Snapshot();
  std::filesystem::resize_file(PathOf("MSGTXT.BBS"), kHuge);
  EXPECT_EQ(Append("Three").Failure, BaseFailure::kTextFull);
  std::filesystem::resize_file(PathOf("MSGTXT.BBS"), 2 * 256);
  EXPECT_EQ(Snapshot(), before);
}

// A journal holds one of two changes only: one message appended in the
// shape korvald builds it, or the three deletion marks of one message.
// Anything else a journal claims (another program's message as an append,
// bytes of another record put back as a before-image) is not this base's,
// and nothing is touched, whoever wrote the journal.
TEST_F(RecoveryTest, AJournalOfAnyOtherShapeIsNotThisBasesAndTouchesNothing) {
  ASSERT_TRUE(Append("One").ok());
  const BaseImage before_two = Image();
  const std::string info_before_two = Read("MSGINFO.BBS");
  ASSERT_TRUE(Append("Two").ok());  // another program's message, counted by it
  const BaseImage now = Image();
  BaseFileIds ids{};
  for (std::size_t i = 0; i < kBaseFileCount; ++i) {
    platform::File file;
    ASSERT_TRUE(platform::OpenHostFile(PathOf(kShownNames[i]).string(), platform::OpenMode::kReadOnly, &file).ok());
    platform::FileIdentity identity;
    ASSERT_TRUE(file.Identity(&identity).ok());
    ids[i] = {identity.Device, identity.Inode};
  }
  const auto bytes = [](const std::vector<std::uint8_t>& file, std::size_t at, std::size_t n) {
    return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at),
                                     file.begin() + static_cast<std::ptrdiff_t>(at + n));
  };

  // "Two" claimed as an interrupted append: its own records, the sizes
  // before it, and the counters as they are now (which count it).
  RollbackRecord claimed;
  claimed.Files = ids;
  claimed.AddsMessage = true;
  for (std::size_t f = 0; f < kBaseFileCount; ++f) {
    claimed.OldSizes[f] = before_two.Files[f].size();
    claimed.NewSizes[f] = now.Files[f].size();
  }
  std::copy_n(now.Files[kInfoFile].begin(), kMsgInfoRecordSize, claimed.OldInfo.begin());
  claimed.NewInfo = claimed.OldInfo;
  std::copy_n(now.Files[kIndexFile].begin() + 3, 3, claimed.IndexRecord.begin());
  std::copy_n(now.Files[kHeaderFile].begin() + 187, 187, claimed.HeaderRecord.begin());
  std::copy_n(now.Files[kToIndexFile].begin() + 36, 36, claimed.ToIndexRecord.begin());
  const MsgHdrRecord two = DecodeMsgHdrRecord(claimed.HeaderRecord.data());
  claimed.StartBlock = two.StartBlock;
  claimed.BlockCount = two.NumBlocks;
  (void)info_before_two;

  // A change in place of a header's subject, its before-image another text.
  RollbackRecord subject;
  subject.Files = ids;
  for (std::size_t f = 0; f < kBaseFileCount; ++f) subject.OldSizes[f] = subject.NewSizes[f] = now.Files[f].size();
  std::copy_n(now.Files[kInfoFile].begin(), kMsgInfoRecordSize, subject.OldInfo.begin());
  subject.NewInfo = subject.OldInfo;
  subject.NewInfo[4] ^= 1;
  InPlaceChange text{kHeaderFile, 187 + 114, {}, bytes(now.Files[kHeaderFile], 187 + 114, 20)};
  text.Before.assign(20, 'M');
  subject.Changes = {text};

  // The three deletion marks of "Two", as if half written, but with a
  // recipient of another's as the before-image of MSGTOIDX.BBS.
  RollbackRecord deletion = subject;
  std::vector<std::uint8_t> index_mark = bytes(now.Files[kIndexFile], 3, 3);
  index_mark[0] = index_mark[1] = 0xFF;
  std::vector<std::uint8_t> deleted_name(36, 0);
  EncodeMsgToIdxRecord(MsgToIdxRecord{CountedStr<35>(kDeletedName)}, deleted_name.data());
  std::vector<std::uint8_t> foreign(36, 0);
  EncodeMsgToIdxRecord(MsgToIdxRecord{CountedStr<35>("Mallory")}, foreign.data());
  const std::uint8_t attr = now.Files[kHeaderFile][187 + 24];
  MsgInfoRecord counted = DecodeMsgInfoRecord(deletion.OldInfo.data());
  --counted.TotalMsgs;
  --counted.BoardCounts[0];
  EncodeMsgInfoRecord(counted, deletion.NewInfo.data());
  deletion.Changes = {
      {kIndexFile, 3, bytes(now.Files[kIndexFile], 3, 3), index_mark},
      {kHeaderFile, 187 + 24, {attr}, {static_cast<std::uint8_t>(attr | kMsgAttrDeleted)}},
      {kToIndexFile, 36, foreign, deleted_name},
  };
  RollbackRecord honest = deletion;  // the same with the message's own name
  honest.Changes[2].Before = bytes(now.Files[kToIndexFile], 36, 36);
  RollbackRecord unmarked = honest;  // an index "mark" that is none
  unmarked.Changes[0].After = {0x01, 0x00, 0x01};

  struct Case {
    const char* what;
    const RollbackRecord& record;
  };
  const Case cases[] = {
      {"another program's message claimed as an append", claimed},
      {"a subject put back from a before-image", subject},
      {"deletion marks with a foreign before-image", deletion},
      {"an index change that is no deletion mark", unmarked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JudgeRollback(c.record, ImageView(now.Files, ids)), RollbackVerdict::kNotThisBase);
    const std::vector<std::uint8_t> encoded = EncodeRollbackRecord(c.record);
    Write("MSGRBK.BBS", std::string(encoded.begin(), encoded.end()));
    const std::string before = Snapshot();
    NewProgram();
    EXPECT_EQ(Append("Bob").Failure, BaseFailure::kChangedSinceInterrupted);
    EXPECT_EQ(Snapshot(), before);
  }
  // Nor is a journal of another kind of base, whatever it holds.
  Journal jam = JournalOf(honest);
  jam.Format = BaseKind::kJam;
  EXPECT_EQ(JudgeJournal(jam, ImageView(now.Files, ids), kHudsonJournal).Value, RollbackVerdict::kNotThisBase);
  const std::vector<std::uint8_t> encoded = EncodeJournal(jam);
  Write("MSGRBK.BBS", std::string(encoded.begin(), encoded.end()));
  const std::string before = Snapshot();
  NewProgram();
  EXPECT_EQ(Append("Bob").Failure, BaseFailure::kChangedSinceInterrupted);
  EXPECT_EQ(Snapshot(), before);
  // The honest deletion journal, nothing of it written yet, is korvald's.
  EXPECT_EQ(JudgeRollback(honest, ImageView(now.Files, ids)), RollbackVerdict::kTakeOut);
}

// Every recovery is said: who was cut off doing what, and what became of
// it, in the one line korvald and korvald-undo write on stderr.

}  // namespace
}  // namespace korvald::msgbase::testing
