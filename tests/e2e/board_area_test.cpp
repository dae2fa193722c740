// MESSAGES.RA beside CONFIG.RA says what each board is: a board that is no
// area, or a JAM area whose record names no base, gets nothing posted, an area whose private
// mail RA treats unusually gets a warning, and every run names the area.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

const std::string kMarker = "\u25A0 ";

struct HandArea {
  std::string name;  // empty: an unused record
  std::uint8_t typ = 0, kinds = 0, attribute = 0;
  std::string jam_path = {};
};

// MESSAGES.RA written out byte by byte at RemoteAccess 2.00's offsets,
// 224 bytes per area, with something in every byte that is not read.
std::string MessagesRa(const std::vector<HandArea>& areas) {
  std::string file;
  for (const HandArea& area : areas) {
    std::string record(224, area.name.empty() ? '\0' : '\x11');
    record[4] = static_cast<char>(area.name.size());
    record.replace(5, area.name.size(), area.name);
    record[45] = static_cast<char>(area.typ);
    record[46] = static_cast<char>(area.kinds);
    record[47] = static_cast<char>(area.attribute);
    record[145] = static_cast<char>(area.jam_path.size());
    record.replace(146, area.jam_path.size(), area.jam_path);
    file += record;
  }
  return file;
}

// Board 1 local, 2 read-only, 3 unused, 4 JAM, 5 echomail and public-only,
// 6 netmail; the file ends there.
const std::vector<HandArea> kAreas = {
    {"General", 0, 0, 0x08},  {"Announcements", 0, 3, 0}, {"", 0, 0, 0},
    {"Files Talk", 0, 0, 0x80}, {"FidoNet Sysops", 2, 2, 0}, {"Netmail", 1, 1, 0},
};

// Googletest builds a new fixture for each test, so every test starts with its own installation
// and an empty base. Runs within one test share that base and add to it.
class BoardArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ra_.MakeStandard(SampleUsers());
    ra_.WriteFile(ra_.RaDir() / "messages.ra", MessagesRa(kAreas));  // any letter case will do
  }
  // Scans for level 10 and writes to handles. Three of the sample users match, so a successful
  // call adds three messages.
  RunResult Post(const std::string& board, std::map<std::string, std::string> env = {}) {
    return ra_.Korvald({"S", "10", board, "notice.txt", "Changes", "A"}, std::move(env));
  }

  Installation ra_;
};

TEST_F(BoardArea, AHudsonAreaIsNamedOnceBeforeTheFirstProgressLine) {
  const RunResult r = Post("1");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string named = kMarker + "Board [1] is the message area [General]\n";
  // One joined string pins the order as well as the wording: the scan line, the area line, a blank
  // line, then the first posting.
  EXPECT_TRUE(Contains(r.out, kMarker + "Checking for users with Security Level [10]\n" + named + "\n" + kMarker +
                                  "Posting [NOTICE.TXT]"))
      << r.out;
  // The first and the last occurrence are at the same place only if the line is there once.
  EXPECT_EQ(r.out.find(named), r.out.rfind(named));
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBase(ra_.BaseDir()).headers.size(), 3u);
}

TEST_F(BoardArea, NoAreaAndAJamAreaPostNothing) {
  struct Case {
    std::string board, line, hint;
  } const cases[] = {
      {"3", "Board [3] is not a message area: MESSAGES.RA has no area 3.", "has no area 3 (its record is unused"},
      {"7", "Board [7] is not a message area: MESSAGES.RA has no area 7.", "or the file ends before it"},
      {"4", "Board [4] (Files Talk) is a JAM area without a JAM base path.",
       "RA keeps area 4 (Files Talk) in a JAM base, but its record in MESSAGES.RA names no path for it"},
  };
  for (const Case& c : cases) {
    const RunResult r = Post(c.board);
    EXPECT_EQ(r.exit_code, 0) << c.board;
    EXPECT_TRUE(Contains(r.out, c.line + "\n")) << c.board << "\n" << r.out;
    EXPECT_FALSE(Contains(r.out, "Posting")) << r.out;
    EXPECT_TRUE(Contains(r.err, c.hint)) << r.err;
    EXPECT_TRUE(Contains(r.err, (ra_.RaDir() / "messages.ra").string()) || c.board == "4") << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(ReadBase(ra_.BaseDir()).headers.empty()) << c.board;
    EXPECT_EQ(Post(c.board, {{"KORVALD_EXIT_STATUS", "1"}}).exit_code, 1) << "a refusal, for a script";
    EXPECT_FALSE(std::filesystem::exists(ra_.WorkDir() / "KORVALD.$$$")) << c.board;
  }
  EXPECT_FALSE(std::filesystem::exists(ra_.BaseDir() / "MSGHDR.BBS"));
}

TEST_F(BoardArea, UnusualAreasAreWarnedOfAndPostedTo) {
  struct Case {
    std::string board;
    std::vector<std::string> warnings;
  } const cases[] = {
      {"2", {"warning: board 2 (Announcements) is a read-only area: RA shows the users these messages but lets "
             "none of them reply"}},
      {"5", {"warning: board 5 (FidoNet Sysops) is a public-only area", "warning: board 5 (FidoNet Sysops) is an "
             "echomail area: these messages are private and local, not marked for export"}},
      {"6", {"warning: board 6 (Netmail) is a netmail area"}},
  };
  // The cases post into the same base, so the expected header count grows from 3 to 6 to 9.
  std::size_t posted = 0;
  for (const Case& c : cases) {
    const RunResult r = Post(c.board);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const std::string& warning : c.warnings) EXPECT_TRUE(Contains(r.err, "korvald: " + warning)) << r.err;
    std::size_t said = 0;
    // Counting the word catches a warning too many, which the search for the expected texts above
    // would miss.
    for (std::size_t at = r.err.find("warning:"); at != std::string::npos; at = r.err.find("warning:", at + 1)) {
      ++said;
    }
    EXPECT_EQ(said, c.warnings.size()) << r.err;
    EXPECT_TRUE(Contains(r.out, "Board [" + c.board + "] is the message area [")) << r.out;
    posted += 3;
    EXPECT_EQ(ReadBase(ra_.BaseDir()).headers.size(), posted) << c.board;
  }
}

TEST_F(BoardArea, AnUnreadableFileIsRefusedNotIgnored) {
  std::filesystem::remove(ra_.RaDir() / "messages.ra");
  // A directory under that name tells "exists but cannot be read" from "does not exist"; the
  // second case lets the run go on, as the next test shows.
  std::filesystem::create_directory(ra_.RaDir() / "messages.ra");  // there, but no file to read
  const RunResult r = Post("1");
  EXPECT_TRUE(Contains(r.out, "MESSAGES.RA cannot be read, so board [1] cannot be checked.")) << r.out;
  EXPECT_TRUE(Contains(r.err, (ra_.RaDir() / "messages.ra").string() + ": ")) << r.err;
  EXPECT_FALSE(Contains(r.out, "Posting")) << r.out;
  EXPECT_TRUE(ReadBase(ra_.BaseDir()).headers.empty());
}

// An area's name is RA's data: a CR, BEL, BS or escape sequence in it
// shows as its PC glyph and never acts on the screen or a log.
TEST_F(BoardArea, ControlCharactersInAnAreaNameShowAsGlyphs) {
  ra_.WriteFile(ra_.RaDir() / "messages.ra",
                MessagesRa({{"Gen\reral\a\b!\x1b[2J", 0, 0, 0}, {"Files\r\x1b]0;x\a", 0, 0, 0x80}}));
  const RunResult r = Post("1");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // ♪ for CR, • for BEL, ◘ for BS, ← for escape.
  EXPECT_TRUE(Contains(r.out, "Board [1] is the message area [Gen\u266Aeral\u2022\u25D8!\u2190[2J]\n")) << r.out;
  const RunResult jam = Post("2");
  EXPECT_TRUE(Contains(jam.out, "Board [2] (Files\u266A\u2190]0;x\u2022) is a JAM area")) << jam.out;
  for (const std::string& text : {r.out, r.err, jam.out, jam.err}) {
    EXPECT_EQ(text.find_first_of("\r\a\b\x1b"), std::string::npos) << text;
  }
}

// A board is an area number, and the area's base says which it holds: a
// JAM area past 200 is posted to (without asking for MSGTXT.BBS, which no
// JAM area needs), a Hudson one past 200 is refused as a board the Hudson
// base does not have, found as early as a mistyped board.
TEST_F(BoardArea, BoardsPast200AreJudgedByTheirAreasBase) {
  std::vector<HandArea> areas(250);
  areas[0] = {"General"};
  areas[200] = {"Overflow"};  // area 201, in the Hudson base
  const std::filesystem::path jam = ra_.Root() / "BIGECHO";
  areas[249] = {"Big Echo", 2, 0, 0x80, jam.string()};
  ra_.WriteFile(ra_.RaDir() / "messages.ra", MessagesRa(areas));
  std::filesystem::remove(ra_.BaseDir() / "MSGTXT.BBS");
  struct Case {
    std::string board;
    int exit_code;  // with --exit-status
    std::string line, hint;
  } const cases[] = {
      {"201", 2, "Board [201] is not a message board: the Hudson message base has boards 1 to 200.", ""},
      {"202", 2, "Board [202] is not a message board: the Hudson message base has boards 1 to 200.", ""},
      {"65536", 2, "Board [65536] is not a message board: the Hudson message base has boards 1 to 200.", ""},
      {"1", 1, "MSGTXT.BBS not found or locked.", "so no Hudson message base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    const RunResult r = ra_.Korvald({"--exit-status", "S", "10", c.board, "notice.txt", "Changes", "A"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.line + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, c.hint)) << r.err;
    EXPECT_FALSE(Contains(r.out, "Posting")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(ra_.WorkDir() / "KORVALD.$$$"));
  }
  EXPECT_FALSE(std::filesystem::exists(ra_.BaseDir() / "MSGHDR.BBS"));

  const RunResult posted = ra_.Korvald({"--exit-status", "S", "10", "250", "notice.txt", "Changes", "A"});
  EXPECT_EQ(posted.exit_code, 0) << posted.out << posted.err;
  EXPECT_TRUE(Contains(posted.out, "Wrote [3] messages in board [250]")) << posted.out;
  EXPECT_TRUE(std::filesystem::exists(jam.string() + ".JHR"));
}

TEST_F(BoardArea, WithoutMessagesRaNothingChanges) {
  std::filesystem::remove(ra_.RaDir() / "messages.ra");
  // Board 3 is the unused record of kAreas, refused while the file was there. Without the file
  // nothing is known against it and the three messages are posted.
  const RunResult r = Post("3");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "message area")) << r.out;
  EXPECT_EQ(ReadBase(ra_.BaseDir()).headers.size(), 3u);
}

}  // namespace
}  // namespace korvald::e2e
