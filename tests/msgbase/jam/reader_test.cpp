#include "msgbase/jam/reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/jam/jam_bytes.h"
#include "msgbase/jam/name_crc.h"
#include "platform/syscalls.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace korvald::msgbase::jam {
namespace {

using testing::BuildJamImage;
using testing::TestMessage;

class JamReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = korvald::testing::MakeScratchDir("jam-reader"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The image's files under the names given (one per file, in file order).
  void Write(const JamImage& image, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < kJamFileCount; ++i) {
      if (!image.Present[i]) continue;
      const std::vector<std::uint8_t>& b = image.Files[i];
      korvald::testing::WriteFileBytes(dir_ / names[i], std::string(b.begin(), b.end()));
    }
  }
  std::string Base(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

const std::vector<std::string> kUpperNames = {"AREA.JHR", "AREA.JDT", "AREA.JDX", "AREA.JLR"};

TEST_F(JamReaderTest, ABaseIsFoundByItsPathOrAnyOfItsFilesWhateverTheirCase) {
  TestMessage deleted{.From = "Ann", .To = "Bob", .Subject = "Gone", .Text = "x\r"};
  deleted.Attribute |= kJamAttrDeleted;
  const JamImage image = BuildJamImage({{.From = "The Sysop", .To = "All", .Subject = "One", .Text = "First\rline\r"},
                                        deleted,
                                        {.From = "Ann", .To = "Carl", .Subject = "Three", .Text = ""}},
                                       7);
  Write(image, {"Area.jhr", "AREA.JDT", "area.Jdx", "aReA.jlr"});
  korvald::testing::WriteFileBytes(dir_ / "area.jrk", "");

  for (const char* path : {"AREA", "area", "area.JDX", "Area.jhr", "AREA.jlr", "area.jdt"}) {
    SCOPED_TRACE(path);
    JamFixedHeaderRecord fixed;
    std::vector<JamStoredMessage> messages;
    ASSERT_TRUE(ReadAllJamMessages(JamBasePathOf(Base(path)), &fixed, &messages).ok());
    EXPECT_EQ(fixed.BaseMsgNum, 7u);
    EXPECT_EQ(fixed.ActiveMsgs, 2u);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].Number, 7u);
    EXPECT_EQ(messages[0].Sender(), "The Sysop");
    EXPECT_EQ(messages[0].Receiver(), "All");
    EXPECT_EQ(messages[0].Subject(), "One");
    EXPECT_EQ(messages[0].Text, "First\rline\r");
    EXPECT_EQ(messages[0].Index.UserCrc, JamNameCrc("all"));
    EXPECT_EQ(messages[1].Number, 8u);
    EXPECT_TRUE(messages[1].Header.Deleted());
    EXPECT_EQ(messages[2].Number, 9u);
    EXPECT_EQ(messages[2].Receiver(), "Carl");
    EXPECT_EQ(messages[2].Text, "");
    JamFiles files;
    ASSERT_TRUE(files.Open(JamBasePathOf(Base(path))).ok());
    EXPECT_TRUE(files.JournalExists());
    EXPECT_EQ(files.JournalName(), "area.jrk");
  }
  EXPECT_EQ(JamBasePathOf("C:\\RA\\JAM\\GENERAL.jhr"), "C:\\RA\\JAM\\GENERAL");
  EXPECT_EQ(JamBasePathOf("C:\\RA\\JAM\\GENERAL"), "C:\\RA\\JAM\\GENERAL");
  EXPECT_EQ(JamBasePathOf("GENERAL.MSG"), "GENERAL.MSG");
  EXPECT_EQ(JamBasePathOf(".JHR"), ".JHR");
}

TEST_F(JamReaderTest, WithoutItsHeaderFileThereIsNoBaseAndTheOtherFilesMayBeMissing) {
  JamImage image = BuildJamImage({{.Text = "Hello\r"}});
  image.Present[kJamHeaderFile] = false;
  Write(image, kUpperNames);
  JamFiles files;
  platform::IoStatus status = files.Open(Base("AREA"));
  EXPECT_EQ(status.DosError, platform::dos_error::kFileNotFound);
  EXPECT_EQ(status.Path, Base("AREA.JHR"));

  std::filesystem::remove_all(dir_);
  std::filesystem::create_directory(dir_);
  image.Present[kJamHeaderFile] = true;
  image.Present[kJamTextFile] = false;
  image.Present[kJamLastReadFile] = false;
  Write(image, kUpperNames);
  ASSERT_TRUE(files.Open(Base("AREA")).ok());
  EXPECT_FALSE(files.Exists(kJamTextFile));
  EXPECT_FALSE(files.Exists(kJamLastReadFile));
  EXPECT_EQ(files.Name(kJamTextFile), "AREA.JDT");
  JamFixedHeaderRecord fixed;
  std::vector<JamStoredMessage> messages;
  ASSERT_TRUE(ReadAllJamMessages(files, &fixed, &messages).ok());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "");  // its text is in no file
}

#ifndef _WIN32  // FIFOs: POSIX only
TEST_F(JamReaderTest, AnythingButARegularFileIsRefusedByNameWithoutWaiting) {
  struct Case {
    std::size_t File;  // a JamFileIndex, or kJamFileCount for the journal
    bool Directory;    // else a FIFO, which an open would wait on
  };
  for (const Case& c : {Case{kJamHeaderFile, false}, Case{kJamIndexFile, false}, Case{kJamTextFile, true},
                        Case{kJamLastReadFile, false}, Case{kJamFileCount, false}}) {
    const std::string name = c.File < kJamFileCount ? kUpperNames[c.File] : "AREA.JRK";
    SCOPED_TRACE(name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    JamImage image = BuildJamImage({{}});
    if (c.File < kJamFileCount) image.Present[c.File] = false;
    Write(image, kUpperNames);
    const std::filesystem::path odd = dir_ / name;
    if (c.Directory) {
      std::filesystem::create_directory(odd);
    } else {
      ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
    }
    JamFiles files;
    const platform::IoStatus status = files.Open(Base("AREA"));
    EXPECT_FALSE(status.ok());
    EXPECT_STREQ(status.Refusal, platform::kRefusedNotRegular);
    EXPECT_EQ(status.Path, odd.string());
  }
}
#endif


TEST(JamReaderImageTest, WhatLiesAtAnOffsetOfTheHeaderFile) {
  JamImage image = BuildJamImage({{.To = "All"}, {.To = "Bob"}});
  const std::uint64_t first = testing::HeaderOffsetOf(image, 0);
  const std::uint64_t second = testing::HeaderOffsetOf(image, 1);
  // A third header whose subfields do not add up: one claims 9 bytes of 5.
  std::vector<std::uint8_t>& jhr = image.Files[kJamHeaderFile];
  const std::uint64_t bad = jhr.size();
  JamMsgHeaderRecord odd;
  odd.SubfieldLen = 13;
  jhr.resize(bad + kJamMsgHeaderRecordSize);
  EncodeJamMsgHeaderRecord(odd, jhr.data() + bad);
  const std::vector<std::uint8_t> fields = testing::Hex("0300 0000 09000000 4142434445");
  jhr.insert(jhr.end(), fields.begin(), fields.end());
  const std::uint64_t end = jhr.size();

  struct Case {
    const char* Name;
    std::uint64_t Offset;
    std::size_t CutTo;  // 0: the file as it is
    JamHeaderState State;
  };
  const std::vector<Case> cases = {
      {"the first header", first, 0, JamHeaderState::kWhole},
      {"the second header", second, 0, JamHeaderState::kWhole},
      {"inside the fixed header", 16, 0, JamHeaderState::kInFixedHeader},
      {"the middle of a header", first + 4, 0, JamHeaderState::kNoSignature},
      {"the end of the file", end, 0, JamHeaderState::kBeyondFile},
      {"past the end", 0xFFFFFFF0, 0, JamHeaderState::kBeyondFile},
      {"subfields that do not add up", bad, 0, JamHeaderState::kBadSubfields},
      {"a file ending in the 76 bytes", second, second + 40, JamHeaderState::kTorn},
      {"a file ending in the signature", second, second + 2, JamHeaderState::kTorn},
      {"a file ending in the subfields", second, second + kJamMsgHeaderRecordSize + 3, JamHeaderState::kTorn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    JamImage cut = image;
    if (c.CutTo != 0) cut.Files[kJamHeaderFile].resize(c.CutTo);
    JamMessageHeader header;
    ASSERT_TRUE(ReadJamMessageHeader(cut, c.Offset, &header).ok());
    EXPECT_EQ(header.State, c.State);
    EXPECT_EQ(header.Offset, c.Offset);
  }
  JamMessageHeader header;
  ASSERT_TRUE(ReadJamMessageHeader(image, second, &header).ok());
  EXPECT_EQ(header.Field(kJamReceiverName), "Bob");
  EXPECT_EQ(header.ReceiverCrc(), JamNameCrc("bob"));
  EXPECT_EQ(header.End(), bad);
}

// A header's first read takes its subfields too as far as they usually
// go; longer ones are read on. Either way each header's subfields are
// its own, whether another header follows or the file ends.
TEST(JamReaderImageTest, SubfieldsOfAnyLengthAreReadWholeAndOnlyTheirOwn) {
  for (const std::size_t subject : {0, 400, 476, 477, 478, 600, 5000}) {
    SCOPED_TRACE(subject);
    const std::string long_subject(subject, 's');
    const JamImage image = BuildJamImage({{.Subject = long_subject}, {.To = "Bob", .Subject = long_subject}});
    for (const std::size_t position : {0, 1}) {
      JamMessageHeader header;
      ASSERT_TRUE(ReadJamMessageHeader(image, testing::HeaderOffsetOf(image, position), &header).ok());
      EXPECT_EQ(header.State, JamHeaderState::kWhole);
      EXPECT_EQ(header.Subfields.size(), 3u);
      EXPECT_EQ(header.Field(kJamSubject), long_subject);
      EXPECT_EQ(header.Field(kJamReceiverName), position == 0 ? "All" : "Bob");
    }
  }
}

TEST(JamReaderImageTest, EntriesComeInNumberOrderWithoutTheNumbersThatHaveNoHeader) {
  JamImage image = BuildJamImage({{.To = "A"}, {.To = "B"}, {.To = "C"}, {.To = "D"}}, 100);
  testing::PutIndexAt(image, 1, JamIndexRecord{kJamNoCrc, kJamNoHeaderOffset});
  JamFixedHeaderRecord fixed;
  ASSERT_TRUE(ReadJamFixedHeader(image, &fixed).ok());
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> receivers;
  ASSERT_TRUE(ForEachJamMessage(image, fixed, [&](const JamMessage& m) {
                numbers.push_back(m.Number);
                receivers.emplace_back(m.Header.Field(kJamReceiverName));
                return m.Number < 102;  // stops after the third number
              }).ok());
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{100, 102}));
  EXPECT_EQ(receivers, (std::vector<std::string>{"A", "C"}));
}

TEST(JamReaderImageTest, TextComesInPiecesAndNeverFromBeyondTheDataFile) {
  std::string text(150 * 1024, 'x');
  for (std::size_t i = 0; i < text.size(); i += 997) text[i] = '\r';
  JamImage image = BuildJamImage({{.Text = text}});
  JamMessageHeader header;
  ASSERT_TRUE(ReadJamMessageHeader(image, testing::HeaderOffsetOf(image, 0), &header).ok());
  std::string got;
  std::size_t pieces = 0;
  ASSERT_TRUE(StreamJamText(image, header.Header, [&](std::string_view piece) {
                EXPECT_LE(piece.size(), kJamTextPiece);
                got += piece;
                ++pieces;
              }).ok());
  EXPECT_EQ(got, text);
  EXPECT_EQ(pieces, 3u);

  JamMsgHeaderRecord beyond = header.Header;
  beyond.TxtOffset = static_cast<std::uint32_t>(text.size() - 10);
  beyond.TxtLen = 0xFFFFFFFF;
  got.clear();
  ASSERT_TRUE(StreamJamText(image, beyond, [&](std::string_view piece) { got += piece; }).ok());
  EXPECT_EQ(got, text.substr(text.size() - 10));
  beyond.TxtOffset = 0xFFFFFF00;
  got.clear();
  ASSERT_TRUE(StreamJamText(image, beyond, [&](std::string_view piece) { got += piece; }).ok());
  EXPECT_EQ(got, "");
}

// Bytes the reader asked the host for.
std::atomic<std::uint64_t> g_bytes_read{0};
platform::HostError CountingPread(platform::HostHandle h, void* buf, std::size_t len, std::uint64_t offset,
                                  std::size_t* done) {
  g_bytes_read += len;
  return platform::RealSysCalls().pread(h, buf, len, offset, done);
}

// Fields that claim gigabytes, in sparse files that are that long: the
// reader reads what the format lets it get to and no more.
TEST_F(JamReaderTest, HugeClaimsInHugeFilesCostOnlyWhatTheFormatReaches) {
  JamImage image = BuildJamImage({{.To = "All", .Text = "Hi\r"}}, 0xFFFFFFF0);
  // The header claims 4 GiB of subfields, and 4 GiB of text from 4 GiB on.
  JamMsgHeaderRecord header = testing::HeaderAt(image, testing::HeaderOffsetOf(image, 0));
  header.SubfieldLen = 0xFFFFFF00;
  header.TxtOffset = 0xFFFFFF00;
  header.TxtLen = 0xFFFFFFFF;
  testing::PutHeaderAt(image, testing::HeaderOffsetOf(image, 0), header);
  Write(image, kUpperNames);
  std::filesystem::resize_file(dir_ / "AREA.JHR", 5ull << 30);
  std::filesystem::resize_file(dir_ / "AREA.JDX", 1ull << 30);
  std::filesystem::resize_file(dir_ / "AREA.JDT", 0xFFFFFF00ull + 1000);

  JamFiles files;
  ASSERT_TRUE(files.Open(Base("AREA")).ok());
  JamFixedHeaderRecord fixed;
  ASSERT_TRUE(ReadJamFixedHeader(files, &fixed).ok());
  EXPECT_EQ(UsableJamIndexEntries(files, fixed), 16u);  // numbers 4294967280 to 4294967295

  g_bytes_read = 0;
  platform::ScopedSysCall counting(&platform::SysCalls::pread, &CountingPread);
  std::vector<std::uint64_t> numbers;
  std::uint64_t text_bytes = 0;
  ASSERT_TRUE(ForEachJamMessage(files, fixed, [&](const JamMessage& m) {
                numbers.push_back(m.Number);
                if (m.Position == 0) {
                  EXPECT_TRUE(m.Header.Whole());
                  EXPECT_TRUE(m.Header.SubfieldsCut);
                  EXPECT_EQ(m.Header.Field(kJamReceiverName), "All");
                  EXPECT_TRUE(StreamJamText(files, m.Header.Header, [&](std::string_view piece) {
                                text_bytes += piece.size();
                              }).ok());
                }
                return true;
              }).ok());
  // The zeros after the first entry point into the fixed header, 15 times.
  EXPECT_EQ(numbers.size(), 16u);
  EXPECT_EQ(numbers.back(), 0xFFFFFFFFu);
  EXPECT_EQ(text_bytes, 1000u);  // what of the claimed text is there
  EXPECT_LT(g_bytes_read.load(), kJamSubfieldsRead + kJamTextPiece);
}

}  // namespace
}  // namespace korvald::msgbase::jam
