// korvald posting into JAM areas, through its binary: a base made from
// nothing (area 250, above the Hudson boards, at a DOS path), an existing
// base (ours, and one crashmail tossed into) read back by korvald-list, the
// lock held by another program, a damaged base, --dry-run, --exit-status, a
// run cut off in the middle of a message and the next run's recovery, and
// the form posting into a JAM area.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/form_session.h"
#include "e2e/harness.h"
#include "msgbase/jam/check.h"
#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/jam_journal.h"
#include "msgbase/jam/look.h"
#include "msgbase/jam/new_message.h"
#include "msgbase/jam/plan.h"
#include "msgbase/jam/reader.h"
#include "msgbase/journal.h"
#include "platform/file.h"
#include "support/files.h"

namespace korvald::e2e {
namespace {

namespace fs = std::filesystem;
namespace jam = msgbase::jam;
using korvald::testing::ReadFileBytes;
using korvald::testing::WriteFileBytes;
using Clock = std::chrono::steady_clock;

// Area 6 is a JAM base of two messages, area 250 one not made yet, both on
// drive C: (root/c); area 1 is the Hudson base's.
const std::string kInstallation = R"(config c/RA/CONFIG.RA
  MsgBasePath C:\RA\MSGBASE
  SenderName  Thomas Sysop
users c/RA/MSGBASE/USERS.BBS
  user Name="Thomas Sysop"    Handle="Sysop"       Security=255 Group=1
  user Name="Anna Berger"     Handle="Nightowl"    Security=10  Group=1
  user Name="Ben Carter"      Handle="Modem Ben"   Security=10  Group=2
  user Name="Dieter Ernst"    Handle="Didi"        Security=10  Group=3
messages c/RA/MESSAGES.RA
  area 1 Name="General"      Typ=local
  area 6 Name="Files Talk"   Typ=local Jam=yes JamBase="C:\RA\JAM\FILES"
  area 7 Name="Echo"         Typ=local Jam=yes JamBase="C:\RA\JAM\ECHO"
  area 250 Name="Sysop Lounge" Typ=local Jam=yes JamBase="C:\RA\JAM\LOUNGE"
empty c/RA/MSGBASE/MSGTXT.BBS
jam c/RA/JAM/FILES
  post From="Thomas Sysop" To="All" Subject="New uploads" Date="2026-12-20 18:30" Text="Three new archives.|Enjoy!"
  post From="Anna Berger" To="Thomas Sysop" Subject="Re: New uploads" Date="2026-12-21 09:15" Text="Thanks."
)";

const std::string kNotice = "Dear caller,\r\n\r\nthe board is down on Saturday.\r\nGr\xC3\xBC\xC3\x9F" "e\r\n";

class JamPost : public ::testing::Test {
 protected:
  void SetUp() override { Describe(kInstallation); }
  void Describe(const std::string& description) {
    const fs::path file = ra_.Root() / "description.txt";
    WriteFileBytes(file, description);
    RunOptions options;
    options.args = {file.string(), ra_.Root().string()};
    const RunResult r = e2e::Run(KORVALD_FIXTURE, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::create_directories(ra_.WorkDir());
    WriteFileBytes(ra_.WorkDir() / "notice.txt", kNotice);
  }

  std::map<std::string, std::string> Env() const {
    return {{"RA", "C:\\RA"}, {"KORVALD_DRIVE_C", (ra_.Root() / "c").string()}};
  }
  RunResult Korvald(std::vector<std::string> args) const {
    RunOptions options;
    options.args = std::move(args);
    options.env = Env();
    options.cwd = ra_.WorkDir();
    return e2e::Run(KORVALD_BINARY, options);
  }
  RunResult Post(const std::string& board, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = std::move(more);
    for (const char* a : {"S", "10"}) args.emplace_back(a);
    args.push_back(board);
    args.emplace_back("notice.txt");
    args.emplace_back("Maintenance");
    return Korvald(args);
  }
  RunResult Tool(const std::string& binary, const std::vector<std::string>& args) const {
    RunOptions options;
    options.args = args;
    options.env = Env();
    options.timeout_seconds = 20;
    return e2e::Run(binary, options);
  }

  fs::path Base(const std::string& name) const { return ra_.Root() / "c" / "RA" / "JAM" / name; }
  fs::path File(const std::string& name, const char* extension) const {
    return Base(name).string() + extension;
  }
  std::string Snapshot(const std::string& name) const {
    std::string all;
    for (const char* ext : jam::kJamExtensions) {
      const fs::path path = File(name, ext);
      all += std::string(ext) + (fs::exists(path) ? ":" + ReadFileBytes(path) : " absent") + "|";
    }
    return all;
  }
  std::vector<jam::JamStoredMessage> Messages(const std::string& name, jam::JamFixedHeaderRecord* fixed = nullptr) const {
    jam::JamFixedHeaderRecord ignored;
    std::vector<jam::JamStoredMessage> messages;
    EXPECT_TRUE(jam::ReadAllJamMessages(Base(name).string(), fixed ? fixed : &ignored, &messages).ok());
    return messages;
  }
  // The check's problems; a journal whose mark is cleared is no journal
  // left.
  std::string Problems(const std::string& name) const {
    const std::string journal = fs::exists(File(name, ".JRK")) ? ReadFileBytes(File(name, ".JRK")) : std::string();
    const bool left =
        msgbase::JournalVersionOf(reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size()) != 0;
    jam::JamFiles files;
    EXPECT_TRUE(files.Open(Base(name).string()).ok());
    jam::JamCheckReport report;
    EXPECT_TRUE(jam::CheckJamBase(files, &report).ok());
    std::string problems;
    for (const jam::JamFinding& f : report.Findings) {
      if (!left && f.Text.find("is a journal left") != std::string::npos) continue;
      if (f.Level == jam::JamSeverity::kProblem) problems += f.Text + "\n";
    }
    return problems;
  }

  Installation ra_;
};

const std::string kText = "Dear caller,\r\rthe board is down on Saturday.\rGr\x81\xE1" "e\r\r\r--- KORVALD v3.3\r";

TEST_F(JamPost, AnAreaAbove200WithoutABaseGetsOneMadeAtItsDosPath) {
  fs::remove(ra_.Root() / "c" / "RA" / "MSGBASE" / "MSGTXT.BBS");  // a JAM run needs none
  const RunResult r = Post("250", {"--exit-status"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Board [250] is the message area [Sysop Lounge]")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Posting [NOTICE.TXT] as a message to [Anna Berger] in board [250]")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Wrote [3] messages in board [250]")) << r.out;
  EXPECT_EQ(r.err, "");

  jam::JamFixedHeaderRecord fixed;
  const std::vector<jam::JamStoredMessage> messages = Messages("LOUNGE", &fixed);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(fixed.ActiveMsgs, 3u);
  EXPECT_EQ(fixed.BaseMsgNum, 1u);
  EXPECT_EQ(fixed.PasswordCrc, jam::kJamNoCrc);
  const char* const to[] = {"Anna Berger", "Ben Carter", "Dieter Ernst"};
  const std::string receipt = ReadFileBytes(Base("KORVALD.RCP"));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const jam::JamStoredMessage& m = messages[i];
    EXPECT_EQ(m.Number, i + 1);
    EXPECT_EQ(m.Receiver(), to[i]);
    EXPECT_EQ(m.Sender(), "Thomas Sysop");
    EXPECT_EQ(m.Subject(), "Maintenance");
    EXPECT_EQ(m.Header.Attribute, jam::kJamAttrPrivate | jam::kJamAttrLocal | jam::kJamAttrTypeLocal);
    EXPECT_EQ(m.Text, kText);
    const jam::JamSubfieldRecord* key = jam::FindJamSubfield(m.Subfields, jam::kJamFtsKludge);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(jam::JamRunKeyOf(key->Data).has_value()) << key->Data;
    EXPECT_TRUE(Contains(receipt, *jam::JamRunKeyOf(key->Data))) << receipt;
  }
  EXPECT_TRUE(Contains(receipt, "\tjam\tC:\\RA\\JAM\\LOUNGE\n")) << receipt;
  EXPECT_EQ(Problems("LOUNGE"), "");

  const RunResult listed = Tool(KORVALD_LIST, {"--brief", "--area", "250"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "3\t250\tThomas Sysop\tDieter Ernst\tMaintenance\t")) << listed.out;
}

TEST_F(JamPost, AnExistingBaseGetsItsMessagesAfterTheOnesThere) {
  ASSERT_EQ(Post("6").exit_code, 0);
  ASSERT_EQ(Post("6").exit_code, 0);
  jam::JamFixedHeaderRecord fixed;
  const std::vector<jam::JamStoredMessage> messages = Messages("FILES", &fixed);
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[0].Subject(), "New uploads");
  EXPECT_EQ(messages[1].Receiver(), "Thomas Sysop");
  for (std::size_t i = 2; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].Number, i + 1);
    EXPECT_EQ(messages[i].Text, kText);
  }
  EXPECT_EQ(fixed.ActiveMsgs, 8u);
  EXPECT_EQ(Problems("FILES"), "");
  const RunResult listed = Tool(KORVALD_LIST, {"--brief", File("FILES", ".JDX").string()});
  EXPECT_TRUE(Contains(listed.out, "2\t\tAnna Berger\tThomas Sysop\tRe: New uploads\t")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "8\t\tThomas Sysop\tDieter Ernst\tMaintenance\t")) << listed.out;
}

bool CrashmailInstalled() {
  return std::system("command -v crashmail >/dev/null 2>&1 && command -v crashwrite >/dev/null 2>&1") == 0;
}

// crashmail tosses two echomail messages in, korvald posts after them,
// crashmail tosses one more: every message is read back, and the check
// finds nothing but the receiver CRCs Debian's 64-bit build writes wrong.
TEST_F(JamPost, ABaseCrashmailTossesIntoIsSharedWithIt) {
  if (!CrashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
  const auto toss = [&](const std::string& from, const std::string& to, const std::string& subject) {
    const fs::path text = ra_.Root() / "tossed.txt";
    WriteFileBytes(text, "Tossed by " + from + ".\n");
    RunOptions options;
    options.args = {(ra_.Root() / "crashmail").string(), Base("ECHO").string(), from, to, subject, text.string()};
    const RunResult r = e2e::Run(std::string(KORVALD_SOURCE_DIR) + "/scripts/crashmail-toss.sh", options);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  };
  toss("Jane Sender", "All", "First post");
  toss("Bob", "Sysop", "Second");
  // crashmail names its files in lower case; korvald finds them.
  const RunResult r = Post("7");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(File("ECHO", ".JHR"))) << "a second .JHR beside crashmail's";
  toss("Carl", "All", "Third");

  jam::JamFixedHeaderRecord fixed;
  const std::vector<jam::JamStoredMessage> messages = Messages("ECHO", &fixed);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[1].Subject(), "Second");
  EXPECT_EQ(messages[2].Receiver(), "Anna Berger");
  EXPECT_EQ(messages[4].Text, kText);
  EXPECT_EQ(messages[5].Subject(), "Third");
  std::size_t foreign = 0;
  for (const std::string& line : {Problems("ECHO")}) {
    for (std::size_t at = line.find("as the receiver's CRC"); at != std::string::npos;
         at = line.find("as the receiver's CRC", at + 1)) {
      ++foreign;
    }
    std::size_t lines = 0;
    for (const char c : line) lines += c == '\n';
    EXPECT_EQ(lines, foreign) << line;  // nothing but crashmail's CRCs
    EXPECT_EQ(line.find("message 3 "), std::string::npos) << line;
    EXPECT_EQ(line.find("message 4 "), std::string::npos) << line;
    EXPECT_EQ(line.find("message 5 "), std::string::npos) << line;
  }
  const RunResult listed = Tool(KORVALD_LIST, {"--brief", Base("ECHO").string()});
  EXPECT_TRUE(Contains(listed.out, "5\t\tThomas Sysop\tDieter Ernst\tMaintenance\t")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "6\t\tCarl\tAll\tThird\t")) << listed.out;
}

// Another program holds the lock on the first byte of .JHR: korvald waits
// for it, and posts once it is let go.
TEST_F(JamPost, AHeldLockIsWaitedFor) {
  Background holder(KORVALD_LOCKHOLDER, {File("FILES", ".JHR").string(), "--offset", "0", "--seconds", "1"});
  ASSERT_TRUE(holder.WaitForLine("locked"));
  const auto start = Clock::now();
  const RunResult r = Post("6");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(700));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "Unable to lock")) << r.out;
  EXPECT_EQ(Messages("FILES").size(), 5u);
  EXPECT_EQ(holder.Wait(), 0);
}

// Held for the whole wait: 15 seconds, then the refusal, and nothing
// written.
TEST_F(JamPost, ALockHeldForTheWholeWaitIsRefusedWithNothingWritten) {
  Background holder(KORVALD_LOCKHOLDER, {File("FILES", ".JHR").string(), "--offset", "0", "--seconds", "60"});
  ASSERT_TRUE(holder.WaitForLine("locked"));
  const std::string before = Snapshot("FILES");
  const auto start = Clock::now();
  const RunResult r = Post("6", {"--exit-status"});
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Posting [NOTICE.TXT] as a message to [Anna Berger] in board [6]\nUnable to lock message base!\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.err, "holds the lock of " + File("FILES", ".JHR").string() +
                                  " and did not give it up within 15 seconds"))
      << r.err;
  EXPECT_GE(waited.count(), 14500);
  EXPECT_LE(waited.count(), 20000);
  EXPECT_EQ(Snapshot("FILES"), before);
}

// What the look before writing finds refuses the run before its first
// message, the base left byte for byte as it was.
TEST_F(JamPost, ADamagedBaseIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::function<void(std::string& jhr, std::string& jdx)> spoil;
    const char* finding;
  };
  const Case cases[] = {
      {"a wrong signature", [](std::string& jhr, std::string&) { jhr[1] = 'X'; }, "signature"},
      {"an index entry beyond .JHR", [](std::string&, std::string& jdx) { jdx[jdx.size() - 1] = '\x7F'; },
       "FILES.JHR"},
      {"ActiveMsgs above the entries", [](std::string& jhr, std::string&) { jhr[12] = 7; }, "ActiveMsgs"},
  };
  const std::string jhr = ReadFileBytes(File("FILES", ".JHR")), jdx = ReadFileBytes(File("FILES", ".JDX"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string spoilt_jhr = jhr, spoilt_jdx = jdx;
    c.spoil(spoilt_jhr, spoilt_jdx);
    WriteFileBytes(File("FILES", ".JHR"), spoilt_jhr);
    WriteFileBytes(File("FILES", ".JDX"), spoilt_jdx);
    const std::string before = Snapshot("FILES");
    // Found before the first message, in a real run and a dry one: no
    // line reads as if a user got the message.
    for (const bool dry : {false, true}) {
      SCOPED_TRACE(dry ? "a dry run" : "a real run");
      std::vector<std::string> args = {"--exit-status"};
      if (dry) args.insert(args.begin(), "--dry-run");
      const RunResult r = Post("6", args);
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out, "Message base damaged: ")) << r.out;
      EXPECT_TRUE(Contains(r.out, c.finding)) << r.out;
      EXPECT_TRUE(Contains(r.out, "Nothing was written.")) << r.out;
      EXPECT_FALSE(Contains(r.out, "Posting")) << r.out;
      EXPECT_FALSE(Contains(r.out, "Would post")) << r.out;
      EXPECT_TRUE(Contains(r.err, "korvald-check " + Base("FILES").string() + " shows what is wrong")) << r.err;
      EXPECT_EQ(Snapshot("FILES"), before);
    }
  }
}

// The base a run would make needs its directory: a path in MESSAGES.RA
// whose directory is missing, or on a drive nothing maps, is refused
// before anything is posted, and nothing is made anywhere.
TEST_F(JamPost, AJamPathWhoseDirectoryIsMissingIsRefused) {
  struct Case {
    const char* jam_base;
    const char* hint;
  };
  const char* const missing = "does not exist; create that directory, or correct the area's JAM base path";
  // On Windows a drive letter is the host's own drive, whose root is missing.
  const Case cases[] = {
      {"C:\\RA\\NOPE\\LOUNGE", missing},
      {"Q:\\LOUNGE", UnderWine() ? missing : "on a drive this host does not map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jam_base);
    std::string description = kInstallation;
    const std::string lounge = "C:\\RA\\JAM\\LOUNGE";
    description.replace(description.find(lounge), lounge.size(), c.jam_base);
    Describe(description);
    for (const char* dry : {"--exit-status", "--dry-run"}) {
      const RunResult r = Post("250", {"--exit-status", dry});
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out, "Board [250] (Sysop Lounge) is a JAM area whose base directory is missing."))
          << r.out;
      EXPECT_FALSE(Contains(r.out, "Posting")) << r.out;
      EXPECT_TRUE(Contains(r.err, c.hint)) << r.err;
    }
    EXPECT_FALSE(fs::exists(ra_.Root() / "c" / "RA" / "NOPE"));
    EXPECT_FALSE(fs::exists(Base("LOUNGE.JHR")));
  }
}

TEST_F(JamPost, ADryRunChangesAndMakesNothing) {
  for (const std::string board : {"6", "250"}) {
    SCOPED_TRACE(board);
    const std::string name = board == "6" ? "FILES" : "LOUNGE";
    const std::string before = Snapshot(name);
    const RunResult r = Post(board, {"--dry-run", "--exit-status"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "[Dieter Ernst]")) << r.out;
    EXPECT_EQ(Snapshot(name), before);
    EXPECT_FALSE(fs::exists(File(name, ".JRK")));
    EXPECT_FALSE(fs::exists(Base("KORVALD.RCP")));
  }
}

// What a run killed in the middle of a message leaves (the text and part
// of the header written, the journal beside them) is taken out by the next
// run, which says so, and the base is as the check wants it.
TEST_F(JamPost, ARunCutOffInTheMiddleOfAMessageIsTakenOutByTheNext) {
  jam::JamFiles files;
  ASSERT_TRUE(files.Open(Base("FILES").string()).ok());
  jam::JamState state;
  jam::JamLook finding;
  ASSERT_TRUE(jam::LookBeforeAppend(files, &state, &finding).ok());
  ASSERT_FALSE(finding);
  jam::JamNewMessage cut;
  cut.Recipient = "Nightowl";
  cut.Sender = "Thomas Sysop";
  cut.Subject = "Cut off";
  cut.Written = {2026, 12, 24, 23, 0, 0};
  cut.ProgramId = "KORVALD v3.3";
  cut.RunKey = "0123456789abcdef";
  cut.Lines = {"never whole"};
  jam::JamEncodedMessage encoded;
  ASSERT_FALSE(jam::EncodeJamMessage(cut, &encoded));
  jam::JamPlan plan;
  ASSERT_FALSE(jam::PlanJamAppend(files, state, encoded, &plan));
  jam::JamFileIds ids{};
  for (std::size_t f = 0; f < jam::kJamFileCount; ++f) {
    platform::File file;
    platform::FileIdentity identity;
    ASSERT_TRUE(platform::OpenHostFile(files.HostPath(static_cast<jam::JamFileIndex>(f)), platform::OpenMode::kReadOnly,
                                       &file, nullptr, {}, &identity)
                    .ok());
    ids[f] = {identity.Device, identity.Inode};
  }
  msgbase::Journal journal;
  jam::FillJamJournal(plan, ids, true, "korvald run 20261224-230000-1064", &journal);
  const std::vector<std::uint8_t> bytes = msgbase::EncodeJournal(journal);
  WriteFileBytes(File("FILES", ".JRK"), std::string(bytes.begin(), bytes.end()));
  // The text whole, the header cut off after 30 bytes.
  const std::string before = Snapshot("FILES");
  for (std::size_t i = 0; i < 2; ++i) {
    const jam::JamWrite& w = plan.Writes[i];
    const fs::path path = files.HostPath(w.File);
    std::string content = ReadFileBytes(path);
    content.append(reinterpret_cast<const char*>(w.Bytes.data()), i == 0 ? w.Bytes.size() : 30);
    WriteFileBytes(path, content);
  }

  const RunResult r = Post("6");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "FILES.JRK: korvald run 20261224-230000-1064 was cut off adding message #3 to Nightowl "
                              "(header at " + std::to_string(state.Sizes[jam::kJamHeaderFile]) +
                              "); taken out again (.JHR back to "))
      << r.err;
  const std::vector<jam::JamStoredMessage> messages = Messages("FILES");
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[2].Receiver(), "Anna Berger");  // number 3 again, whole
  EXPECT_EQ(messages[2].Number, 3u);
  EXPECT_EQ(Problems("FILES"), "");
  (void)before;
}

// Runs killed at a moment of chance while they post: the next run finishes
// or takes back what the killed one left, and the base is whole.
TEST_F(JamPost, ARunKilledWhilePostingLeavesOnlyWholeMessages) {
  std::string many = kInstallation;
  many.insert(many.find("messages c/RA/MESSAGES.RA"), "  generate 1500 Security=10\n");
  Describe(many);
  std::mt19937 random(11);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    RunOptions options;
    options.args = {"S", "10", "6", "notice.txt", "Many"};
    options.env = Env();
    options.cwd = ra_.WorkDir();
    options.signal = SIGKILL;
    options.signal_after_ms = 40 + static_cast<int>(random() % 200);
    const RunResult killed = e2e::Run(KORVALD_BINARY, options);
    EXPECT_TRUE(killed.exit_code == 0 || killed.exit_code == 128 + SIGKILL) << killed.exit_code;
    const std::size_t before = Messages("FILES").size();
    const RunResult next = Post("6", {"--exit-status"});
    ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_EQ(Problems("FILES"), "");
    // The next run's messages follow on from the whole ones: a message cut
    // off with its header and index entry written, but not its fixed
    // header, was read above and is taken out again, and said to be.
    const std::size_t after = Messages("FILES").size();
    if (Contains(next.err, "; taken out again (")) {
      EXPECT_TRUE(after == before + 1503 || after == before + 1502) << before << " " << after;
    } else {
      EXPECT_EQ(after, before + 1503) << next.err;
    }
  }
}

// The form, filled in on a terminal, posts into the JAM area its board
// names.
TEST_F(JamPost, TheFormPostsIntoAJamArea) {
  std::map<std::string, std::string> env = Env();
  env.emplace("TERM", "xterm-256color");
  env.emplace("LC_ALL", "C.UTF-8");
  PtySession session(KORVALD_BINARY, {"EDITOR"}, env, ra_.WorkDir().string());
  ASSERT_TRUE(session.WaitFor(kFormReady)) << session.Output();
  for (const std::string& field : {std::string("s"), std::string("10"), std::string("6"), std::string(),
                                   std::string("From the form")}) {
    if (!field.empty()) TypeAsAPerson(session, {field});
    TypeAsAPerson(session, {"\r"});
  }
  TypeAsAPerson(session, {"Typed into a JAM area"});
  Pause(150);
  session.Type("\x1b[21~");
  EXPECT_EQ(session.Wait(), 0) << session.Output();
  const std::vector<jam::JamStoredMessage> messages = Messages("FILES");
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[2].Subject(), "From the form");
  EXPECT_EQ(messages[2].Text.rfind("Typed into a JAM area\r", 0), 0u) << messages[2].Text;
  EXPECT_EQ(Problems("FILES"), "");
}

}  // namespace
}  // namespace korvald::e2e
