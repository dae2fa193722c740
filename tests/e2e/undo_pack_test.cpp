// korvald-undo after a pack has renumbered and moved the messages: each run
// finds its own messages by their key and no other run's, and runs from
// before keys are refused once they cannot be told apart.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "e2e/packer.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/message_base.h"
#include "msgbase/receipt.h"
#include "support/files.h"
#include "e2e/undo_support.h"

namespace korvald::e2e {
namespace {

// The headers of a run's messages: subject and all, the bytes a reader sees.
std::vector<std::string> HeadersWithSubject(const StoredBase& base, const std::string& subject) {
  std::vector<std::string> raw;
  for (const std::size_t r : RecordsWithSubject(base, subject)) raw.push_back(base.headers[r].raw);
  return raw;
}

// Two runs of one command within a minute (A and B) write the same headers
// but for their numbers. Once A is taken back and a pack has renumbered the
// base, B's messages stand at A's records with A's numbers, header for
// header byte-identical to A's as A wrote them: A must find nothing of its
// own there, and B must still find its messages wherever they went.
TEST(Undo, AfterAPackThatRenumbersEachRunFindsItsOwnMessagesAndNoOther) {
  std::unique_ptr<Installation> ra;
  std::vector<std::string> a_headers;
  std::string a, b;
  // Within one minute, or the headers differ anyway; the runs take a
  // fraction of a second, so a second try is only needed at a minute's end.
  bool one_minute = false;
  for (int attempt = 0; attempt < 3 && !one_minute; ++attempt) {
    ra = std::make_unique<Installation>();
    ra->MakeStandard(Users(3, 10, "Reader"));
    ASSERT_EQ(ra->Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
    a_headers = HeadersWithSubject(ReadBase(ra->BaseDir()), "Notice");
    ASSERT_EQ(ra->Korvald({"S", "10", "1", "notice.txt", "Notice"}).exit_code, 0);
    const StoredBase both = ReadBase(ra->BaseDir());
    one_minute = both.headers[0].time == both.headers[3].time && both.headers[0].date == both.headers[3].date;
  }
  ASSERT_TRUE(one_minute);
  const auto runs = Listed(*ra);
  ASSERT_EQ(runs.size(), 2u);
  b = runs[0].first;
  a = runs[1].first;

  const RunResult undo_a = Undo(*ra, {"--yes", a});
  ASSERT_EQ(undo_a.exit_code, 0) << undo_a.out << undo_a.err;
  EXPECT_TRUE(Contains(undo_a.out, "Deleted 3 messages of run " + a)) << undo_a.out;
  PackBase(ra->BaseDir());
  const StoredBase packed = ReadBase(ra->BaseDir());
  ASSERT_EQ(packed.headers.size(), 3u);
  // The trap is set: what stands at A's records now is, byte for byte,
  // what A wrote there.
  std::vector<std::string> now;
  for (const StoredHeader& h : packed.headers) now.push_back(h.raw);
  EXPECT_EQ(now, a_headers);
  EXPECT_EQ(Check(*ra).exit_code, 0) << Check(*ra).out;

  const auto listed = Listed(*ra);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, b);
  EXPECT_TRUE(Contains(listed[0].second, "\"Notice\"  3 messages")) << listed[0].second;

  const std::string before = BaseBytes(*ra);
  const RunResult again = Undo(*ra, {"--yes", a});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, ": 3 messages in its receipt.\n")) << again.out;
  EXPECT_TRUE(Contains(again.out, "0 messages to delete, 3 deleted or gone already.\nNothing to take back.")) << again.out;
  EXPECT_EQ(BaseBytes(*ra), before) << "B's messages were touched";

  const RunResult undo_b = Undo(*ra, {"--yes", b});
  ASSERT_EQ(undo_b.exit_code, 0) << undo_b.out << undo_b.err;
  EXPECT_TRUE(Contains(undo_b.out, "(record 0, moved by a pack from 3)  delete")) << undo_b.out;
  EXPECT_TRUE(Contains(undo_b.out, "Deleted 3 messages of run " + b)) << undo_b.out;
  ExpectDeletedExactly(packed, ReadBase(ra->BaseDir()), {0, 1, 2});
  EXPECT_EQ(Check(*ra).exit_code, 0);
  EXPECT_TRUE(Listed(*ra).empty());
}

// Runs written by a korvald before run keys: their messages carry no key,
// their receipt lines only record number and fingerprints. Written here as
// that korvald wrote them, through the base and by hand.
std::string LegacyRun(const Installation& ra, int recipients) {
  auto base = std::make_unique<msgbase::HudsonBase>();
  std::string id, lines;
  for (int i = 0; i < recipients; ++i) {
    EXPECT_TRUE(base->Open(Str255(ra.BaseDir().string())).ok());
    EXPECT_TRUE(base->Lock().ok());
    msgbase::MsgHdrRecord header;
    header.MsgAttr = msgbase::kMsgAttrPrivate | msgbase::kMsgAttrLocal;
    header.Board = 1;
    header.WhoTo = CountedStr<35>("Reader" + std::to_string(i));
    header.WhoFrom = CountedStr<35>("The Sysop");
    header.Subject = CountedStr<72>("Old");
    const std::string stream = "\x01PID: KORVALD v3.3\rHello\r\r\r--- KORVALD v3.3\r";
    const std::uint64_t record = ReadBase(ra.BaseDir()).headers.size();
    EXPECT_TRUE(base->AppendRecord(header, msgbase::CreateTextBlockList(stream)).ok());
    base->Unlock();
    EXPECT_TRUE(base->Close().ok());
    if (id.empty()) id = "20261224-230000-" + std::to_string(record);
    msgbase::ReceiptLine line = msgbase::LineFor(id, msgbase::FactsOfHeader(header, record), msgbase::TextFingerprint(stream));
    line.HasPlaceFreeCrc = false;
    lines += msgbase::FormatMessageLine(line);
  }
  const std::filesystem::path receipt = ra.BaseDir() / "KORVALD.RCP";
  korvald::testing::WriteFileBytes(receipt, ReadWhole(receipt) + msgbase::FormatRunLine({id, "2026-12-24 23:00:00", 1, "Old", ""}) + lines);
  return id;
}

// The same sequence with runs from before keys: they cannot be told apart
// after the pack, so neither is touched, both are listed as no longer
// undoable, and neither says "Nothing to take back".
TEST(Undo, RunsFromBeforeKeysAreRefusedOnceAPackHasMovedThem) {
  Installation ra;
  ra.MakeStandard(Users(3, 10, "Reader"));
  std::string a, b;
  bool one_minute = false;
  for (int attempt = 0; attempt < 3 && !one_minute; ++attempt) {
    std::filesystem::remove(ra.BaseDir() / "KORVALD.RCP");
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS"}) {
      std::filesystem::remove(ra.BaseDir() / name);
    }
    ra.WriteFile(ra.BaseDir() / "MSGTXT.BBS", "");
    a = LegacyRun(ra, 3);
    b = LegacyRun(ra, 3);
    const StoredBase both = ReadBase(ra.BaseDir());
    one_minute = both.headers[0].time == both.headers[3].time;
  }
  ASSERT_TRUE(one_minute);
  // Before a pack they are judged at their records, as always.
  ASSERT_EQ(Listed(ra).size(), 2u);
  const RunResult undo_a = Undo(ra, {"--yes", a});
  ASSERT_EQ(undo_a.exit_code, 0) << undo_a.out << undo_a.err;
  EXPECT_TRUE(Contains(undo_a.out, "Deleted 3 messages of run " + a)) << undo_a.out;

  PackBase(ra.BaseDir());
  const std::string before = BaseBytes(ra);
  const RunResult list = Undo(ra, {"--list"});
  EXPECT_EQ(list.exit_code, 0);
  for (const std::string& id : {a, b}) {
    EXPECT_TRUE(Contains(list.out, id + "  2026-12-24 23:00:00  board 1  \"Old\"  no longer undoable")) << list.out;
    const RunResult undo = Undo(ra, {"--yes", id});
    EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
    EXPECT_TRUE(Contains(undo.err, "korvald-undo: run " + id + " is no longer undoable")) << undo.err;
    EXPECT_FALSE(Contains(undo.out, "Nothing to take back")) << undo.out;
    EXPECT_EQ(BaseBytes(ra), before);
  }
}

}  // namespace
}  // namespace korvald::e2e
