// The receipt names every message a run wrote, before its first byte, and
// judging a line against the base tells the run's own message from
// anything else that could stand at its record.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msgbase/message_text.h"
#include "msgbase/hudson/reader.h"
#include "msgbase/receipt.h"
#include "msgbase/run_judge.h"
#include "msgbase/hudson/store_fixture.h"
#include "msgbase/write_faults.h"
#include "platform/file.h"
#include "platform/syscalls.h"
#include "msgbase/receipt_support.h"

namespace korvald::msgbase::testing {
namespace {

TEST(Receipt, LinesReadBackAsWrittenAndCutOnesReadAsNothing) {
  const ReceiptRun run{"20261224-221000-5", "2026-12-24 22:10:00", 3, "Changes \xe2\x97\x8b tabbed", kKey};
  const ReceiptLine line = LineFor(run.Id, FactsOfHeader(SampleHeader(), 5), 0x1234abcd);
  const std::string run_text = FormatRunLine(run);
  const std::string line_text = FormatMessageLine(line);
  // A name's tab is a glyph in the line, never a field break.
  EXPECT_EQ(std::count(line_text.begin(), line_text.end(), '\t'), 10);

  const ReceiptBook book = ParseReceipt("# comment\n" + run_text + line_text);
  ASSERT_EQ(book.Runs.size(), 1u);
  EXPECT_EQ(book.Runs[0].Id, run.Id);
  EXPECT_EQ(book.Runs[0].Started, run.Started);
  EXPECT_EQ(book.Runs[0].Board, 3u);
  EXPECT_EQ(book.Runs[0].Subject, run.Subject);
  EXPECT_EQ(book.Runs[0].Key, kKey);
  ASSERT_EQ(book.Messages.size(), 1u);
  const ReceiptLine& back = book.Messages[0];
  EXPECT_EQ(back.RunId, run.Id);
  EXPECT_EQ(back.Place, 5u);
  EXPECT_EQ(back.Number, 41u);
  EXPECT_EQ(back.Board, 3u);
  EXPECT_EQ(back.Date, "12-24-26");
  EXPECT_EQ(back.Time, "22:10");
  EXPECT_EQ(back.Recipient, line.Recipient);
  EXPECT_EQ(back.HeaderCrc, PrintOf(SampleHeader()).Header);
  EXPECT_EQ(back.TextCrc, 0x1234abcdu);
  EXPECT_TRUE(back.HasPlaceFreeCrc);
  EXPECT_EQ(back.PlaceFreeCrc, PrintOf(SampleHeader()).PlaceFree);

  // A receipt saved by a DOS editor, its line ends CR LF, reads the same.
  const ReceiptBook dos = ParseReceipt("# comment\r\n" + run_text.substr(0, run_text.size() - 1) + "\r\n" +
                                       line_text.substr(0, line_text.size() - 1) + "\r\n");
  ASSERT_EQ(dos.Runs.size(), 1u);
  EXPECT_EQ(dos.Runs[0].Subject, run.Subject);
  ASSERT_EQ(dos.Messages.size(), 1u);
  EXPECT_EQ(dos.Messages[0].TextCrc, 0x1234abcdu);

  // Every cut of the message line after its run's line, whether the next
  // run's line end then closes it or not, reads as no line at all: one cut
  // before its last field has the shape of a line of a run without a key,
  // which its run is not.
  for (std::size_t cut = 0; cut + 1 < line_text.size(); ++cut) {
    const std::string torn = run_text + line_text.substr(0, cut);
    EXPECT_TRUE(ParseReceipt(torn).Messages.empty()) << cut;
    EXPECT_TRUE(ParseReceipt(torn + "\n").Messages.empty()) << cut;
  }

  // A run written before keys: five fields, its lines ten.
  ReceiptRun old_run = run;
  old_run.Key.clear();
  ReceiptLine old_line = line;
  old_line.HasPlaceFreeCrc = false;
  const ReceiptBook old = ParseReceipt(FormatRunLine(old_run) + FormatMessageLine(old_line));
  ASSERT_EQ(old.Runs.size(), 1u);
  EXPECT_TRUE(old.Runs[0].Key.empty());
  ASSERT_EQ(old.Messages.size(), 1u);
  EXPECT_FALSE(old.Messages[0].HasPlaceFreeCrc);
  const char* const strangers[] = {
      "msg\tX\t1\t2\t3\t4\t5\t6\t0000000g\t00000000\n",   // not hex
      "msg\tX\t-1\t2\t3\t4\t5\t6\t00000000\t00000000\n",  // no record number
      "msg\t\t1\t2\t3\t4\t5\t6\t00000000\t00000000\n",    // no run
      "msg\tX\t1\t2\t3\t4\t5\t6\t00000000\t00000000\textra\n",
      "run\tX\t2026\tseven\tSubject\n",
      "run\tX\t2026\t1\tSubject\t0123456789ABCDEF\n",  // a key in capitals is none of ours
      "run\tX\t2026\t1\tSubject\t0123456789abcde\n",
      "msg\tX\t1\t2\t3\t4\t5\t6\t00000000\t00000000\t0000000\n",
  };
  for (const char* stranger : strangers) {
    const ReceiptBook other = ParseReceipt(stranger);
    EXPECT_TRUE(other.Messages.empty() && other.Runs.empty()) << stranger;
  }
}

// Lines of a run without a key give way to a later line for the same
// record and number (the rolled-back message's record taken by the next);
// a keyed run's lines all stay, as a pack may have moved their messages.
// The line the run writes, built in its fixed buffer, is the line of the
// format byte for byte: names as glyphs, numbers in decimal, the CRCs as
// eight lower-case hex digits.
TEST(Receipt, TheLineARunWritesIsTheFormatsLine) {
  struct Case {
    const char* what;
    std::string to, date, time;
    std::uint16_t number;
    std::uint8_t board;
    std::uint64_t record;
    std::string to_glyphs, date_glyphs, time_glyphs;
  };
  const Case cases[] = {
      {"a plain name", "Anna", "12-24-26", "22:10", 41, 3, 5, "Anna", "12-24-26", "22:10"},
      {"controls and a tab in the name", std::string("A\tB\r\n\0", 6), "12-24-26", "22:10", 1, 1, 0,
       "A\xe2\x97\x8b" "B\xe2\x99\xaa\xe2\x97\x99 ", "12-24-26", "22:10"},
      {"the longest name, every glyph three bytes", std::string(35, '\xDB'), "", "", 65534, 200,
       std::uint64_t{1} << 40, [] {
         std::string s;
         for (int i = 0; i < 35; ++i) s += "\xe2\x96\x88";
         return s;
       }(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgHdrRecord h = SampleHeader();
    h.WhoTo = CountedStr<35>(c.to);
    h.PostDate = CountedStr<8>(c.date);
    h.PostTime = CountedStr<5>(c.time);
    h.MsgNum = c.number;
    h.Board = c.board;
    char hex[3][9];
    std::snprintf(hex[0], sizeof hex[0], "%08x", static_cast<unsigned>(PrintOf(h).Header));
    std::snprintf(hex[1], sizeof hex[1], "%08x", 0xabcdef01u);
    std::snprintf(hex[2], sizeof hex[2], "%08x", static_cast<unsigned>(PrintOf(h).PlaceFree));
    const std::string expected = "msg\t20261224-221000-5\t" + std::to_string(c.record) + "\t" +
                                 std::to_string(c.number) + "\t" + std::to_string(c.board) + "\t" + c.date_glyphs +
                                 "\t" + c.time_glyphs + "\t" + c.to_glyphs + "\t" + hex[0] + "\t" + hex[1] + "\t" +
                                 hex[2] + "\n";
    char buffer[kLongestLine];
    const MessageFacts facts = FactsOfHeader(h, c.record);
    EXPECT_EQ(PutMessageLine(buffer, "20261224-221000-5", facts, 0xabcdef01u), expected);
    EXPECT_EQ(FormatMessageLine(LineFor("20261224-221000-5", facts, 0xabcdef01u)), expected);
    // What a pack rewrites counts as zeros.
    MsgHdrRecord placeless = h;
    placeless.MsgNum = 0;
    placeless.StartBlock = 0;
    EXPECT_EQ(PrintOf(h).PlaceFree, PrintOf(placeless).Header);
  }
}

TEST(Receipt, OnlyLinesOfRunsWithoutAKeyGiveWayToALaterLineForTheirRecord) {
  MsgHdrRecord h = SampleHeader();
  struct Case {
    const char* key;
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{"", {"A6", "B5", "C7"}}, Case{kKey, {"A5", "A6", "B5", "C7"}}}) {
    SCOPED_TRACE(*c.key == 0 ? "without keys" : "with keys");
    std::string text;
    for (const char* run : {"A", "B", "C"}) text += FormatRunLine(ReceiptRun{run, "2026-12-24 22:10:00", 3, "S", c.key});
    for (const auto& [run, record] : std::vector<std::pair<std::string, int>>{{"A", 5}, {"A", 6}, {"B", 5}, {"C", 7}}) {
      ReceiptLine line = LineFor(run, FactsOfHeader(h, record), 1);
      line.HasPlaceFreeCrc = *c.key != 0;
      text += FormatMessageLine(line);
    }
    // Fed in pieces of every size, the book is the same.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
      ReceiptReader reader;
      for (std::size_t at = 0; at < text.size(); at += piece) reader.Feed(std::string_view(text).substr(at, piece));
      const ReceiptBook book = reader.Finish();
      std::vector<std::string> got;
      for (const ReceiptLine& line : book.Messages) got.push_back(line.RunId + std::to_string(line.Place));
      EXPECT_EQ(got, c.expected) << piece;
    }
  }
  // A line a filter does not want is not kept at all, and a line longer
  // than any of ours is passed over, and the next one read.
  ReceiptReader filtered([](const ReceiptLine& line) { return line.Place != 2; });
  filtered.Feed(FormatMessageLine(LineFor("D", FactsOfHeader(h, 2), 1)) + std::string(5000, 'x') + "\n" +
                FormatMessageLine(LineFor("D", FactsOfHeader(h, 1), 1)));
  const ReceiptBook book = filtered.Finish();
  ASSERT_EQ(book.Messages.size(), 1u);
  EXPECT_EQ(book.Messages[0].Place, 1u);
}

TEST(Receipt, AMessageIsJudgedByWhatItWasWhenWrittenAndByItsRunsKey) {
  const std::string text = "\x01PID: KORVALD v3.3\r" + RunKeyLine(kKey) + "Hello\r";
  const ReceiptRun run{"R", "2026-12-24 22:10:00", 3, "Changes", kKey};
  const ReceiptLine line = LineFor("R", FactsOfHeader(SampleHeader(), 5), TextFingerprint(text));
  struct Case {
    const char* what;
    void (*change)(MsgHdrRecord&, std::string&);
    MessageVerdict here;       // at the line's record
    MessageVerdict elsewhere;  // found at another record, after a pack
  };
  const Case cases[] = {
      {"as written", [](MsgHdrRecord&, std::string&) {}, MessageVerdict::kOurs, MessageVerdict::kOurs},
      {"read once", [](MsgHdrRecord& h, std::string&) { h.TimesRead = 1; }, MessageVerdict::kChanged,
       MessageVerdict::kChanged},
      {"received", [](MsgHdrRecord& h, std::string&) { h.MsgAttr |= kMsgAttrReceived; }, MessageVerdict::kChanged,
       MessageVerdict::kChanged},
      {"replied to", [](MsgHdrRecord& h, std::string&) { h.NextReply = 50; }, MessageVerdict::kChanged,
       MessageVerdict::kChanged},
      {"subject edited", [](MsgHdrRecord& h, std::string&) { h.Subject = CountedStr<72>("Changes!"); },
       MessageVerdict::kChanged, MessageVerdict::kChanged},
      {"text edited", [](MsgHdrRecord&, std::string& t) { t += "P.S.\r"; }, MessageVerdict::kChanged,
       MessageVerdict::kChanged},
      {"text moved, same text", [](MsgHdrRecord& h, std::string&) { h.StartBlock = 90; }, MessageVerdict::kChanged,
       MessageVerdict::kOurs},
      {"renumbered and moved by a pack",
       [](MsgHdrRecord& h, std::string&) {
         h.MsgNum = 7;
         h.StartBlock = 2;
       },
       MessageVerdict::kGone, MessageVerdict::kOurs},
      {"deleted", [](MsgHdrRecord& h, std::string&) { h.MsgAttr |= kMsgAttrDeleted; }, MessageVerdict::kDeleted,
       MessageVerdict::kDeleted},
      {"another number", [](MsgHdrRecord& h, std::string&) { h.MsgNum = 42; }, MessageVerdict::kGone,
       MessageVerdict::kOurs},
      {"another board", [](MsgHdrRecord& h, std::string&) { h.Board = 4; }, MessageVerdict::kGone,
       MessageVerdict::kGone},
      {"another minute", [](MsgHdrRecord& h, std::string&) { h.PostTime = CountedStr<5>("22:11"); },
       MessageVerdict::kGone, MessageVerdict::kGone},
      {"another day", [](MsgHdrRecord& h, std::string&) { h.PostDate = CountedStr<8>("12-25-26"); },
       MessageVerdict::kGone, MessageVerdict::kGone},
      {"another recipient", [](MsgHdrRecord& h, std::string&) { h.WhoTo = CountedStr<35>("Anna"); },
       MessageVerdict::kGone, MessageVerdict::kGone},
      // Another run of the same command in the same minute wrote these
      // very bytes but for its key.
      {"another run's key",
       [](MsgHdrRecord&, std::string& t) { t.replace(t.find(kKey), 16, "fedcba9876543210"); },
       MessageVerdict::kGone, MessageVerdict::kGone},
      {"no key", [](MsgHdrRecord&, std::string& t) { t.erase(t.find("\x01KORVALD-RUN"), kRunKeyLineLength); },
       MessageVerdict::kGone, MessageVerdict::kGone},
      {"deleted, another run's key",
       [](MsgHdrRecord& h, std::string& t) {
         h.MsgAttr |= kMsgAttrDeleted;
         t.replace(t.find(kKey), 16, "fedcba9876543210");
       },
       MessageVerdict::kGone, MessageVerdict::kGone},
  };
  for (const Case& c : cases) {
    MsgHdrRecord header = SampleHeader();
    std::string now = text;
    c.change(header, now);
    EXPECT_EQ(JudgeMessage(run, line, FactsOfHeader(header, 5), FactsOf(now)), c.here) << c.what;
    EXPECT_EQ(JudgeMessage(run, line, FactsOfHeader(header, 5), FactsOf(now), MessagePlace::kElsewhere), c.elsewhere) << c.what;
  }

  // A run written before keys is judged at its record only, and never by
  // a message that carries a key.
  const std::string old_text = "\x01PID: KORVALD v3.3\rHello\r";
  const ReceiptRun old_run{"R", "2026-12-24 22:10:00", 3, "Changes", ""};
  ReceiptLine old_line = LineFor("R", FactsOfHeader(SampleHeader(), 5), TextFingerprint(old_text));
  old_line.HasPlaceFreeCrc = false;
  EXPECT_EQ(JudgeMessage(old_run, old_line, FactsOfHeader(SampleHeader(), 5), FactsOf(old_text)), MessageVerdict::kOurs);
  EXPECT_EQ(JudgeMessage(old_run, old_line, FactsOfHeader(SampleHeader(), 5), FactsOf(old_text), MessagePlace::kElsewhere),
            MessageVerdict::kGone);
  EXPECT_EQ(JudgeMessage(old_run, old_line, FactsOfHeader(SampleHeader(), 5), FactsOf(text)), MessageVerdict::kGone);
}

TEST(Receipt, TheKeyIsReadFromTheLeadingControlLinesOnly) {
  const std::string line = RunKeyLine(kKey);
  EXPECT_EQ(line.size(), kRunKeyLineLength);
  EXPECT_EQ(RunKeyOf("\x01PID: X\r" + line + "text\r"), std::optional<std::string>(kKey));
  EXPECT_EQ(RunKeyOf(line), std::optional<std::string>(kKey));
  EXPECT_EQ(RunKeyOf("\x01PID: X\rtext\r" + line), std::nullopt) << "a body line is no control line";
  EXPECT_EQ(RunKeyOf("\x01KORVALD-RUN: 0123\r"), std::nullopt);
  EXPECT_EQ(RunKeyOf("\x01KORVALD-RUN: 0123456789ABCDEF\r"), std::nullopt);
  const std::string made = MakeRunKey();
  EXPECT_EQ(RunKeyOf(RunKeyLine(made)), std::optional<std::string>(made));
  EXPECT_NE(MakeRunKey(), made);
}


// Each run line names its base by kind and path; the lines of 3.3.1 (no
// key) and of the runs before bases were named are a Hudson base's.
TEST(Receipt, RunsNameTheirBaseAndOlderRunsAreTheHudsonBases) {
  ReceiptRun jam{"J", "2026-12-24 22:10:00", 250, "Big\tnews", kKey};
  jam.NamesBase = true;
  jam.Kind = BaseKind::kJam;
  jam.BasePath = "C:\\RA\\JAM\\BIGECHO";
  EXPECT_EQ(FormatRunLine(jam), "run\tJ\t2026-12-24 22:10:00\t250\tBig\tnews\t" + std::string(kKey) +
                                    "\tjam\tC:\\RA\\JAM\\BIGECHO\n");
  ReceiptRun named = jam;
  named.Subject = "Big news";
  const ReceiptRun keyed{"K", "2026-12-24 22:10:00", 3, "Keyed", kKey};
  const ReceiptRun old{"O", "2026-12-24 22:10:00", 3, "Old", ""};
  const ReceiptBook book = ParseReceipt(FormatRunLine(named) + FormatRunLine(keyed) + FormatRunLine(old) +
                                        "run\tU\t2026-12-24 22:10:00\t3\tS\t" + kKey + "\tsquish\tC:\\SQ\n");
  ASSERT_EQ(book.Runs.size(), 3u) << "a kind of base not known names none";
  EXPECT_TRUE(book.Runs[0].NamesBase);
  EXPECT_EQ(book.Runs[0].Kind, BaseKind::kJam);
  EXPECT_EQ(book.Runs[0].BasePath, "C:\\RA\\JAM\\BIGECHO");
  for (const ReceiptRun* run : {&book.Runs[1], &book.Runs[2]}) {
    EXPECT_FALSE(run->NamesBase);
    EXPECT_TRUE(run->Of(HudsonAt("/srv/ra/msgbase/")));
    EXPECT_FALSE(run->Of({BaseKind::kJam, Str255("C:\\RA\\JAM\\BIGECHO")}));
  }
  // A JAM base is told by its name, whatever path leads to it; other JAM
  // bases in the same directory are others.
  struct Case {
    const char* path;
    bool same;
  };
  for (const Case c : {Case{"C:\\RA\\JAM\\BIGECHO", true}, Case{"d:/bbs/jam/bigecho", true},
                       Case{"C:\\RA\\JAM\\BIGECHO2", false}, Case{"C:\\RA\\JAM\\LOCAL", false}}) {
    EXPECT_EQ(book.Runs[0].Of({BaseKind::kJam, Str255(c.path)}), c.same) << c.path;
  }
  EXPECT_FALSE(book.Runs[0].Of(HudsonAt("C:\\RA\\JAM\\")));
  EXPECT_EQ(ReceiptDirectoryOf({BaseKind::kJam, Str255("C:\\RA\\JAM\\BIGECHO")}), "C:\\RA\\JAM\\");
  EXPECT_EQ(ReceiptDirectoryOf({BaseKind::kJam, Str255("BIGECHO")}), "");
  EXPECT_EQ(ReceiptDirectoryOf(HudsonAt("C:\\RA\\MSGBASE\\")), "C:\\RA\\MSGBASE\\");
}

// Read for one base, a receipt shared with another leaves the other's runs
// out, lines and all, even a line that names a place and prints that fit
// a message of this base.
TEST(Receipt, ReadForOneBaseTheRunsOfAnotherAreLeftOut) {
  ReceiptRun jam{"J", "2026-12-24 22:10:00", 3, "Big news", kKey};
  jam.NamesBase = true;
  jam.Kind = BaseKind::kJam;
  jam.BasePath = "C:\\RA\\MSGBASE\\BIGECHO";
  ReceiptRun hudson = jam;
  hudson.Id = "H";
  hudson.Kind = BaseKind::kHudson;
  hudson.BasePath = "C:\\RA\\MSGBASE\\";
  const MessageFacts facts = FactsOfHeader(SampleHeader(), 5);
  const std::string text = FormatRunLine(jam) + FormatMessageLine(LineFor("J", facts, 1)) + FormatRunLine(hudson) +
                           FormatMessageLine(LineFor("H", facts, 1)) + FormatMessageLine(LineFor("J", facts, 1));
  const BasePlace here = HudsonAt("C:\\RA\\MSGBASE\\");
  ReceiptReader reader({}, [&](const ReceiptRun& run) { return run.Of(here); });
  reader.Feed(text);
  const ReceiptBook book = reader.Finish();
  ASSERT_EQ(book.Runs.size(), 1u);
  EXPECT_EQ(book.Runs[0].Id, "H");
  EXPECT_EQ(book.Runs[0].Lines, 1u);
  ASSERT_EQ(book.Messages.size(), 1u);
  EXPECT_EQ(book.Messages[0].RunId, "H");
  EXPECT_EQ(ParseReceipt(text).Runs.size(), 2u);
}

}  // namespace
}  // namespace korvald::msgbase::testing
