// What every base this program writes guarantees, whatever its format: a
// message is in the base whole or not at all, whatever write of it fails
// and at whatever instant its program dies; the next run's recovery leaves
// the base as the format's check calls clean; and a journal that claims
// another program's bytes is refused with nothing cut. One suite over the
// formats: a format gets every test here by its line in kFormats.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson/check.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/reader.h"
#include "msgbase/hudson/rollback_record.h"
#include "msgbase/jam/check.h"
#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_journal.h"
#include "msgbase/jam/look.h"
#include "msgbase/jam/new_message.h"
#include "msgbase/jam/plan.h"
#include "msgbase/journal.h"
#include "msgbase/write_faults.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace korvald::msgbase::testing {
namespace {

namespace fs = std::filesystem;
using korvald::testing::ReadFileBytes;
using korvald::testing::WriteFileBytes;

FileId IdOf(const fs::path& path) {
  platform::File file;
  platform::FileIdentity identity;
  EXPECT_TRUE(platform::OpenHostFile(path.string(), platform::OpenMode::kReadOnly, &file).ok()) << path;
  EXPECT_TRUE(file.Identity(&identity).ok());
  return {identity.Device, identity.Inode};
}

std::vector<std::uint8_t> BytesOf(const fs::path& path) {
  const std::string s = fs::exists(path) ? ReadFileBytes(path) : std::string();
  return {s.begin(), s.end()};
}

void WriteAt(const fs::path& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the suite needs to know of a format.
struct Format {
  const char* Name;
  std::function<std::unique_ptr<MessageBase>()> Make;
  // The base's place in a scratch directory, as Open takes it.
  std::string (*Place)(const fs::path& dir);
  // A base with no message yet, as the format's first message finds it.
  void (*Prepare)(const fs::path& dir);
  // The base's files, and its journal.
  std::vector<std::string> Files;
  std::string Journal;
  // The files of one message's writes, in the order they are made, and
  // the write that makes it whole.
  std::vector<std::string> Writes;
  int WholeAt;
  // The check's problems (a journal cleared is none) and the live messages.
  std::string (*Problems)(const fs::path& dir);
  std::uint64_t (*Live)(const fs::path& dir);
  // Another program's message added to the base and a journal beside it
  // that claims its bytes as an interrupted append of this program's.
  void (*PlantClaim)(const fs::path& dir);
};

bool JournalLeft(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = BytesOf(path);
  return JournalVersionOf(bytes.data(), bytes.size()) != 0;
}

// --- Hudson ---

std::string HudsonPlace(const fs::path& dir) { return dir.string() + "/"; }

void HudsonPrepare(const fs::path& dir) { WriteFileBytes(dir / "MSGTXT.BBS", ""); }

BaseImage HudsonImage(const fs::path& dir) {
  BaseImage image;
  EXPECT_TRUE(ReadBaseImage(HudsonPlace(dir), &image).ok());
  return image;
}

std::string HudsonProblems(const fs::path& dir) {
  std::string problems;
  for (const Finding& f : CheckBase(HudsonImage(dir)).Findings) {
    if (f.Level == Severity::kProblem) problems += f.Text + "\n";
  }
  return problems;
}

std::uint64_t HudsonLive(const fs::path& dir) { return CheckBase(HudsonImage(dir)).LiveMessages; }

void HudsonPlantClaim(const fs::path& dir) {
  const BaseImage before = HudsonImage(dir);
  HudsonBase other;
  ASSERT_TRUE(other.Open(Str255(HudsonPlace(dir))).ok());
  ASSERT_TRUE(other.Lock().ok());
  MsgHdrRecord header;
  header.Board = 1;
  header.WhoTo = CountedStr<35>("Their Reader");
  ASSERT_TRUE(other.AppendRecord(header, CreateTextBlockList("another program's text\r")).ok());
  ASSERT_TRUE(other.Close().ok());
  const BaseImage now = HudsonImage(dir);
  const std::uint64_t record = before.Files[kHeaderFile].size() / kMsgHdrRecordSize;
  // Its own records, the sizes before it, and the counters as they are
  // now (which count it).
  RollbackRecord claimed;
  claimed.AddsMessage = true;
  for (std::size_t f = 0; f < kBaseFileCount; ++f) {
    claimed.Files[f] = IdOf(dir / kShownNames[f]);
    claimed.OldSizes[f] = before.Files[f].size();
    claimed.NewSizes[f] = now.Files[f].size();
  }
  std::copy_n(now.Files[kInfoFile].begin(), kMsgInfoRecordSize, claimed.OldInfo.begin());
  claimed.NewInfo = claimed.OldInfo;
  std::copy_n(now.Files[kIndexFile].begin() + static_cast<std::ptrdiff_t>(record * 3), 3, claimed.IndexRecord.begin());
  std::copy_n(now.Files[kHeaderFile].begin() + static_cast<std::ptrdiff_t>(record * kMsgHdrRecordSize),
              kMsgHdrRecordSize, claimed.HeaderRecord.begin());
  std::copy_n(now.Files[kToIndexFile].begin() + static_cast<std::ptrdiff_t>(record * 36), 36,
              claimed.ToIndexRecord.begin());
  const MsgHdrRecord theirs = DecodeMsgHdrRecord(claimed.HeaderRecord.data());
  claimed.StartBlock = theirs.StartBlock;
  claimed.BlockCount = theirs.NumBlocks;
  const std::vector<std::uint8_t> encoded = EncodeRollbackRecord(claimed);
  WriteFileBytes(dir / "MSGRBK.BBS", std::string(encoded.begin(), encoded.end()));
}

// --- JAM ---

std::string JamPlace(const fs::path& dir) { return (dir / "AREA").string(); }

fs::path JamFile(const fs::path& dir, std::size_t file) {
  return dir / (std::string("AREA") + jam::kJamExtensions[file]);
}

void JamPrepare(const fs::path& dir) {
  // A base as JAM-001 makes one: the fixed header and three empty files.
  jam::JamFixedHeaderRecord fixed;
  fixed.DateCreated = 1709647200;
  std::string bytes(jam::kJamFixedHeaderRecordSize, '\0');
  jam::EncodeJamFixedHeaderRecord(fixed, reinterpret_cast<std::uint8_t*>(bytes.data()));
  WriteFileBytes(JamFile(dir, jam::kJamHeaderFile), bytes);
  for (const std::size_t f : {jam::kJamTextFile, jam::kJamIndexFile, jam::kJamLastReadFile}) {
    WriteFileBytes(JamFile(dir, f), "");
  }
}

jam::JamCheckReport JamReport(const fs::path& dir) {
  jam::JamFiles files;
  EXPECT_TRUE(files.Open(JamPlace(dir)).ok());
  jam::JamCheckReport report;
  EXPECT_TRUE(jam::CheckJamBase(files, &report).ok());
  return report;
}

std::string JamProblems(const fs::path& dir) {
  const bool left = JournalLeft(dir / "AREA.JRK");
  std::string problems;
  for (const jam::JamFinding& f : JamReport(dir).Findings) {
    // A journal whose mark is cleared is no journal left.
    if (!left && f.Text.find("is a journal left") != std::string::npos) continue;
    if (f.Level == jam::JamSeverity::kProblem) problems += f.Text + "\n";
  }
  return problems;
}

std::uint64_t JamLive(const fs::path& dir) { return JamReport(dir).LiveMessages; }

void JamPlantClaim(const fs::path& dir) {
  jam::JamFiles files;
  ASSERT_TRUE(files.Open(JamPlace(dir)).ok());
  jam::JamState state;
  jam::JamLook finding;
  ASSERT_TRUE(jam::LookBeforeAppend(files, &state, &finding).ok());
  ASSERT_FALSE(finding);
  // Another program's message: no run key of this program's.
  jam::JamNewMessage theirs;
  theirs.Recipient = "Their Reader";
  theirs.Sender = "Their Sysop";
  theirs.Subject = "Theirs";
  theirs.Written = {2024, 3, 5, 14, 30, 7};
  theirs.Lines = {"another program's text"};
  jam::JamEncodedMessage encoded;
  ASSERT_FALSE(jam::EncodeJamMessage(theirs, &encoded));
  jam::JamPlan plan;
  ASSERT_FALSE(jam::PlanJamAppend(files, state, encoded, &plan));
  for (const jam::JamWrite& w : plan.Writes) WriteAt(JamFile(dir, w.File), w.Offset, w.Bytes);
  // Claimed as korvald's, with the fixed header as it is now (which counts
  // it) as the one it found.
  jam::JamFixedHeaderRecord counted = plan.NewFixed;
  ++counted.ActiveMsgs;
  ++counted.ModCounter;
  jam::JamPlan claim = plan;
  claim.OldFixed = plan.NewFixed;
  claim.NewFixed = counted;
  claim.Writes.back() = jam::JamCountersWrite(plan.NewFixed, counted);
  jam::JamFileIds ids{};
  for (std::size_t f = 0; f < jam::kJamFileCount; ++f) ids[f] = IdOf(JamFile(dir, f));
  Journal journal;
  jam::FillJamJournal(claim, ids, true, "korvald run 20240305-143007-0", &journal);
  const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
  WriteFileBytes(dir / "AREA.JRK", std::string(bytes.begin(), bytes.end()));
}

const Format kFormats[] = {
    {"Hudson", [] { return std::make_unique<HudsonBase>(); }, HudsonPlace, HudsonPrepare,
     {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}, "MSGRBK.BBS",
     {"MSGRBK.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS", "MSGRBK.BBS"}, 6,
     HudsonProblems, HudsonLive, HudsonPlantClaim},
    {"Jam", [] { return std::make_unique<JamBase>(); }, JamPlace, JamPrepare,
     {"AREA.JHR", "AREA.JDT", "AREA.JDX", "AREA.JLR"}, "AREA.JRK",
     {"AREA.JRK", "AREA.JDT", "AREA.JHR", "AREA.JDX", "AREA.JHR", "AREA.JRK"}, 5, JamProblems, JamLive,
     JamPlantClaim},
};

class BaseGuarantees : public ::testing::TestWithParam<const Format*> {
 protected:
  void SetUp() override {
    dir_ = korvald::testing::MakeScratchDir("korvald-guarantees");
    platform::ResetSysCalls();
    platform::ClearBreak();
    InstallWriteFaults();
    Fresh();
  }
  void TearDown() override {
    base_.reset();
    platform::ResetSysCalls();
    fs::remove_all(dir_);
  }

  const Format& F() const { return *GetParam(); }
  void Fresh() {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    F().Prepare(dir_);
    NewProgram();
  }
  void NewProgram() { base_ = F().Make(); }

  // One message through the whole cycle of the posting road.
  BaseStatus Append(const std::string& recipient, const std::string& body = "line 1") {
    BaseStatus status = base_->Open(Str255(F().Place(dir_)));
    if (!status.ok()) return status;
    Message m;
    m.Area = 1;
    m.Recipient = recipient;
    m.Sender = "The Sysop";
    m.Subject = "Test";
    m.Written = platform::LocalDateTime{2024, 3, 5, 14, 30, 7};
    m.ProgramId = "KORVALD v3.3";
    m.RunKey = "0123456789abcdef";
    m.Body = MakeBody({body, "line 2"});
    status = base_->Lock();
    if (status.ok()) status = base_->Append(m);
    base_->Unlock();
    const BaseStatus released = base_->Release();
    return status.ok() ? released : status;
  }

  std::string Snapshot() const {
    std::string all;
    for (const std::string& name : F().Files) {
      all += name + (fs::exists(dir_ / name) ? ":" + ReadFileBytes(dir_ / name) : " absent") + "|";
    }
    return all + (JournalLeft() ? "journal left" : "no journal");
  }
  bool JournalLeft() const { return testing::JournalLeft(dir_ / F().Journal); }
  std::string Problems() const { return F().Problems(dir_); }
  std::uint64_t Live() const { return F().Live(dir_); }
  int WritesPerMessage() const { return static_cast<int>(F().Writes.size()); }

  fs::path dir_;
  std::unique_ptr<MessageBase> base_;
};

TEST_P(BaseGuarantees, AFailedWriteLeavesTheBaseAsBeforeTheMessage) {
  struct Fault {
    platform::HostErrorKind error;
    int dos_error;
  };
  const Fault faults[] = {{platform::HostErrorKind::kNoSpace, 101},
                          {platform::HostErrorKind::kIo, 31},
                          {platform::HostErrorKind::kTooLarge, 101}};
  for (const int messages_before : {0, 3}) {
    for (int k = 1; k <= WritesPerMessage(); ++k) {
      for (const Fault& fault : faults) {
        SCOPED_TRACE("write " + std::to_string(k) + " (" + F().Writes[k - 1] + ") of message " +
                     std::to_string(messages_before + 1) + ", host error " + std::to_string(static_cast<int>(fault.error)));
        Faults().FailAt = 0;
        Fresh();
        // An opening makes the missing files; what counts is what the
        // failing message does to them.
        ASSERT_TRUE(base_->Open(Str255(F().Place(dir_))).ok());
        ASSERT_TRUE(base_->Close().ok());
        for (int m = 0; m < messages_before; ++m) ASSERT_TRUE(Append("Old " + std::to_string(m)).ok());
        const std::string before = Snapshot();

        Faults().Writes = 0;
        Faults().FailAt = k;
        Faults().FailWith = fault.error;
        const BaseStatus failed = Append("Bob", std::string(600, 'x'));
        EXPECT_EQ(failed.Failure, BaseFailure::kIo);
        EXPECT_EQ(failed.Io.DosError, fault.dos_error);
        EXPECT_NE(failed.Io.Path.find(F().Writes[k - 1]), std::string::npos) << failed.Io.Path;
        // Up to the write that makes it whole the message goes out again;
        // after it, only the journal's clearing is left over.
        const bool whole = k > F().WholeAt;
        if (!whole) {
          EXPECT_EQ(Snapshot(), before);
        }
        EXPECT_EQ(JournalLeft(), whole);

        Faults().FailAt = 0;
        ASSERT_TRUE(Append("Carol").ok());
        EXPECT_EQ(Problems(), "");
        EXPECT_EQ(Live(), static_cast<std::uint64_t>(messages_before + (whole ? 2 : 1)));
      }
    }
  }
}

// A child posts three messages and dies at the k-th write: before it,
// just after it, or in the middle of it with only some of its bytes on
// disk; the next run then posts one more. Nothing may be half there, and
// no message whose last write was made may be lost.
TEST_P(BaseGuarantees, ADeathAtAnyWriteLeavesOnlyWholeMessages) {
  constexpr int kMessages = 3;
  enum class Death { kBefore, kAfter, kTorn };
  for (const Death death : {Death::kBefore, Death::kAfter, Death::kTorn}) {
    for (int k = 1; k <= kMessages * WritesPerMessage(); ++k) {
      SCOPED_TRACE(std::string(death == Death::kBefore ? "before" : death == Death::kAfter ? "after" : "in the middle of") +
                   " write " + std::to_string(k));
      Fresh();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        Faults().Writes = 0;
        Faults().DieAt = k;
        Faults().DieAfter = death == Death::kAfter;
        Faults().TornTo = death == Death::kTorn ? 7 : 0;
        for (int m = 0; m < kMessages; ++m) {
          if (!Append("Child " + std::to_string(m), std::string(300, 'c')).ok()) _exit(3);
        }
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 99);

      NewProgram();
      const BaseStatus parent = Append("Parent");
      ASSERT_TRUE(parent.ok()) << static_cast<int>(parent.Failure) << " " << parent.Detail << " " << parent.Io.Path;
      EXPECT_EQ(Problems(), "");
      // Messages whose last write was made before the death: a torn last
      // write may well have reached the file whole in what it changes.
      const int done = death == Death::kAfter ? k : k - 1;
      const int whole = done < F().WholeAt ? 0 : (done - F().WholeAt) / WritesPerMessage() + 1;
      const std::uint64_t live = Live();
      if (death == Death::kTorn && (k - 1) % WritesPerMessage() + 1 == F().WholeAt) {
        EXPECT_TRUE(live == static_cast<std::uint64_t>(whole + 1) || live == static_cast<std::uint64_t>(whole + 2))
            << live;
      } else {
        EXPECT_EQ(live, static_cast<std::uint64_t>(whole + 1));
      }
      EXPECT_FALSE(JournalLeft());
    }
  }
}

// A journal beside the base that claims bytes another program wrote (its
// message, counted by it) as this program's interrupted append: the
// recovery refuses it and cuts nothing, and no message is added.
TEST_P(BaseGuarantees, AJournalClaimingAnotherProgramsBytesIsRefusedAndNothingCut) {
  ASSERT_TRUE(Append("One").ok());
  base_.reset();
  F().PlantClaim(dir_);
  ASSERT_TRUE(JournalLeft());
  const std::string before = Snapshot();
  NewProgram();
  EXPECT_EQ(Append("Bob").Failure, BaseFailure::kChangedSinceInterrupted);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Live(), 2u);
}

// ctest and the test log name the format, not its address.
void PrintTo(const Format* format, std::ostream* out) { *out << format->Name; }

INSTANTIATE_TEST_SUITE_P(EveryFormat, BaseGuarantees, ::testing::ValuesIn([] {
                           std::vector<const Format*> formats;
                           for (const Format& f : kFormats) formats.push_back(&f);
                           return formats;
                         }()),
                         [](const ::testing::TestParamInfo<const Format*>& info) { return info.param->Name; });

}  // namespace
}  // namespace korvald::msgbase::testing
