/*
 * Builds a clean base of four messages with the store fixture, takes it into memory as an image,
 * spoils chosen bytes there and asks CheckBase what it finds. Findings turns the report into text
 * by severity, and Clean asks whether that text names a problem. Damage must be reported as a
 * problem in the expected words, while gaps in the numbers, deleted messages and cleared rollback
 * records must raise none, and unused text blocks only a note. The files on disk stay as set up,
 * except where a test needs a later message and takes the image again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/hudson/check.h"
#include "msgbase/records/codec.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/rollback_record.h"
#include "msgbase/hudson/store_fixture.h"

namespace korvald::msgbase::testing {
namespace {

std::string Findings(const CheckReport& report, Severity level) {
  std::string text;
  for (const Finding& f : report.Findings) {
    if (f.Level == level) text += f.Text + "\n";
  }
  return text;
}

// As korvald-check decides its exit status: no finding is a problem.
bool Clean(const CheckReport& report) { return Findings(report, Severity::kProblem).empty(); }

// Header field offsets, for spoiling a base in place.
constexpr std::size_t kNumber = 0, kStartBlock = 8, kNumBlocks = 10, kAttr = 24, kBoard = 26;

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  codec::PutU16(bytes.data(), offset, value);
}

// Members are public because the damage cases are plain functions that reach the image through a
// CheckTest reference, from outside the class.
class CheckTest : public StoreTest {
 public:
  // Four messages 1..4 in boards 1, 1, 2, 3, each of two text blocks.
  void SetUp() override {
    StoreTest::SetUp();
    const std::uint8_t boards[] = {1, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
      // 300 characters overrun one block of 256 bytes, so message n starts at text block 2(n - 1)
      // and the four take blocks 0 to 7. The damage cases count on this: message 4 starts at 6,
      // and giving it 5 blocks makes it end at 10.
      ASSERT_TRUE(Append("User " + std::to_string(i), boards[i], std::string(300, 'a' + i)).ok());
    }
    base_ = Image();
  }
  std::vector<std::uint8_t>& Header() { return base_.Files[kHeaderFile]; }
  std::vector<std::uint8_t>& Info() { return base_.Files[kInfoFile]; }

  BaseImage base_;
};

TEST_F(CheckTest, WhatThisProgramWritesIsClean) {
  const CheckReport report = CheckBase(base_);
  EXPECT_TRUE(Clean(report)) << Findings(report, Severity::kProblem);
  EXPECT_EQ(report.Findings.size(), 0u);
  EXPECT_EQ(report.Messages, 4u);
}

TEST_F(CheckTest, GapsInNumbersAndDeletedMessagesAreClean) {
  // A gap: the next message after 4 is 10.
  PutU16(Info(), 2, 9);
  // The raised number has to reach the disk before Append, which works on the store's files and
  // not on base_. The new message then gets 9 + 1 = 10.
  Write("MSGINFO.BBS", std::string(Info().begin(), Info().end()));
  ASSERT_TRUE(Append("Late").ok());
  base_ = Image();
  // Message 2 deleted the way Hudson tools delete: the header's bit 0,
  // $FFFF in the index, "* Deleted *" in the to-index, and not counted.
  Header()[187 + kAttr] |= kMsgAttrDeleted;
  PutU16(base_.Files[kIndexFile], 3, 0xFFFF);
  std::vector<std::uint8_t>& to = base_.Files[kToIndexFile];
  std::fill(to.begin() + 36, to.begin() + 72, 0);
  to[36] = 11;
  std::memcpy(to.data() + 37, "* Deleted *", 11);
  // Five messages are stored and one is deleted. The lowest number 1 and the highest 10 still
  // hold, so those fields need no change.
  PutU16(Info(), 4, 4);                          // total
  PutU16(Info(), BoardCountOffset(1), 2);        // board 1: messages 1 and 10
  const CheckReport report = CheckBase(base_);
  EXPECT_TRUE(Clean(report)) << Findings(report, Severity::kProblem);
  EXPECT_EQ(report.LiveMessages, 4u);
}

// The expected text is looked for inside the problems, not compared with them whole, because one
// spoiled field can set off several findings: a header renumbered to 9 is out of order and also
// differs from its index record.
TEST_F(CheckTest, EachKindOfDamageIsNamed) {
  struct Case {
    const char* what;
    void (*spoil)(CheckTest&);
    const char* finding;
  };
  // For the overlong text file, Beyond adds length without storing the bytes: 2^36 plus the 8
  // blocks of 256 bytes held gives the 68719478784 of the finding.
  const Case cases[] = {
      {"an index record too many", [](CheckTest& t) { t.base_.Files[kIndexFile].resize(5 * 3); },
       "MSGIDX.BBS holds 5 records, MSGHDR.BBS 4 and MSGTOIDX.BBS 4"},
      {"a torn header", [](CheckTest& t) { t.Header().resize(4 * 187 - 10); }, "MSGHDR.BBS ends in a torn record"},
      {"a torn text block", [](CheckTest& t) { t.base_.Files[kTextFile].push_back(0); },
       "MSGTXT.BBS ends in a torn record"},
      {"MSGINFO.BBS cut", [](CheckTest& t) { t.Info().resize(100); }, "MSGINFO.BBS holds 100 bytes instead of 406"},
      {"a number twice", [](CheckTest& t) { PutU16(t.Header(), 2 * 187 + kNumber, 2); },
       "message 2 (record 2) has the same number as the message before it"},
      {"numbers not ascending", [](CheckTest& t) { PutU16(t.Header(), 1 * 187 + kNumber, 9); },
       "message 3 (record 2) comes after message 9"},
      {"a header numbered 0", [](CheckTest& t) { PutU16(t.Header(), 0 + kNumber, 0); },
       "MSGHDR.BBS record 0 has the number 0"},
      {"an index number unlike its header", [](CheckTest& t) { PutU16(t.base_.Files[kIndexFile], 3, 7); },
       "MSGIDX.BBS record 1 gives number 7 for message 2"},
      {"an index board unlike its header", [](CheckTest& t) { t.base_.Files[kIndexFile][3 * 3 + 2] = 9; },
       "MSGIDX.BBS record 3 gives board 9 for message 4 (record 3) in board 3"},
      {"a to-index name unlike its header", [](CheckTest& t) { t.base_.Files[kToIndexFile][36 + 1] = 'X'; },
       "MSGTOIDX.BBS record 1 names \"Xser 1\" but message 2 (record 1) is to \"User 1\""},
      {"deleted only in the index", [](CheckTest& t) { PutU16(t.base_.Files[kIndexFile], 0, 0xFFFF); },
       "MSGIDX.BBS record 0 gives number 65535 for message 1"},
      {"text beyond MSGTXT.BBS", [](CheckTest& t) { PutU16(t.Header(), 3 * 187 + kNumBlocks, 5); },
       "the text of message 4 (record 3) takes blocks 6 to 10 but MSGTXT.BBS holds 8 blocks"},
      {"text shared by two messages", [](CheckTest& t) { PutU16(t.Header(), 2 * 187 + kStartBlock, 3); },
       "messages 2 (record 1) and 3 (record 2) share text block 3"},
      {"a board outside the base", [](CheckTest& t) {
         // Header and index get the same board, so the two still agree and the board number itself
         // is at fault. The board is the third byte of a 3-byte index record.
         t.Header()[3 * 187 + kBoard] = 201;
         t.base_.Files[kIndexFile][3 * 3 + 2] = 201;
       },
       "message 4 (record 3) is in board 201"},
      {"the total miscounted", [](CheckTest& t) { PutU16(t.Info(), 4, 5); },
       "MSGINFO.BBS counts 5 messages but 4 are in the base"},
      {"a board miscounted", [](CheckTest& t) { PutU16(t.Info(), BoardCountOffset(2), 0); },
       "MSGINFO.BBS counts 0 messages in board 2 but 1 are there"},
      {"the highest number too low", [](CheckTest& t) { PutU16(t.Info(), 2, 3); },
       "MSGINFO.BBS gives 3 as the highest number but message 4 is in the base"},
      {"the lowest number too high", [](CheckTest& t) { PutU16(t.Info(), 0, 2); },
       "MSGINFO.BBS gives 2 as the lowest number but message 1 is the lowest"},
      {"a live message numbered 65535",
       [](CheckTest& t) {
         // Header, index and highest number all say 65535 while the deleted bit stays unset, so
         // the finding has to come from the number itself.
         PutU16(t.Header(), 3 * 187 + kNumber, 65535);
         PutU16(t.base_.Files[kIndexFile], 3 * 3, 65535);
         PutU16(t.Info(), 2, 65535);
       },
       "message 65535 (record 3) is not deleted, but 65535 is the mark of a deleted message"},
      {"MSGINFO.BBS emptied", [](CheckTest& t) { t.Info().clear(); }, "MSGINFO.BBS is empty but MSGHDR.BBS holds 4"},
      {"a text file longer than a base can use", [](CheckTest& t) { t.base_.Beyond[kTextFile] = 1ull << 36; },
       "MSGTXT.BBS holds 68719478784 bytes, more than a base can use"},
      {"a rollback record left",
       [](CheckTest& t) {
         t.base_.Rollback = EncodeRollbackRecord(RollbackRecord{});
       },
       "MSGRBK.BBS holds a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BaseImage clean = base_;
    c.spoil(*this);
    const CheckReport report = CheckBase(base_);
    EXPECT_FALSE(Clean(report));
    EXPECT_NE(Findings(report, Severity::kProblem).find(c.finding), std::string::npos)
        << Findings(report, Severity::kProblem);
    // Damage left over from one case would let a later one pass or fail for the wrong reason.
    base_ = clean;
  }
}

TEST_F(CheckTest, ARecordClearedOrCutShortIsNoRecord) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{300}, kRollbackRecordSize}) {
    // Bytes after the mark keep 0x55, so a zero mark alone has to be enough for the check to see
    // no record. The length test below keeps the clearing inside an empty vector.
    base_.Rollback.assign(length, 0x55);
    if (length >= 4) std::fill_n(base_.Rollback.begin(), 4, 0);  // the cleared mark
    EXPECT_TRUE(Clean(CheckBase(base_))) << length;
  }
}

TEST_F(CheckTest, UnusedBlocksAreOnlyANote) {
  base_.Files[kTextFile].resize(base_.Files[kTextFile].size() + 3 * 256);
  const CheckReport report = CheckBase(base_);
  EXPECT_TRUE(Clean(report));
  EXPECT_EQ(Findings(report, Severity::kNote),
            "3 of the 11 text blocks belong to no message; packing the base wins them back\n");
}

TEST_F(CheckTest, AFloodOfOneKindIsSummedUp) {
  // Every header numbered 1: three repeats, and far more in a big base.
  BaseImage big;
  // 100 copies of message 1's header give 99 repeats of its number: 20 are named one by one and
  // the other 79 are summed up.
  for (int i = 0; i < 100; ++i) {
    big.Files[kHeaderFile].insert(big.Files[kHeaderFile].end(), base_.Files[kHeaderFile].begin(),
                                  base_.Files[kHeaderFile].begin() + 187);
  }
  const CheckReport report = CheckBase(big);
  const std::string problems = Findings(report, Severity::kProblem);
  EXPECT_NE(problems.find("and 79 more findings of the kind: repeated numbers"), std::string::npos) << problems;
  // Another kind that gave one finding per header would break this bound by itself, so the summing
  // up has to hold for more than the repeated numbers.
  EXPECT_LT(report.Findings.size(), 60u);
}

}  // namespace
}  // namespace korvald::msgbase::testing
