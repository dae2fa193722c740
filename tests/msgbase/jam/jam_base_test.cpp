// The JAM base behind the interface, on real files: a base made where
// there is none, whole or absent whatever write of the making fails or is
// cut off; files that are not the base's own refused before anything is
// written; a damaged base refused with its finding and left as it was; the
// JAM way of deleting; a packer's new files followed between two messages.
#include "msgbase/jam/jam_base.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/jam/check.h"
#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/index_record.h"
#include "msgbase/jam/msg_header_record.h"
#include "msgbase/jam/reader.h"
#include "msgbase/journal.h"
#include "msgbase/write_faults.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace korvald::msgbase::jam {
namespace {

namespace fs = std::filesystem;
using korvald::testing::ReadFileBytes;
using korvald::testing::WriteFileBytes;
using msgbase::testing::Faults;

class JamBaseTest : public ::testing::Test {
 public:  // for the cases of table-driven tests
  void SetUp() override {
    dir_ = korvald::testing::MakeScratchDir("korvald-jambase");
    platform::ResetSysCalls();
    platform::ClearBreak();
    msgbase::testing::InstallWriteFaults();
    base_ = std::make_unique<JamBase>();
  }
  void TearDown() override {
    base_.reset();
    platform::ResetSysCalls();
    fs::remove_all(dir_);
  }

  std::string Place() const { return (dir_ / "AREA").string(); }
  fs::path File(const char* extension) const { return dir_ / (std::string("AREA") + extension); }
  std::string Read(const char* extension) const { return ReadFileBytes(File(extension)); }
  void NewProgram() { base_ = std::make_unique<JamBase>(); }

  Message MessageTo(const std::string& to) const {
    Message m;
    m.Area = 250;
    m.Recipient = to;
    m.Sender = "The Sysop";
    m.Subject = "Notice";
    m.Written = platform::LocalDateTime{2024, 3, 5, 14, 30, 7};
    m.ProgramId = "KORVALD v3.3";
    m.RunKey = "0123456789abcdef";
    m.Body = MakeBody({"Hello,", "", "the board moves."});
    return m;
  }

  BaseStatus Append(const std::string& to, MessageFacts* stored = nullptr) {
    BaseStatus status = base_->Open(Str255(Place()));
    if (!status.ok()) return status;
    status = base_->Lock();
    if (status.ok()) status = base_->Append(MessageTo(to), nullptr, stored);
    base_->Unlock();
    const BaseStatus released = base_->Release();
    return status.ok() ? released : status;
  }

  std::string Snapshot() const {
    std::string all;
    for (const char* ext : kJamExtensions) {
      // Only a regular file is read: a FIFO planted there would hold the test.
      const fs::file_status status = fs::symlink_status(File(ext));
      all += std::string(ext) + (fs::is_regular_file(status) ? ":" + Read(ext) : fs::exists(status) ? " odd" : " absent") + "|";
    }
    return all;
  }

  JamCheckReport Check() const {
    JamFiles files;
    EXPECT_TRUE(files.Open(Place()).ok());
    JamCheckReport report;
    EXPECT_TRUE(CheckJamBase(files, &report).ok());
    return report;
  }
  std::string Problems() const {
    const std::string journal = fs::exists(File(".JRK")) ? Read(".JRK") : std::string();
    const bool left = JournalVersionOf(reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size()) != 0;
    std::string problems;
    for (const JamFinding& f : Check().Findings) {
      if (!left && f.Text.find("is a journal left") != std::string::npos) continue;
      if (f.Level == JamSeverity::kProblem) problems += f.Text + "\n";
    }
    return problems;
  }

  fs::path dir_;
  std::unique_ptr<JamBase> base_;
};

TEST_F(JamBaseTest, ABaseIsMadeWhereThereIsNoneAsTheProposalMakesOne) {
  MessageFacts stored;
  ASSERT_TRUE(Append("Anna", &stored).ok());
  EXPECT_EQ(stored.Location.Number, 1u);
  EXPECT_EQ(stored.Location.Place, 1024u);
  EXPECT_EQ(stored.Area, 250u);
  EXPECT_EQ(stored.Date, "03-05-24");
  EXPECT_EQ(stored.Time, "14:30");
  const std::string jhr = Read(".JHR");
  const JamFixedHeaderRecord fixed = DecodeJamFixedHeaderRecord(reinterpret_cast<const std::uint8_t*>(jhr.data()));
  EXPECT_TRUE(fixed.SignatureIsJam());
  EXPECT_NE(fixed.DateCreated, 0u);
  EXPECT_EQ(fixed.ModCounter, 1u);  // the first message; the making counts nothing
  EXPECT_EQ(fixed.ActiveMsgs, 1u);
  EXPECT_EQ(fixed.PasswordCrc, kJamNoCrc);
  EXPECT_EQ(fixed.BaseMsgNum, 1u);
  EXPECT_EQ(Read(".JLR"), "");
  EXPECT_EQ(Problems(), "");

  // Read back through the interface: the key and the text's check.
  ASSERT_TRUE(base_->Open(Str255(Place()), BaseAccess::kRead).ok());
  std::vector<MessageFacts> messages;
  ASSERT_TRUE(base_->ReadMessages(&messages).ok());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Recipient, "Anna");
  EXPECT_EQ(messages[0].Print, stored.Print);
  TextFacts text;
  ASSERT_TRUE(base_->ReadTextFacts(messages[0], &text).ok());
  EXPECT_EQ(text.Key, "0123456789abcdef");
}

// One base object posts message after message, its working buffers kept:
// each message still carries its own text, key and print, what the
// observer is told is what is stored, and a text is never another's.
TEST_F(JamBaseTest, EachMessageOfOneBaseCarriesItsOwnTextWhateverCameBefore) {
  struct Told final : AppendObserver {
    BaseStatus BeforeWrite(const MessageFacts& message, const TextFacts& text,
                           std::span<const platform::FileIdentity>) override {
      Messages.push_back(message);
      Texts.push_back(text);
      return BaseStatus::Ok();
    }
    std::vector<MessageFacts> Messages;
    std::vector<TextFacts> Texts;
  } told;
  const SharedBody first = MakeBody({"The first text."});
  const SharedBody second = MakeBody({"The second text,", "longer than the first."});
  struct Case {
    const char* To;
    SharedBody Body;
    const char* ProgramId;
    const char* Key;
  } const cases[] = {
      {"Anna", first, "KORVALD v3.3", "0123456789abcdef"},
      {"Bert", second, "KORVALD v3.3", "0123456789abcdef"},
      {"Carl", first, "KORVALD v3.3", "0123456789abcdef"},
      {"Dora", first, "KORVALD v3.4", "0123456789abcdef"},
      {"Emil", first, "KORVALD v3.4", "fedcba9876543210"},
  };
  for (const Case& c : cases) {
    Message m = MessageTo(c.To);
    m.Body = c.Body;
    m.ProgramId = c.ProgramId;
    m.RunKey = c.Key;
    ASSERT_TRUE(base_->Open(Str255(Place())).ok());
    ASSERT_TRUE(base_->Lock().ok());
    ASSERT_TRUE(base_->Append(m, &told).ok()) << c.To;
    base_->Unlock();
    ASSERT_TRUE(base_->Release().ok());
  }
  EXPECT_EQ(Problems(), "");
  NewProgram();
  ASSERT_TRUE(base_->Open(Str255(Place()), BaseAccess::kRead).ok());
  std::vector<MessageFacts> stored;
  ASSERT_TRUE(base_->ReadMessages(&stored).ok());
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(cases[i].To);
    EXPECT_EQ(stored[i].Recipient, cases[i].To);
    EXPECT_EQ(stored[i].Print, told.Messages[i].Print);
    TextFacts text;
    ASSERT_TRUE(base_->ReadTextFacts(stored[i], &text).ok());
    EXPECT_EQ(text.Key, cases[i].Key);
    EXPECT_EQ(text.Key, told.Texts[i].Key);
    EXPECT_EQ(text.Crc, told.Texts[i].Crc);
  }
  // The same body and program id, the same text; any other, another.
  EXPECT_EQ(told.Texts[0].Crc, told.Texts[2].Crc);
  EXPECT_NE(told.Texts[0].Crc, told.Texts[1].Crc);
  EXPECT_NE(told.Texts[0].Crc, told.Texts[3].Crc);
  const std::string jdt = Read(".JDT");
  EXPECT_NE(jdt.find("The second text,\rlonger than the first.\r\r\r--- KORVALD v3.3\r"), std::string::npos);
  EXPECT_NE(jdt.find("The first text.\r\r\r--- KORVALD v3.4\r"), std::string::npos);
}

// The making of a base is a change of its own: a failed write or a death
// at any of its writes leaves no base or a whole one, and the next run
// makes it and posts.
TEST_F(JamBaseTest, TheMakingOfABaseIsWholeOrAbsent) {
  // The making's writes: the journal, the fixed header, the journal cleared.
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    NewProgram();
    Faults() = {};
    Faults().FailAt = k;
    EXPECT_EQ(Append("Anna").Failure, BaseFailure::kIo);
    const std::uintmax_t size = fs::file_size(File(".JHR"));
    EXPECT_TRUE(size == 0 || size == kJamFixedHeaderRecordSize) << size;
    Faults().FailAt = 0;
    ASSERT_TRUE(Append("Bert").ok());
    EXPECT_EQ(Problems(), "");
    EXPECT_EQ(Check().LiveMessages, 1u);
  }
  for (const std::size_t torn : {std::size_t{0}, std::size_t{500}}) {
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE("death at write " + std::to_string(k) + " torn to " + std::to_string(torn));
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      NewProgram();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        Faults() = {};
        Faults().DieAt = k;
        Faults().TornTo = torn;
        (void)Append("Anna");
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_EQ(WEXITSTATUS(status), 99);
      NewProgram();
      ASSERT_TRUE(Append("Bert").ok());
      EXPECT_EQ(Problems(), "");
      EXPECT_EQ(Check().LiveMessages, 1u);
    }
  }
}

// Before the first message: a link, a FIFO or a directory in a file's
// place, two names that differ only in case, a journal with a second name
// or another owner: refused by name, nothing written.
TEST_F(JamBaseTest, FilesThatAreNotTheBasesOwnAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(JamBaseTest&, const fs::path& elsewhere)> plant;
    BaseFailure failure;
    const char* name;  // in the path refused
  };
  const Case cases[] = {
      {"a symbolic link as .JHR", [](JamBaseTest& t, const fs::path& e) {
         fs::remove(t.File(".JHR"));
         fs::create_symlink(e, t.File(".JHR"));
       }, BaseFailure::kIo, "AREA.JHR"},
      {"a FIFO as .JDT", [](JamBaseTest& t, const fs::path&) {
         fs::remove(t.File(".JDT"));
         ASSERT_EQ(mkfifo(t.File(".JDT").c_str(), 0600), 0);
       }, BaseFailure::kIo, "AREA.JDT"},
      {"a directory as .JDX", [](JamBaseTest& t, const fs::path&) {
         fs::remove(t.File(".JDX"));
         fs::create_directory(t.File(".JDX"));
       }, BaseFailure::kIo, "AREA.JDX"},
      // The path is the sysop's, typed into RA: a file spelled exactly so
      // is the one, and two that both differ from it are twins.
      {"two spellings of .JHR", [](JamBaseTest& t, const fs::path&) {
         fs::rename(t.File(".JHR"), t.dir_ / "Area.jhr");
         WriteFileBytes(t.dir_ / "area.JHR", "");
       }, BaseFailure::kIo, "AREA.JHR"},
      {"a journal with a second name", [](JamBaseTest& t, const fs::path& e) {
         fs::remove(t.File(".JRK"));
         fs::create_hard_link(e, t.File(".JRK"));
       }, BaseFailure::kIo, "AREA.JRK"},
      {"a journal of another owner", [](JamBaseTest& t, const fs::path&) {
         ASSERT_EQ(chown(t.File(".JRK").c_str(), 4321, 4321), 0);
       }, BaseFailure::kUntrustedRecord, "AREA.JRK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    NewProgram();
    ASSERT_TRUE(Append("Anna").ok());
    NewProgram();
    const fs::path elsewhere = dir_ / "elsewhere.dat";
    const std::string precious(2000, 'p');
    WriteFileBytes(elsewhere, precious);
    c.plant(*this, elsewhere);
    const std::string before = Snapshot();

    std::vector<platform::FileIdentity> identities;
    BaseStatus status = base_->LookAtFiles(Str255(Place()), &identities);
    if (status.ok()) status = Append("Bert");
    EXPECT_EQ(status.Failure, c.failure);
    const std::string path = status.Failure == BaseFailure::kIo ? status.Io.Path : status.Path;
    EXPECT_NE(path.find(c.name), std::string::npos) << path;
    EXPECT_EQ(ReadFileBytes(elsewhere), precious);
    EXPECT_EQ(Snapshot(), before);
  }
}

// What the look before writing finds: the base left byte for byte as it
// was and the finding said.
TEST_F(JamBaseTest, ADamagedBaseIsRefusedWithItsFindingAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::function<void(std::string& jhr, std::string& jdx)> spoil;
    const char* finding;
  };
  const Case cases[] = {
      {"a wrong signature", [](std::string& jhr, std::string&) { jhr[0] = 'X'; }, "signature"},
      {"an index entry beyond .JHR",
       [](std::string&, std::string& jdx) { jdx[jdx.size() - 1] = '\x7F'; }, "AREA.JHR"},
      {"ActiveMsgs above the entries", [](std::string& jhr, std::string&) { jhr[12] = 9; }, "ActiveMsgs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    NewProgram();
    ASSERT_TRUE(Append("Anna").ok());
    ASSERT_TRUE(Append("Bert").ok());
    std::string jhr = Read(".JHR"), jdx = Read(".JDX");
    c.spoil(jhr, jdx);
    WriteFileBytes(File(".JHR"), jhr);
    WriteFileBytes(File(".JDX"), jdx);
    const std::string before = Snapshot();
    NewProgram();
    // The look before a run finds it too, the same finding.
    BaseStatus looked = base_->LookAtFiles(Str255(Place()));
    EXPECT_EQ(looked.Failure, BaseFailure::kDamaged);
    EXPECT_NE(looked.Detail.find(c.finding), std::string::npos) << looked.Detail;
    const BaseStatus status = Append("Carl");
    EXPECT_EQ(status.Failure, BaseFailure::kDamaged);
    EXPECT_NE(status.Detail.find(c.finding), std::string::npos) << status.Detail;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(base_->IsLocked());
  }
}

// Without the lock, the look before a run may meet another program halfway
// through its change: what is whole again a moment later is no damage.
std::function<void()> while_paused;
void PauseDoing(unsigned) {
  if (while_paused) while_paused();
}

TEST_F(JamBaseTest, TheLookBeforeARunTakesNoChangeUnderWayForDamage) {
  ASSERT_TRUE(Append("Anna").ok());
  const std::string jhr = Read(".JHR"), jdx = Read(".JDX");
  // Another program has appended its index entry and not yet its header.
  WriteFileBytes(File(".JDX"), jdx + std::string("\x01\x02\x03\x04", 4) +
                                   std::string(1, static_cast<char>(jhr.size() & 0xFF)) +
                                   std::string(1, static_cast<char>(jhr.size() >> 8 & 0xFF)) + std::string(2, '\0'));
  platform::ScopedSysCall pause(&platform::SysCalls::pause, &PauseDoing);
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    BaseFailure expected;
  } const cases[] = {
      {"the other program finishes", [&] { WriteFileBytes(File(".JDX"), jdx); }, BaseFailure::kNone},
      {"the other program goes on", [&] { WriteFileBytes(File(".JHR"), jhr + std::string(40, 'x')); },
       BaseFailure::kNone},
      {"nothing changes", [] {}, BaseFailure::kDamaged},
  };
  const std::string spoilt = Read(".JDX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(File(".JHR"), jhr);
    WriteFileBytes(File(".JDX"), spoilt);
    NewProgram();
    while_paused = c.meanwhile;
    EXPECT_EQ(base_->LookAtFiles(Str255(Place())).Failure, c.expected);
    while_paused = nullptr;
  }
}

TEST_F(JamBaseTest, ADeletionSetsTheAttributeCountsItOutAndIsRefusedWhereTheIndexDisagrees) {
  MessageFacts anna, bert;
  ASSERT_TRUE(Append("Anna", &anna).ok());
  ASSERT_TRUE(Append("Bert", &bert).ok());
  const std::string index_before = Read(".JDX");
  ASSERT_TRUE(base_->Open(Str255(Place())).ok());
  ASSERT_TRUE(base_->Lock().ok());

  // Bert's number with Anna's header: the entry points elsewhere.
  EXPECT_EQ(base_->Delete({bert.Location.Number, anna.Location.Place}, anna.Print).Failure,
            BaseFailure::kNotAsExpected);
  // Anna's header, as the caller no longer knows it.
  MessagePrint other = anna.Print;
  other.Header ^= 1;
  EXPECT_EQ(base_->Delete(anna.Location, other).Failure, BaseFailure::kNotAsExpected);

  ASSERT_TRUE(base_->Delete(anna.Location, anna.Print).ok());
  EXPECT_EQ(base_->Delete(anna.Location, anna.Print).Failure, BaseFailure::kNotAsExpected);  // its print changed
  base_->Unlock();
  ASSERT_TRUE(base_->Close().ok());

  const std::string jhr = Read(".JHR");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(jhr.data());
  const JamFixedHeaderRecord fixed = DecodeJamFixedHeaderRecord(bytes);
  EXPECT_EQ(fixed.ActiveMsgs, 1u);
  EXPECT_EQ(fixed.ModCounter, 3u);
  EXPECT_TRUE(DecodeJamMsgHeaderRecord(bytes + anna.Location.Place).Deleted());
  EXPECT_FALSE(DecodeJamMsgHeaderRecord(bytes + bert.Location.Place).Deleted());
  EXPECT_EQ(Read(".JDX"), index_before);  // the entry stays, as JAM programs leave it
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(Check().LiveMessages, 1u);
}

// A packer that renames its new files into place between two messages:
// the next message goes into its files, not into the ones held open.
TEST_F(JamBaseTest, NewFilesRenamedIntoPlaceBetweenTwoMessagesAreFollowed) {
  ASSERT_TRUE(Append("Anna").ok());
  ASSERT_TRUE(base_->Open(Str255(Place())).ok());
  ASSERT_TRUE(base_->Release().ok());  // held open, as between two messages
  for (const char* ext : kJamExtensions) {
    WriteFileBytes(dir_ / "new.tmp", Read(ext));
    fs::rename(dir_ / "new.tmp", File(ext));
  }
  ASSERT_TRUE(Append("Bert").ok());
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(Check().LiveMessages, 2u);
}

}  // namespace
}  // namespace korvald::msgbase::jam
