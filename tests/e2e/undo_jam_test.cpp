// korvald-undo and JAM areas, through the binaries: a JAM run taken back the
// JAM way (the deleted attribute, ActiveMsgs down, ModCounter up) beside a
// Hudson run, the refusals naming the JAM base's own files, a kill at any
// instant of a JAM undo, and a run whose area is gone from MESSAGES.RA.
#include <gtest/gtest.h>

#include <functional>

#include "e2e/undo_support.h"
#include "msgbase/jam/jam_journal.h"
#include "msgbase/jam/plan.h"
#include "msgbase/jam/reader.h"

namespace korvald::e2e {
namespace {

// A JAM area beside the Hudson base: area 6 of MESSAGES.RA, its base at
// root/JAM/FILES with two messages of the BBS's, written by korvald-fixture.
void AddJamArea(const Installation& ra) {
  const std::filesystem::path description = ra.Root() / "jam-area.txt";
  korvald::testing::WriteFileBytes(
      description, "messages RA/MESSAGES.RA\n"
                   "  area 1 Name=\"General\" Typ=local\n"
                   "  area 6 Name=\"Files Talk\" Typ=local Jam=yes JamBase=\"" +
                       (ra.Root() / "JAM" / "FILES").string() +
                       "\"\n"
                       "jam JAM/FILES\n"
                       "  post From=\"Thomas Sysop\" To=\"All\" Subject=\"New uploads\" Text=\"Three new archives.\"\n"
                       "  post From=\"Anna Berger\" To=\"Thomas Sysop\" Subject=\"Re: New uploads\" Text=\"Thanks.\"\n");
  RunOptions options;
  options.args = {description.string(), ra.Root().string()};
  const RunResult r = e2e::Run(KORVALD_FIXTURE, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::filesystem::path JamFiles(const Installation& ra) { return ra.Root() / "JAM" / "FILES"; }

// A JAM base read back by byte offsets: the fixed header's counters, and
// each index entry with the 76 bytes of the header it points at.
struct StoredJam {
  std::uint32_t mod_counter = 0, active = 0;
  std::string fixed;  // the 1024 bytes
  std::string index, text;
  std::vector<std::string> headers;  // the 76 bytes, by index entry
  std::vector<std::string> whole;    // the headers with their subfields
  std::uint32_t Attribute(std::size_t n) const {
    return static_cast<std::uint32_t>(U16(headers[n], 52)) | static_cast<std::uint32_t>(U16(headers[n], 54)) << 16;
  }
};

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(U16(bytes, at)) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

StoredJam ReadJam(const Installation& ra) {
  StoredJam jam;
  const std::string jhr = ReadWhole(JamFiles(ra).string() + ".JHR");
  jam.index = ReadWhole(JamFiles(ra).string() + ".JDX");
  jam.text = ReadWhole(JamFiles(ra).string() + ".JDT");
  jam.fixed = jhr.substr(0, 1024);
  jam.mod_counter = U32(jhr, 8);
  jam.active = U32(jhr, 12);
  for (std::size_t e = 0; e + 8 <= jam.index.size(); e += 8) {
    const std::uint32_t at = U32(jam.index, e + 4);
    jam.headers.push_back(jhr.substr(at, 76));
    jam.whole.push_back(jhr.substr(at, 76 + U32(jhr, at + 8)));
  }
  return jam;
}

constexpr std::uint32_t kJamDeleted = 0x80000000;
constexpr std::uint32_t kJamRead = 0x00000008;

void SetJamAttribute(const Installation& ra, std::size_t entry, std::uint32_t attribute) {
  const std::string jdx = ReadWhole(JamFiles(ra).string() + ".JDX");
  std::fstream jhr(JamFiles(ra).string() + ".JHR", std::ios::in | std::ios::out | std::ios::binary);
  jhr.seekp(static_cast<std::streamoff>(U32(jdx, entry * 8 + 4) + 52));
  for (int i = 0; i < 4; ++i) jhr.put(static_cast<char>(attribute >> (8 * i)));
}

// Every entry of `deleted` deleted as JAM programs delete a message (the
// attribute, ActiveMsgs down and ModCounter up, nothing else); every other
// message exactly as before.
void ExpectJamDeletedExactly(const StoredJam& before, const StoredJam& after, const std::set<std::size_t>& deleted) {
  ASSERT_EQ(after.headers.size(), before.headers.size());
  EXPECT_EQ(after.index, before.index);
  EXPECT_EQ(after.text, before.text);
  for (std::size_t n = 0; n < after.headers.size(); ++n) {
    if (deleted.count(n) != 0) {
      EXPECT_EQ(after.Attribute(n), before.Attribute(n) | kJamDeleted) << n;
      EXPECT_EQ(after.whole[n].substr(0, 52), before.whole[n].substr(0, 52)) << n;
      EXPECT_EQ(after.whole[n].substr(56), before.whole[n].substr(56)) << n;
    } else {
      EXPECT_EQ(after.whole[n], before.whole[n]) << n;
    }
  }
  EXPECT_EQ(after.active, before.active - deleted.size());
  EXPECT_EQ(after.mod_counter, before.mod_counter + deleted.size());
  EXPECT_EQ(after.fixed.substr(16), before.fixed.substr(16));
  EXPECT_EQ(after.fixed.substr(0, 8), before.fixed.substr(0, 8));
}

RunResult CheckJam(const Installation& ra) {
  RunOptions options;
  options.args = {JamFiles(ra).string()};
  return e2e::Run(KORVALD_CHECK, options);
}

// korvald posts into a JAM area and korvald-undo takes that run back the
// JAM way, leaving the BBS's messages, a message read since and the Hudson
// base's run alone; the base is clean for korvald-check, and korvald-list
// shows the run's messages deleted.
TEST(Undo, AJamRunIsTakenBackTheJamWayAndNothingElse) {
  Installation ra;
  ra.MakeStandard(Users(4, 10, "Reader"));
  AddJamArea(ra);
  ASSERT_EQ(ra.Korvald({"S", "10", "6", "notice.txt", "Jam notice"}).exit_code, 0);
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "Hudson notice"}).exit_code, 0);
  // The second message of the run read by its recipient since.
  SetJamAttribute(ra, 3, ReadJam(ra).Attribute(3) | kJamRead);

  const auto runs = Listed(ra);
  ASSERT_EQ(runs.size(), 2u);
  const std::string id = IdOf(ra, "Jam notice");
  std::string jam_line;
  for (const auto& [run_id, line] : runs) {
    if (run_id == id) jam_line = line;
  }
  EXPECT_TRUE(Contains(jam_line, "board 6  \"Jam notice\"  4 messages (1 changed since)")) << jam_line;

  const StoredJam before = ReadJam(ra);
  const std::string hudson = BaseBytes(ra);
  const RunResult undo = Undo(ra, {"--yes", id});
  EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
  EXPECT_TRUE(Contains(undo.out, "(header at ")) << undo.out;
  EXPECT_TRUE(Contains(undo.out, "changed since the run (received, replied to or edited): left alone")) << undo.out;
  EXPECT_TRUE(Contains(undo.out, "Deleted 3 messages of run " + id)) << undo.out;
  const StoredJam after = ReadJam(ra);
  ExpectJamDeletedExactly(before, after, {2, 4, 5});
  EXPECT_EQ(BaseBytes(ra), hudson);
  RunResult check = CheckJam(ra);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_TRUE(Contains(check.out, ": 6 messages, 3 of them not deleted; no problems")) << check.out;
  RunOptions list;
  list.args = {"--brief", "--area", "6"};
  list.env = {{"RA", ra.RaDir().string()}};
  const RunResult listed = e2e::Run(KORVALD_LIST, list);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  int deleted = 0;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) deleted += Contains(line, "Jam notice") && Contains(line, " deleted") ? 1 : 0;
  EXPECT_EQ(deleted, 3) << listed.out;

  const RunResult forced = Undo(ra, {"--yes", "--force", id});
  EXPECT_EQ(forced.exit_code, 0) << forced.out << forced.err;
  ExpectJamDeletedExactly(after, ReadJam(ra), {3});
  EXPECT_EQ(CheckJam(ra).exit_code, 0);
  const auto left = Listed(ra);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(Contains(left[0].second, "\"Hudson notice\"")) << left[0].second;
}

// What keeps korvald-undo from a JAM base is said in the JAM base's own
// files, and nothing is deleted.
TEST(Undo, RefusalsOfAJamBaseNameItsOwnFiles) {
  struct Case {
    const char* what;
    bool root_only;
    std::function<void(const Installation&)> plant;
    std::string said;
  };
  // A journal of a deletion korvald would plan here, but of other files
  // (copied from another base).
  const auto foreign = [](const Installation& ra) {
    namespace jam = msgbase::jam;
    jam::JamFiles files;
    ASSERT_TRUE(files.Open(JamFiles(ra).string()).ok());
    jam::JamState state;
    ASSERT_TRUE(jam::ReadJamState(files, &state).ok());
    jam::JamMessageHeader header;
    const StoredJam stored = ReadJam(ra);
    ASSERT_TRUE(jam::ReadJamMessageHeader(files, U32(stored.index, 2 * 8 + 4), &header).ok());
    jam::JamPlan plan;
    ASSERT_FALSE(jam::PlanJamDelete(files, state, 3, header, &plan));
    msgbase::Journal journal;
    jam::FillJamJournal(plan, {msgbase::FileId{77, 1}, {77, 2}, {77, 3}, {77, 4}}, false, "korvald run 20261224-230000-0",
                        &journal);
    const std::vector<std::uint8_t> bytes = msgbase::EncodeJournal(journal);
    korvald::testing::WriteFileBytes(JamFiles(ra).string() + ".JRK", std::string(bytes.begin(), bytes.end()));
  };
  const Case cases[] = {
      {"a journal of other files", false, foreign,
       "korvald-undo: nothing was deleted: FILES.JRK holds the record of an interrupted run and another program has "
       "written to the base since (it was written for other files than this base's); run korvald-check, mend what it "
       "finds with your JAM tool, then delete FILES.JRK"},
      {"a journal another account could have written", true,
       [&](const Installation& ra) {
         foreign(ra);
         ASSERT_EQ(chown((JamFiles(ra).string() + ".JRK").c_str(), 65534, 65534), 0);
       },
       "FILES.JRK not used: it belongs to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && geteuid() != 0) continue;
    Installation ra;
    ra.MakeStandard(Users(3, 10, "Reader"));
    AddJamArea(ra);
    ASSERT_EQ(ra.Korvald({"S", "10", "6", "notice.txt", "Notice"}).exit_code, 0);
    const std::string id = IdOf(ra, "Notice");
    c.plant(ra);
    const StoredJam before = ReadJam(ra);
    const RunResult undo = Undo(ra, {"--yes", id});
    EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
    EXPECT_TRUE(Contains(undo.err, c.said)) << undo.err;
    EXPECT_FALSE(Contains(undo.err, "MSGRBK.BBS")) << undo.err;
    ExpectJamDeletedExactly(before, ReadJam(ra), {});
  }
}

// A JAM area given up in MESSAGES.RA after a run posted there: the run's
// line in the receipt beside the base still names its base, which is
// found beside that receipt and taken back in.
TEST(Undo, AJamRunIsFoundByItsReceiptOnceItsAreaIsGone) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  AddJamArea(ra);
  // A second JAM area in the same directory, whose receipt the run shares.
  const std::filesystem::path description = ra.Root() / "more.txt";
  korvald::testing::WriteFileBytes(description, "jam JAM/OTHER\n"
                                                "  post From=\"Thomas Sysop\" To=\"All\" Subject=\"Hi\" Text=\"Hi.\"\n");
  RunOptions fixture;
  fixture.args = {description.string(), ra.Root().string()};
  ASSERT_EQ(e2e::Run(KORVALD_FIXTURE, fixture).exit_code, 0);
  ASSERT_EQ(ra.Korvald({"S", "10", "6", "notice.txt", "Notice"}).exit_code, 0);
  const std::string id = IdOf(ra, "Notice");
  // Area 6 is gone; area 7 is the other base in the same directory.
  korvald::testing::WriteFileBytes(description, "messages RA/MESSAGES.RA\n"
                                                "  area 1 Name=\"General\" Typ=local\n"
                                                "  area 7 Name=\"Other\" Typ=local Jam=yes JamBase=\"" +
                                                    (ra.Root() / "JAM" / "OTHER").string() + "\"\n");
  ASSERT_EQ(e2e::Run(KORVALD_FIXTURE, fixture).exit_code, 0);

  const auto runs = Listed(ra);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(Contains(runs[0].second, id + "  ")) << runs[0].second;
  EXPECT_TRUE(Contains(runs[0].second, "board 6  \"Notice\"  3 messages")) << runs[0].second;
  const StoredJam before = ReadJam(ra);
  const std::string other = ReadWhole(ra.Root() / "JAM" / "OTHER.JHR");
  const RunResult undo = Undo(ra, {"--yes", id});
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  ExpectJamDeletedExactly(before, ReadJam(ra), {2, 3, 4});
  EXPECT_EQ(ReadWhole(ra.Root() / "JAM" / "OTHER.JHR"), other);
  EXPECT_TRUE(Listed(ra).empty());
}

// Kills at random instants of the undo of a JAM run, each on a fresh copy
// of one base: every message stays whole, deleted or not, ActiveMsgs
// counts what is live unless a journal says a deletion was cut off (which
// korvald-check then names), and the next undo finishes the job.
TEST(Undo, AKillDuringAJamUndoLeavesEveryMessageWholeDeletedOrNot) {
  constexpr int kRun = 300;
  Installation prepared;
  prepared.MakeStandard(Users(kRun, 10, "Reader"));
  AddJamArea(prepared);
  ASSERT_EQ(prepared.Korvald({"S", "10", "6", "notice.txt", "Notice"}).exit_code, 0);
  const std::string id = IdOf(prepared, "Notice");
  const StoredJam before = ReadJam(prepared);
  std::set<std::size_t> run;
  for (std::size_t n = 2; n < 2 + kRun; ++n) run.insert(n);

  const auto fresh = [&](Installation& ra) {
    ra.MakeStandard(Users(kRun, 10, "Reader"));
    AddJamArea(ra);
    for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR", ".JRK"}) {
      std::filesystem::copy_file(JamFiles(prepared).string() + ext, JamFiles(ra).string() + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::copy_file(prepared.Root() / "JAM" / "KORVALD.RCP", ra.Root() / "JAM" / "KORVALD.RCP");
  };
  std::chrono::microseconds whole{};
  {
    Installation ra;
    fresh(ra);
    whole = UndoKilledAfter(ra, id, std::chrono::microseconds(-1));
    ASSERT_EQ(ReadJam(ra).active, 2u) << "the undo itself failed";
  }

  std::mt19937 random(8765);
  int cut_in_the_middle = 0;
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Installation ra;
    fresh(ra);
    UndoKilledAfter(ra, id, std::chrono::microseconds(random() % static_cast<unsigned>(whole.count() + 1)));

    const StoredJam now = ReadJam(ra);
    ASSERT_EQ(now.headers.size(), before.headers.size());
    EXPECT_EQ(now.index, before.index);
    EXPECT_EQ(now.text, before.text);
    std::size_t deleted = 0;
    for (std::size_t n = 0; n < now.headers.size(); ++n) {
      const bool marked = (now.Attribute(n) & kJamDeleted) != 0;
      EXPECT_EQ(now.Attribute(n) & ~kJamDeleted, before.Attribute(n)) << n;
      EXPECT_EQ(now.whole[n].substr(56), before.whole[n].substr(56)) << n;
      if (n < 2) {
        EXPECT_FALSE(marked) << "the BBS's message " << n;
      }
      deleted += marked ? 1 : 0;
    }
    if (deleted > 0 && deleted < kRun) ++cut_in_the_middle;
    const RunResult check = CheckJam(ra);
    if (check.exit_code != 0) {
      // A deletion cut off between its header and the fixed header: the
      // journal says so, and what ActiveMsgs then disagrees by follows from it.
      EXPECT_TRUE(Contains(check.out, "FILES.JRK holds the journal of an interrupted change: korvald-undo of run " +
                                          id + " was cut off deleting message #"))
          << check.out;
    } else {
      EXPECT_EQ(now.active, before.active - deleted);
    }

    const RunResult last = Undo(ra, {"--yes", id});
    EXPECT_EQ(last.exit_code, 0) << last.out << last.err;
    ExpectJamDeletedExactly(before, ReadJam(ra), run);
    const RunResult clean = CheckJam(ra);
    EXPECT_EQ(clean.exit_code, 0) << clean.out;
  }
  EXPECT_GT(cut_in_the_middle, 3) << "the kills came too late to test anything";
}

}  // namespace
}  // namespace korvald::e2e
