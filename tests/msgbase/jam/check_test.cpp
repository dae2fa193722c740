#include "msgbase/jam/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "msgbase/jam/consistency.h"
#include "msgbase/jam/jam_bytes.h"
#include "msgbase/jam/jam_journal.h"
#include "msgbase/jam/name_crc.h"
#include "msgbase/rollback_judge.h"

namespace korvald::msgbase::jam {
namespace {

using testing::BuildJamImage;
using testing::FixedOf;
using testing::HeaderAt;
using testing::HeaderOffsetOf;
using testing::IndexAt;
using testing::PutFixed;
using testing::PutHeaderAt;
using testing::PutIndexAt;
using testing::TestMessage;

std::vector<std::string> Texts(const JamCheckReport& report, JamSeverity level) {
  std::vector<std::string> texts;
  for (const JamFinding& f : report.Findings) {
    if (f.Level == level) texts.push_back(f.Text);
  }
  return texts;
}

JamCheckReport Check(const JamImage& image) {
  JamCheckReport report;
  EXPECT_TRUE(CheckJamBase(image, &report).ok());
  return report;
}

// Three messages as a writer leaves them: 1 to All, 2 to Bob, 3 to Carl.
JamImage ThreeMessages() {
  return BuildJamImage({{.To = "All", .Text = "one\r"}, {.To = "Bob", .Text = "two\r"}, {.To = "Carl", .Text = "three\r"}});
}

// Deleted as JAM programs delete: the attribute set, ActiveMsgs down, and
// with the common library the index CRC set to "no CRC".
void Delete(JamImage& image, std::size_t position, bool crc_too) {
  const std::uint64_t offset = HeaderOffsetOf(image, position);
  JamMsgHeaderRecord h = HeaderAt(image, offset);
  h.Attribute |= kJamAttrDeleted;
  PutHeaderAt(image, offset, h);
  if (crc_too) PutIndexAt(image, position, JamIndexRecord{kJamNoCrc, static_cast<std::uint32_t>(offset)});
  JamFixedHeaderRecord fixed = FixedOf(image);
  --fixed.ActiveMsgs;
  ++fixed.ModCounter;
  PutFixed(image, fixed);
}

TEST(JamCheckTest, ABaseAsWritersLeaveItIsCleanWithItsDeletedMessagesUnderstood) {
  JamImage image = BuildJamImage(
      {{.To = "All"}, {.To = "Bob"}, {.To = "Carl"}, {.To = "Dora"}, {.To = "Emil"}, {.To = ""}}, 40);
  Delete(image, 1, /*crc_too=*/true);
  Delete(image, 2, /*crc_too=*/false);
  // A pack removed message 43's header; its number stays, with no header.
  Delete(image, 3, false);
  PutIndexAt(image, 3, JamIndexRecord{kJamNoCrc, kJamNoHeaderOffset});
  // Message 44's header grew: written anew at the end, the old one deleted
  // with no text, the index pointing at the new one.
  const std::uint64_t old_offset = HeaderOffsetOf(image, 4);
  JamMsgHeaderRecord old = HeaderAt(image, old_offset);
  const std::vector<JamSubfieldRecord> grown = {
      {kJamSenderName, 0, "The Sysop"}, {kJamReceiverName, 0, "Emil"}, {kJamSubject, 0, "Notice, longer now"}};
  std::vector<std::uint8_t>& jhr = image.Files[kJamHeaderFile];
  const auto new_offset = static_cast<std::uint32_t>(jhr.size());
  EncodeJamMessageHeader(old, grown, &jhr);
  old.Attribute |= kJamAttrDeleted;
  old.TxtLen = 0;
  PutHeaderAt(image, old_offset, old);
  PutIndexAt(image, 4, JamIndexRecord{JamNameCrc("Emil"), new_offset});

  const JamCheckReport report = Check(image);
  EXPECT_TRUE(report.Findings.empty()) << report.Findings.front().Text;
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(report.Messages, 5u);      // all numbers but the packed one
  EXPECT_EQ(report.LiveMessages, 3u);  // 40, 44 and 45 (to nobody, "no CRC")
}

// One table of damage: each case breaks one rule of a clean base and the
// check says so in the rule's one wording, and nothing else.
TEST(JamCheckTest, EachDamageGetsItsOneFinding) {
  struct Case {
    const char* Name;
    std::function<void(JamImage&)> Damage;
    std::vector<std::string> Problems;
  };
  const std::uint64_t h1 = HeaderOffsetOf(ThreeMessages(), 0);
  const std::uint64_t h2 = HeaderOffsetOf(ThreeMessages(), 1);
  const std::uint64_t h3 = HeaderOffsetOf(ThreeMessages(), 2);
  const std::string end = std::to_string(ThreeMessages().Files[kJamHeaderFile].size());
  const std::vector<Case> cases = {
      {"a wrong signature", [](JamImage& b) { b.Files[kJamHeaderFile][2] = 'N'; },
       {"BASE.JHR does not begin with the JAM signature: it is no JAM base, or its fixed header is damaged"}},
      {"a header file shorter than the fixed header", [](JamImage& b) { b.Files[kJamHeaderFile].resize(1000); },
       {"BASE.JHR holds 1000 bytes, less than the 1024-byte fixed header of a JAM base"}},
      {"BaseMsgNum 0",
       [](JamImage& b) {
         JamFixedHeaderRecord f = FixedOf(b);
         f.BaseMsgNum = 0;
         PutFixed(b, f);
       },
       {"BASE.JHR gives 0 as BaseMsgNum, the number of its first message; numbers begin at 1",
        "the header of message 0 gives 1 as its number", "the header of message 1 gives 2 as its number",
        "the header of message 2 gives 3 as its number"}},
      {"a missing lastread file", [](JamImage& b) { b.Present[kJamLastReadFile] = false; },
       {"BASE.JLR is missing; JAM programs open all four files of a base"}},
      {"a torn index entry", [](JamImage& b) { b.Files[kJamIndexFile].resize(b.Files[kJamIndexFile].size() + 5); },
       {"BASE.JDX ends in a torn record: 29 bytes are not whole records of 8"}},
      {"a torn lastread record", [](JamImage& b) { b.Files[kJamLastReadFile].resize(17); },
       {"BASE.JLR ends in a torn record: 17 bytes are not whole records of 16"}},
      {"an entry beyond the header file",
       [](JamImage& b) { PutIndexAt(b, 1, JamIndexRecord{JamNameCrc("Bob"), 90000}); },
       {"the index entry of message 2 points at offset 90000 of BASE.JHR, beyond its end (" + end + " bytes)",
        "the header at offset " + std::to_string(h2) +
            " of BASE.JHR (message 2) is not deleted, but no index entry points at it: readers never find it",
        "BASE.JHR counts 3 active messages (ActiveMsgs) but 2 are in the base (not deleted)"}},
      {"an entry inside the fixed header", [](JamImage& b) { PutIndexAt(b, 0, JamIndexRecord{JamNameCrc("All"), 0}); },
       {"the index entry of message 1 points at offset 0 of BASE.JHR, inside its fixed header",
        "the header at offset 1024 of BASE.JHR (message 1) is not deleted, but no index entry points at it: "
        "readers never find it",
        "BASE.JHR counts 3 active messages (ActiveMsgs) but 2 are in the base (not deleted)"}},
      {"an entry into the middle of a header whose bytes there say JAM",
       [h2](JamImage& b) {
         // The sender's name of message 2 happens to begin like a header.
         const std::size_t at = h2 + kJamMsgHeaderRecordSize + kJamSubfieldHeadSize;
         std::copy(kJamSignature.begin(), kJamSignature.end(), b.Files[kJamHeaderFile].begin() + at);
         PutIndexAt(b, 2, JamIndexRecord{JamNameCrc("Carl"), static_cast<std::uint32_t>(at)});
       },
       {"the index entry of message 3 points at offset " + std::to_string(h2 + 84) +
            " of BASE.JHR, inside another message's header",
        "the header at offset " + std::to_string(h3) +
            " of BASE.JHR (message 3) is not deleted, but no index entry points at it: readers never find it",
        "BASE.JHR counts 3 active messages (ActiveMsgs) but 2 are in the base (not deleted)"}},
      {"a header whose subfields do not add up",
       [h1](JamImage& b) {
         JamMsgHeaderRecord h = HeaderAt(b, h1);
         h.SubfieldLen -= 1;  // the subject loses its last byte, the next header's length stays
         PutHeaderAt(b, h1, h);
       },
       {"the index entry of message 1 points at offset 1024 of BASE.JHR, a header whose subfields do not end "
        "where its SubfieldLen (" + std::to_string(HeaderAt(ThreeMessages(), h1).SubfieldLen - 1) + ") says",
        "no message header begins at offset " + std::to_string(h2 - 1) +
            " of BASE.JHR, where the header before it ends; what follows is not read as headers",
        "BASE.JHR counts 3 active messages (ActiveMsgs) but 2 are in the base (not deleted)"}},
      {"a torn last header (a writer killed)",
       [h3](JamImage& b) { b.Files[kJamHeaderFile].resize(h3 + 50); },
       {"the index entry of message 3 points at offset " + std::to_string(h3) +
            " of BASE.JHR, where a torn header ends the file",
        "BASE.JHR counts 3 active messages (ActiveMsgs) but 2 are in the base (not deleted)"}},
      {"a torn header no entry points at yet (a writer killed before the index)",
       [](JamImage& b) {
         b.Files[kJamHeaderFile].resize(b.Files[kJamHeaderFile].size() + 30);
         std::copy(kJamSignature.begin(), kJamSignature.end(), b.Files[kJamHeaderFile].end() - 30);
       },
       {"BASE.JHR ends in a torn header at offset " + end}},
      {"a whole header no entry points at yet",
       [](JamImage& b) {
         JamMsgHeaderRecord h;
         h.MessageNumber = 4;
         EncodeJamMessageHeader(h, {{kJamReceiverName, 0, "Dora"}}, &b.Files[kJamHeaderFile]);
       },
       {"the header at offset " + end +
        " of BASE.JHR (message 4) is not deleted, but no index entry points at it: readers never find it"}},
      {"a receiver CRC unlike the receiver's",
       [](JamImage& b) { PutIndexAt(b, 0, JamIndexRecord{0x000056BD, 1024}); },
       {"the index entry of message 1 gives $000056BD as the receiver's CRC, but its receiver \"All\" has "
        "$C4E78E22; searches by name miss the message"}},
      {"a live message with the deleted CRC",
       [](JamImage& b) { PutIndexAt(b, 1, JamIndexRecord{kJamNoCrc, static_cast<std::uint32_t>(HeaderOffsetOf(b, 1))}); },
       {"the index entry of message 2 gives $FFFFFFFF as the receiver's CRC, but its receiver \"Bob\" has "
        "$0A344EBF; searches by name miss the message"}},
      {"text outside the data file", [](JamImage& b) { b.Files[kJamTextFile].resize(10); },
       {"the text of message 3 takes bytes 8 to 13 of BASE.JDT, which holds 10 bytes"}},
      {"ActiveMsgs counting a deleted message",
       [](JamImage& b) {
         const std::uint64_t offset = HeaderOffsetOf(b, 0);
         JamMsgHeaderRecord h = HeaderAt(b, offset);
         h.Attribute |= kJamAttrDeleted;
         PutHeaderAt(b, offset, h);
       },
       {"BASE.JHR counts 3 active messages (ActiveMsgs) but 2 are in the base (not deleted)"}},
      {"a header of another number",
       [h2](JamImage& b) {
         JamMsgHeaderRecord h = HeaderAt(b, h2);
         h.MessageNumber = 7;
         PutHeaderAt(b, h2, h);
       },
       {"the header of message 2 gives 7 as its number"}},
      {"a header of another revision",
       [h3](JamImage& b) {
         JamMsgHeaderRecord h = HeaderAt(b, h3);
         h.Revision = 2;
         PutHeaderAt(b, h3, h);
       },
       {"the header of message 3 has revision 2; 1 is the only one there is, so its fields may be misread"}},
      {"two entries sharing a header",
       [h1](JamImage& b) { PutIndexAt(b, 2, JamIndexRecord{JamNameCrc("All"), static_cast<std::uint32_t>(h1)}); },
       {"messages 1 and 3 point at the same header (offset 1024 of BASE.JHR)",
        "the header at offset " + std::to_string(h3) +
            " of BASE.JHR (message 3) is not deleted, but no index entry points at it: readers never find it",
        "BASE.JHR counts 3 active messages (ActiveMsgs) but 2 are in the base (not deleted)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    JamImage image = ThreeMessages();
    c.Damage(image);
    const JamCheckReport report = Check(image);
    EXPECT_EQ(Texts(report, JamSeverity::kProblem), c.Problems);
    EXPECT_FALSE(report.Clean());
  }
}

// A journal beside the base, hand-built from the plans korvald writes by,
// is judged by the rule the writer acts on and said with what the next
// run will do; one the writer would refuse is said as refused, and one
// whose mark is cleared is nothing.
TEST(JamCheckTest, ALeftJournalIsJudgedAsTheWriterJudgesIt) {
  const std::vector<FileId> ids = {{1, 11}, {1, 12}, {1, 13}, {1, 14}};
  const JamImage three = ThreeMessages();
  JamNewMessage carl;
  carl.Recipient = "Carl";
  carl.Sender = "The Sysop";
  carl.Subject = "Notice";
  carl.Written = {2024, 3, 5, 14, 30, 7};
  carl.ProgramId = "KORVALD v3.3";
  carl.RunKey = "0123456789abcdef";
  carl.Lines = {"Hello"};
  JamPlan append;
  ASSERT_EQ(testing::PlanAppendAfterTheLook(three, carl, &append), "");
  Journal journal;
  FillJamJournal(append, {ids[0], ids[1], ids[2], ids[3]}, true, "korvald run 20240305-143007-0", &journal);
  const std::string header_at = std::to_string(three.Files[kJamHeaderFile].size());
  const std::string change = "korvald run 20240305-143007-0 was cut off adding message #4 to Carl (header at " +
                             header_at + ")";

  // The append cut off before its index entry and fixed header.
  JamImage cut = three;
  for (const JamWrite& w : append.Writes) {
    if (w.File != kJamIndexFile && !w.InPlace()) testing::ApplyJamWrite(cut, w);
  }
  JamImage whole = three;
  testing::ApplyJamPlan(whole, append);
  // Another program's bytes where the journal says korvald's header went.
  JamImage overwritten = cut;
  overwritten.Files[kJamHeaderFile].back() ^= 0x20;
  Journal other_host = journal;
  other_host.Host = platform::ThisHost() == platform::HostKind::kPosix ? platform::HostKind::kWindows
                                                                       : platform::HostKind::kPosix;
  Journal hudson = journal;
  hudson.Format = BaseKind::kHudson;
  std::vector<std::uint8_t> cleared = EncodeJournal(journal);
  std::fill(cleared.begin(), cleared.begin() + 4, 0);

  struct Case {
    const char* Name;
    const JamImage* Base;
    std::vector<std::uint8_t> Bytes;
    std::vector<FileId> Ids;
    std::string Refused;
    std::string Problem;  // the one problem, "" for none
  };
  const std::vector<FileId> elsewhere = {{2, 11}, {2, 12}, {2, 13}, {2, 14}};
  const Case cases[] = {
      {"an interrupted append", &cut, EncodeJournal(journal), ids, "",
       "BASE.JRK holds the journal of an interrupted change: " + change +
           "; the next run of korvald or korvald-undo takes it out again: .JHR back to " + header_at + " bytes, .JDT to " +
           std::to_string(three.Files[kJamTextFile].size()) + " and .JDX to 24"},
      {"an append whole but for its journal", &whole, EncodeJournal(journal), ids, "",
       "BASE.JRK holds the journal of an interrupted change: " + change + "; " +
           DescribeRecovery(journal, kJamJournal, RollbackVerdict::kWhole, RecoveryTense::kToBeDone)},
      {"another program's bytes since", &overwritten, EncodeJournal(journal), ids, "",
       "BASE.JRK holds the journal of an interrupted change (" + change +
           "), and another program has written to the base since"},
      {"another base's files", &cut, EncodeJournal(journal), elsewhere, "",
       "BASE.JRK holds a journal that is not this base's: it was written for other files than this base's (copied "
       "from another base, or forged); korvald touches nothing while it is there: delete BASE.JRK"},
      {"the other host's", &cut, EncodeJournal(other_host), ids, "",
       std::string("BASE.JRK holds the journal of an interrupted korvald run on ") + platform::HostName(other_host.Host) +
           ", which only korvald there can settle"},
      {"a Hudson base's journal", &cut, EncodeJournal(hudson), ids, "",
       "BASE.JRK holds a journal that is not a JAM base's (copied from another base, or forged); korvald touches "
       "nothing while it is there: delete BASE.JRK"},
      {"one another account could have written", &cut, EncodeJournal(journal), ids, "it belongs to user 1234",
       "BASE.JRK is not korvald's to act on: it belongs to user 1234; korvald and korvald-undo refuse to write the "
       "base while it is there"},
      {"a cleared one", &three, cleared, ids, "", ""},
      {"an empty one", &three, {}, ids, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    JamImage image = *c.Base;
    image.Journal = true;
    image.JournalData = c.Bytes;
    image.Ids = c.Ids;
    image.JournalRefusedWhy = c.Refused;
    const std::vector<std::string> problems = Texts(Check(image), JamSeverity::kProblem);
    if (c.Problem.empty()) {
      EXPECT_TRUE(problems.empty()) << problems.front();
      continue;
    }
    ASSERT_FALSE(problems.empty());
    // First, as what follows may be the change's own doing.
    EXPECT_EQ(problems.front().substr(0, c.Problem.size()), c.Problem);
    EXPECT_EQ(problems.front().find("\n"), std::string::npos);
  }
}


// A password on the base may be meant, so it is only a note; the values
// crashmail's 64-bit build leaves of "none" are named as such.
TEST(JamCheckTest, APasswordOnTheBaseIsANote) {
  struct Case {
    std::uint32_t Crc;
    std::vector<std::string> Notes;
  };
  const Case cases[] = {
      {kJamNoCrc, {}},
      {0x12345678, {"BASE.JHR gives $12345678 as the CRC of the base's password (PasswordCRC), not $FFFFFFFF for "
                    "none: RemoteAccess and other readers may ask for a password before they open the area"}},
      {0xFEFEFEFF, {"BASE.JHR gives $FEFEFEFF as the CRC of the base's password (PasswordCRC), not $FFFFFFFF for "
                    "none: RemoteAccess and other readers may ask for a password before they open the area; a value "
                    "of this shape is what crashmail's 64-bit build makes of none, lower each time it writes the "
                    "fixed header"}},
      {0x80808080, {"BASE.JHR gives $80808080 as the CRC of the base's password (PasswordCRC), not $FFFFFFFF for "
                    "none: RemoteAccess and other readers may ask for a password before they open the area"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Crc);
    JamImage image = ThreeMessages();
    JamFixedHeaderRecord fixed = FixedOf(image);
    fixed.PasswordCrc = c.Crc;
    PutFixed(image, fixed);
    const JamCheckReport report = Check(image);
    EXPECT_TRUE(report.Clean());
    EXPECT_EQ(Texts(report, JamSeverity::kNote), c.Notes);
  }
}

TEST(JamCheckTest, ManyFindingsOfOneKindAreSummedUp) {
  std::vector<TestMessage> messages(30);
  JamImage image = BuildJamImage(messages);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    PutIndexAt(image, i, JamIndexRecord{0x1234, static_cast<std::uint32_t>(HeaderOffsetOf(image, i))});
  }
  const std::vector<std::string> problems = Texts(Check(image), JamSeverity::kProblem);
  ASSERT_EQ(problems.size(), 21u);
  EXPECT_EQ(problems.back(), "and 10 more findings of the kind: receiver CRCs unlike the receiver");
}

TEST(JamCheckTest, TheConstantTimeRulesOfAWriterSLook) {
  JamImage image = ThreeMessages();
  JamFixedHeaderRecord fixed = FixedOf(image);
  EXPECT_EQ(MoreActiveThanEntries(image, fixed, 3), std::nullopt);
  fixed.ActiveMsgs = 4;
  EXPECT_EQ(MoreActiveThanEntries(image, fixed, 3),
            "BASE.JHR counts 4 active messages (ActiveMsgs) but BASE.JDX holds only 3 entries");
  fixed.BaseMsgNum = 0xFFFFFFFF;
  EXPECT_EQ(IndexLongerThanNumbers(image, fixed),
            "BASE.JDX holds 3 entries, more than the message numbers from 4294967295 to 4294967295 reach; only its "
            "first 1 are read");
}

}  // namespace
}  // namespace korvald::msgbase::jam
