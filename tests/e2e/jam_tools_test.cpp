// korvald-list and korvald-check on JAM bases, through their binaries: a
// base named by its path, by any of its four files or by its area in
// MESSAGES.RA (above 200 too), the same columns as a Hudson listing, what a
// damaged base gets, lookups of areas that find no base, files that are no
// regular files, and a base another program (crashmail) tossed into.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "msgbase/jam/consistency.h"
#include "msgbase/jam/name_crc.h"
#include "msgbase/journal.h"
#include "support/files.h"

namespace korvald::e2e {
namespace {

namespace fs = std::filesystem;
using korvald::testing::ReadFileBytes;
using korvald::testing::WriteFileBytes;

// An installation that korvald-fixture writes from a description, below
// the installation's root; RA is root/RA.
void Describe(const Installation& ra, const std::string& description) {
  // The description and the root are handed to korvald-fixture together, so the relative paths
  // inside a description, such as c/RA/CONFIG.RA, land below this installation's root. The
  // ASSERT_EQ at the end returns from Describe alone, which is why the function has to return
  // void; the calling test goes on after it.
  const fs::path file = ra.Root() / "description.txt";
  WriteFileBytes(file, description);
  RunOptions options;
  options.args = {file.string(), ra.Root().string()};
  const RunResult r = Run(KORVALD_FIXTURE, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Area 6 as the sample installation has it: a JAM base of two messages on
// drive C: (root/c).
const std::string kSample = R"(config c/RA/CONFIG.RA
  MsgBasePath C:\RA\MSGBASE
  SenderName  Thomas Sysop
messages c/RA/MESSAGES.RA
  area 1 Name="General"      Typ=local
  area 6 Name="Files Talk"   Typ=local Jam=yes JamBase="C:\RA\JAM\FILES"
  area 7 Name="No Path"      Typ=local Jam=yes
  area 201 Name="Too High"   Typ=local
  area 250 Name="Sysop Lounge" Typ=local Jam=yes JamBase="C:\RA\JAM\LOUNGE"
empty c/RA/MSGBASE/MSGTXT.BBS
jam c/RA/JAM/FILES
  post From="Thomas Sysop" To="All" Subject="New uploads" Date="2026-12-20 18:30" Text="Three new archives in the utilities area.|Enjoy!"
  post From="Anna Berger" To="Thomas Sysop" Subject="Re: New uploads" Date="2026-12-21 09:15" Text="Thanks, the disk tools work well."
)";

// RA is given as a DOS path and KORVALD_DRIVE_C says which host directory stands for C:. With both
// set, C:\RA\JAM\FILES in MESSAGES.RA leads to root/c/RA/JAM/FILES, the same base that Files()
// names on the host.
std::map<std::string, std::string> DriveC(const Installation& ra) {
  return {{"RA", "C:\\RA"}, {"KORVALD_DRIVE_C", (ra.Root() / "c").string()}};
}

// The path has no extension, because a JAM base is several files that share this stem. Callers
// append ".JHR" and the like to its string form; the path operator / would start a new component
// instead.
fs::path Files(const Installation& ra) { return ra.Root() / "c" / "RA" / "JAM" / "FILES"; }

// Callers pass an empty env for runs that name the base by a host path and so need neither RA nor
// a drive mapping. The test for "RA is not set" relies on that empty map as well.
RunResult Tool(const std::string& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
  RunOptions options;
  options.args = args;
  options.env = env;
  options.timeout_seconds = 20;  // a tool that waits on a FIFO would wait forever
  return Run(binary, options);
}

// The board is the second tab-separated column and stays empty when the base was named by its
// path, since only an area supplies a number: "6" gives "1\t6\tThomas Sysop", "" gives
// "1\t\tThomas Sysop". The dates are those of kSample turned round, 2026-12-20 becoming 12-20-26.
std::string BriefOfSample(const std::string& board) {
  return "1\t" + board + "\tThomas Sysop\tAll\tNew uploads\t12-20-26\t18:30\tlocal type-local\n"
         "2\t" + board + "\tAnna Berger\tThomas Sysop\tRe: New uploads\t12-21-26\t09:15\tlocal type-local\n";
}

TEST(JamTools, ABaseIsNamedByItsPathAnyOfItsFilesOrItsArea) {
  Installation ra;
  Describe(ra, kSample);
  const std::string host = Files(ra).string();
  // What the tools print back is the name as the user typed it, with its case, slashes and
  // extension. For an area it is the JamBase path from MESSAGES.RA instead, and the board is
  // printed as a plain number, so 006 comes out as 6.
  struct Case {
    const char* what;
    std::vector<std::string> names;  // the arguments that name the base
    std::string shown;               // how the tools name it
    std::string board;
  };
  const Case cases[] = {
      {"its host path", {host}, host, ""},
      {"its DOS path", {"C:\\RA\\JAM\\FILES"}, "C:\\RA\\JAM\\FILES", ""},
      {"its DOS path in another case", {"c:/ra/jam/files"}, "c:/ra/jam/files", ""},
      {"its .JHR", {host + ".JHR"}, host + ".JHR", ""},
      {"its .JDT in lower case", {"C:\\RA\\JAM\\files.jdt"}, "C:\\RA\\JAM\\files.jdt", ""},
      {"its .JDX in mixed case", {host + ".Jdx"}, host + ".Jdx", ""},
      {"its .JLR", {"c:\\ra\\jam\\FILES.jlr"}, "c:\\ra\\jam\\FILES.jlr", ""},
      {"its area", {"--area", "6"}, "C:\\RA\\JAM\\FILES", "6"},
      {"its area, as --area=", {"--area=006"}, "C:\\RA\\JAM\\FILES", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--brief"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    // The listing's messages must be identical for all the names, with just the board column
    // differing. The base's shown name does not appear in brief output, so it is korvald-check's
    // summary further down that verifies it.
    RunResult r = Tool(KORVALD_LIST, args, DriveC(ra));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, BriefOfSample(c.board));
    EXPECT_EQ(r.err, "");
    r = Tool(KORVALD_CHECK, c.names, DriveC(ra));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, c.shown + ": 2 messages, 2 of them not deleted; no problems\n");
    EXPECT_EQ(r.err, "");
  }
}

// A directory that holds MSGTXT.BBS is the Hudson base it names, whatever
// lies beside it; one that does not is passed over for the JAM base of
// that path.
TEST(JamTools, ADirectoryWithMsgtxtIsAHudsonBaseAndOtherwiseTheJamBaseBesideItIsRead) {
  Installation ra;
  Describe(ra, kSample);
  const fs::path c = ra.Root() / "c" / "RA";
  // The copies put MSGBASE.JHR and its companions beside the directory MSGBASE, and JAM.JHR beside
  // the directory JAM. Both names are then ambiguous, and MSGTXT.BBS, which kSample creates in
  // MSGBASE but not in JAM, is what decides between the two kinds.
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
    fs::copy_file(Files(ra).string() + extension, (c / "MSGBASE").string() + extension);
    fs::copy_file(Files(ra).string() + extension, (c / "JAM").string() + extension);
  }
  // The Hudson base is empty while the JAM copy beside it has two messages, so "no messages"
  // proves which of the two was read.
  RunResult r = Tool(KORVALD_LIST, {"C:\\RA\\MSGBASE"}, DriveC(ra));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Hudson message base C:\\RA\\MSGBASE: no messages\n");
  r = Tool(KORVALD_LIST, {"--brief", "C:\\RA\\JAM"}, DriveC(ra));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, BriefOfSample(""));
  // With a separator at its end the name is a directory's, and no base.
  r = Tool(KORVALD_CHECK, {"C:\\RA\\JAM\\"}, DriveC(ra));
  // Exit code 2 means that no base could be opened. It is kept apart from 1, which korvald-check
  // returns when it has read a base and found problems in it.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(Contains(r.err, "no MSGTXT.BBS, so no Hudson message base")) << r.err;
}

TEST(JamTools, AListingHasTheColumnsOfAHudsonOneAndDeletedMessagesAreUnderstood) {
  Installation ra;
  Describe(ra, kSample);
  // Naming the base by its area adds the board to the output: the "board 6: 2" count under the
  // title and "board 6" in each message's heading. The runs by path further down expect neither.
  RunResult r = Tool(KORVALD_LIST, {"--area", "6"}, DriveC(ra));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The bar in the description's Text is a line break, so "area.|Enjoy!" shows as two lines. The
  // two blank lines and the "--- korvald-fixture" line are not in the description; the fixture
  // adds them to the text, and the PID as well.
  EXPECT_EQ(r.out,
            "JAM message base C:\\RA\\JAM\\FILES: 2 messages, numbers 1 to 2\n"
            "  board 6: 2\n"
            "\n"
            "#1  board 6  12-20-26 18:30  local type-local\n"
            "  From:    Thomas Sysop\n"
            "  To:      All\n"
            "  Subject: New uploads\n"
            "  PID:     korvald-fixture\n"
            "  | Three new archives in the utilities area.\n"
            "  | Enjoy!\n"
            "  | \n"
            "  | \n"
            "  | --- korvald-fixture\n"
            "\n"
            "#2  board 6  12-21-26 09:15  local type-local\n"
            "  From:    Anna Berger\n"
            "  To:      Thomas Sysop\n"
            "  Subject: Re: New uploads\n"
            "  PID:     korvald-fixture\n"
            "  | Thanks, the disk tools work well.\n"
            "  | \n"
            "  | \n"
            "  | --- korvald-fixture\n");

  // Message 1 deleted as JAM programs delete: the attribute in its header
  // (at 1024, the first header), ActiveMsgs one down. Named by its path,
  // the base's board is not known.
  std::string jhr = ReadFileBytes(Files(ra).string() + ".JHR");
  // The attribute is a 32-bit little-endian field at offset 52 of a message header, so byte 55 is
  // its highest and 0x80 there sets bit 31, JAM's mark for a deleted message. The bit is OR-ed in
  // to keep the other attributes.
  jhr[1024 + 55] = static_cast<char>(jhr[1024 + 55] | 0x80);
  // ActiveMsgs starts at offset 12 of the fixed header, low byte first, so writing one byte turns
  // 2 into 1. It has to change together with the deleted bit: left at 2, it would disagree with
  // the one message not deleted, and the check below would report a problem.
  jhr[12] = 1;
  WriteFileBytes(Files(ra).string() + ".JHR", jhr);
  r = Tool(KORVALD_LIST, {"--brief", Files(ra).string()}, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Just the first line is compared, which is enough to show that a deleted message is still
  // listed and carries "deleted" at the end of its attributes.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "1\t\tThomas Sysop\tAll\tNew uploads\t12-20-26\t18:30\tlocal type-local deleted\n");
  r = Tool(KORVALD_LIST, {Files(ra).string()}, {});
  // The count and the range differ on purpose: one message is active, but the numbers still run
  // from 1 to 2 because the deleted message keeps its place in the index.
  EXPECT_EQ(r.out.rfind("JAM message base " + Files(ra).string() + ": 1 messages, numbers 1 to 2\n\n#1  12-20-26 18:30  "
                        "local type-local deleted\n",
                        0),
            0u)
      << r.out;
  r = Tool(KORVALD_CHECK, {Files(ra).string()}, {});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, Files(ra).string() + ": 2 messages, 1 of them not deleted; no problems\n");
}

// A whole JAM journal of a deletion in files that are not the base's.
std::string ForeignJournal() {
  // The journal must be well formed, so that the check gets as far as comparing it with the base.
  // It has four file entries, as many as a JAM base has files, with made-up identities that are
  // not those of the sample's files. Cut to its first 20 bytes, it also serves as the journal
  // whose writing was interrupted.
  msgbase::Journal journal;
  journal.Format = msgbase::BaseKind::kJam;
  journal.Writer = "korvald run 20261224-230000-0";
  for (std::uint64_t f = 0; f < 4; ++f) journal.Files.push_back({{77, 1000 + f}, 2048, 2048});
  journal.Writes.push_back({0, 0, std::vector<std::uint8_t>(1024, 1), std::vector<std::uint8_t>(1024, 2)});
  const std::vector<std::uint8_t> bytes = msgbase::EncodeJournal(journal);
  return std::string(bytes.begin(), bytes.end());
}

TEST(JamTools, DamageIsNamedByTheCheckAndTheListingShowsWhatIsThere) {
  // The two tools have separate expectations because they answer different questions. The check
  // exits with 1 as soon as there is a problem; the listing still exits with 0, with a note on
  // stderr where a message can't be shown whole, and gives up with 2 only when the signature is
  // gone.
  struct Case {
    const char* what;
    std::function<void(const std::string& base)> damage;
    int check_exit;
    std::string check_says;  // a line of korvald-check's output
    int list_exit;
    std::string list_err;  // what korvald-list --brief says on stderr ("" nothing)
  };
  // Where the sample's second header begins (its index entry's offset);
  // its texts are 71 and 56 bytes long.
  std::string h2;
  {
    // This installation exists just to learn the offset. The cases build theirs from the same
    // description, so the number holds for them too.
    Installation ra;
    Describe(ra, kSample);
    const std::string jdx = ReadFileBytes(Files(ra).string() + ".JDX");
    ASSERT_EQ(jdx.size(), 16u);
    // An index entry is 8 bytes, four of receiver CRC and then four of header offset, so the
    // second entry's offset starts at byte 12. Two bytes are enough for a base this small: 0x00
    // and 0x05 would give 5 * 256 = 1280. The casts keep bytes from 0x80 up from turning negative.
    h2 = std::to_string(static_cast<unsigned char>(jdx[12]) | static_cast<unsigned char>(jdx[13]) << 8);
  }
  // The patch replaces as many bytes as it writes, so the file keeps its size and everything
  // behind the patch keeps its offset. That way a case damages one field and nothing else.
  const auto patch = [](const std::string& file, std::size_t offset, const std::string& bytes) {
    std::string all = ReadFileBytes(file);
    all.replace(offset, bytes.size(), bytes);
    WriteFileBytes(file, all);
  };
  // Numbers in these files are little-endian: 9F 86 01, with the fourth byte already 0, is
  // 0x01869F = 99999, and FF FE FE FE reads as $FEFEFEFF. Text 1 is 71 bytes, so text 2 takes 71
  // to 71 + 56 - 1 = 126, and a .JDT cut to 100 bytes ends inside it. A header's fixed part is 76
  // bytes, so stopping 50 bytes after h2 leaves it torn.
  const std::vector<Case> cases = {
      {"ActiveMsgs that count too many", [&](const std::string& b) { patch(b + ".JHR", 12, std::string(1, '\x05')); },
       1, "problem: FILES.JHR counts 5 active messages (ActiveMsgs) but 2 are in the base (not deleted)\n", 0, ""},
      {"a receiver CRC that is not the receiver's",
       [&](const std::string& b) { patch(b + ".JDX", 0, std::string(4, '\0')); }, 1,
       "problem: the index entry of message 1 gives $00000000 as the receiver's CRC, but its receiver \"All\" has "
       "$C4E78E22; searches by name miss the message\n",
       0, ""},
      {"an index entry beyond the header file", [&](const std::string& b) { patch(b + ".JDX", 12, "\x9F\x86\x01"); },
       1, "problem: the index entry of message 2 points at offset 99999 of FILES.JHR, beyond its end (", 0,
       "korvald-list: note: the index entry of message 2 points at offset 99999 of FILES.JHR, beyond its end"},
      {"text beyond the data file", [](const std::string& b) { fs::resize_file(b + ".JDT", 100); }, 1,
       "problem: the text of message 2 takes bytes 71 to 126 of FILES.JDT, which holds 100 bytes\n", 0,
       "korvald-list: note: the text of message 2 takes bytes 71 to 126 of FILES.JDT, which holds 100 bytes\n"},
      {"a header torn by a writer killed", [&](const std::string& b) { fs::resize_file(b + ".JHR", std::stoul(h2) + 50); },
       1, "problem: the index entry of message 2 points at offset " + h2 + " of FILES.JHR, where a torn header ends "
          "the file\n",
       0, "where a torn header ends the file; the listing leaves it out\n"},
      {"a journal of other files", [](const std::string& b) { WriteFileBytes(b + ".JRK", ForeignJournal()); }, 1,
       "problem: FILES.JRK holds a journal that is not this base's: ", 0, ""},
      {"a journal whose writing was cut short, before any byte of the base",
       [](const std::string& b) { WriteFileBytes(b + ".JRK", ForeignJournal().substr(0, 20)); }, 0,
       "FILES: 2 messages, 2 of them not deleted; no problems\n", 0, ""},
      {"a password on the base (only a note)",
       [&](const std::string& b) { patch(b + ".JHR", 16, std::string("\xFF\xFE\xFE\xFE", 4)); }, 0,
       "note: FILES.JHR gives $FEFEFEFF as the CRC of the base's password (PasswordCRC)", 0, ""},
      {"no JAM signature", [&](const std::string& b) { patch(b + ".JHR", 0, "XAM"); }, 1,
       "problem: FILES.JHR does not begin with the JAM signature: it is no JAM base, or its fixed header is damaged\n",
       2, "korvald-list: cannot list "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new installation for each case keeps one kind of damage from showing up in the findings of
    // the next.
    Installation ra;
    Describe(ra, kSample);
    const std::string base = Files(ra).string();
    c.damage(base);
    // The header file is read after the damage is done, so the comparison below shows that the
    // check left even a damaged file as it found it.
    const std::string jhr = ReadFileBytes(base + ".JHR");
    RunResult r = Tool(KORVALD_CHECK, {base}, {});
    EXPECT_EQ(r.exit_code, c.check_exit) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.check_says)) << r.out;
    EXPECT_EQ(ReadFileBytes(base + ".JHR"), jhr);  // it never writes
    r = Tool(KORVALD_LIST, {"--brief", base}, {});
    EXPECT_EQ(r.exit_code, c.list_exit) << r.err;
    // Silence is tested as strictly as a note: damage that does not affect what is listed, such as
    // a wrong ActiveMsgs or receiver CRC, must leave stderr empty.
    if (c.list_err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(Contains(r.err, c.list_err)) << r.err;
    }
  }
}

// A journal another account could have written is not judged at all: the
// check names it and why, as korvald refuses it.
TEST(JamTools, AJournalAnotherAccountCouldHaveWrittenIsNamedAsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "planting a file of another owner needs root";
  Installation ra;
  Describe(ra, kSample);
  const std::string journal = Files(ra).string() + ".JRK";
  WriteFileBytes(journal, ForeignJournal());
  // The owner has to be an account other than the one running the tool. If chown failed, the
  // journal would count as the tool's own and the test would be about something else, hence the
  // ASSERT.
  ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
  const RunResult r = Tool(KORVALD_CHECK, {Files(ra).string()}, {});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "problem: FILES.JRK is not korvald's to act on: it belongs to ")) << r.out;
  // The same journal under the tool's own account is reported as not this base's. That this
  // wording is absent shows that ownership is settled first and the contents are not judged.
  EXPECT_FALSE(Contains(r.out, "not this base's")) << r.out;
}

TEST(JamTools, AnAreaAboveTwoHundredAndAHudsonAreaAreFoundThroughMessagesRa) {
  Installation ra;
  // Describe runs after MakeStandard so that the MESSAGES.RA in place is the one with area 250.
  // Its JamBase is a host path here, so the tools need RA but no drive mapping.
  ra.MakeStandard(SampleUsers());
  Describe(ra, "messages RA/MESSAGES.RA\n"
               "  area 1 Name=\"General\" Typ=local\n"
               "  area 2 Name=\"News\" Typ=local\n"
               "  area 250 Name=\"Sysop Lounge\" Typ=local Jam=yes JamBase=\"" +
                   (ra.Root() / "JAM" / "LOUNGE").string() + "\"\n"
               "jam JAM/LOUNGE\n"
               "  post From=\"Thomas Sysop\" To=\"Anna Berger\" Subject=\"Hello\" Private=yes Text=\"Hi Anna.\"\n");
  // These runs put messages into the Hudson base, one on board 1 and one on board 2 by their
  // arguments, so both must succeed before the counts of 3 and 5 below mean anything.
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "One"}).exit_code, 0);
  ASSERT_EQ(ra.Korvald({"G", "2", "2", "notice.txt", "Two"}).exit_code, 0);
  const std::map<std::string, std::string> env = {{"RA", ra.RaDir().string()}};

  RunResult r = Tool(KORVALD_LIST, {"--brief", "--area", "250"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The post has no Date in its description, so this line also pins the time that such a message
  // gets. Private=yes appears as "private" among the attributes.
  EXPECT_EQ(r.out, "1\t250\tThomas Sysop\tAnna Berger\tHello\t12-24-26\t22:00\tlocal private type-local\n");
  r = Tool(KORVALD_CHECK, {"--area", "250"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, (ra.Root() / "JAM" / "LOUNGE").string() + ": 1 messages, 1 of them not deleted; no problems\n");

  // A Hudson area is its board of the base CONFIG.RA names; the check
  // looks at the whole base.
  r = Tool(KORVALD_LIST, {"--brief", "--area", "1"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  int count = 0;
  // Position 1 is right behind a one-digit message number, so the match has to be the board column
  // and not a "1" further along the line. A message numbered 10 or higher would put the tab at
  // position 2 and fail.
  for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(line.find("\t1\t"), 1u) << line;
  EXPECT_EQ(count, 3) << r.out;
  // Asking for area 2 still reports all 5 messages, those on board 1 included, because a Hudson
  // base keeps its boards in shared files.
  r = Tool(KORVALD_CHECK, {"--area", "2"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, ra.BaseDir().string() + ": 5 messages, 5 of them not deleted; no problems\n");
}

TEST(JamTools, AnAreaThatLeadsToNoBaseExitsTwoWithTheReason) {
  Installation ra;
  Describe(ra, kSample);
  Installation bare;  // no MESSAGES.RA, no CONFIG.RA
  Installation no_config;
  Describe(no_config, "messages c/RA/MESSAGES.RA\n  area 1 Name=\"General\" Typ=local\n");
  // The tools may word a failure differently: for an area not in use, the listing also points to
  // its --areas option. Where the reason is the same, the two strings often pick different parts
  // of the message, so that together they cover more of it.
  struct Case {
    const char* what;
    std::string area;
    std::map<std::string, std::string> env;
    std::string list_says, check_says;  // on stderr after the program's name
  };
  // The host's paths are named only by their last part: a Windows host
  // joins a mapped drive's directory to the rest with backslashes.
  const std::vector<Case> cases = {
      {"RA not set", "6", {}, "RA is not set", "RA is not set"},
      {"no MESSAGES.RA", "6", {{"RA", bare.RaDir().string()}}, "no MESSAGES.RA in ", "no MESSAGES.RA in "},
      {"an area not in use", "3", DriveC(ra), "MESSAGES.RA has no area 3 in use; korvald-list --areas lists those",
       "MESSAGES.RA has no area 3 in use"},
      {"an area past the file's end", "65535", DriveC(ra), "has no area 65535 in use", "has no area 65535 in use"},
      {"a JAM area without a base path", "7", DriveC(ra), "area 7 (No Path) is a JAM area, but its record in ",
       "MESSAGES.RA names no JAM base"},
      {"a Hudson area above 200", "201", DriveC(ra),
       "area 201 (Too High) is a Hudson area, but a Hudson base holds boards 1 to 200 only",
       "area 201 (Too High) is a Hudson area"},
      {"a JAM area whose base is not made yet", "250", DriveC(ra),
       "no JAM message base C:\\RA\\JAM\\LOUNGE for area 250 (", "LOUNGE.JHR: no such file, so no JAM message base"},
      {"a Hudson area without CONFIG.RA", "1", DriveC(no_config), "cannot read CONFIG.RA: ",
       "cannot read CONFIG.RA: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both binaries go through the same checks, each with its own expected text.
    for (const auto& [binary, says] : {std::pair{std::string(KORVALD_LIST), c.list_says},
                                       std::pair{std::string(KORVALD_CHECK), c.check_says}}) {
      const RunResult r = Tool(binary, {"--area", c.area}, c.env);
      EXPECT_EQ(r.exit_code, 2) << binary << ": " << r.out << r.err;
      // Nothing may reach stdout on failure, so a script that reads the listing never takes an
      // error for a message.
      EXPECT_EQ(r.out, "") << binary;
      EXPECT_TRUE(Contains(r.err, says)) << binary << ": " << r.err;
      EXPECT_EQ(r.err.rfind(fs::path(binary).filename().string() + ": ", 0), 0u) << r.err;
    }
  }
}

TEST(JamTools, AnythingButARegularFileIsRefusedWithoutWaiting) {
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR", ".JRK"}) {
    for (const bool directory : {false, true}) {
      SCOPED_TRACE(std::string(extension) + (directory ? " as a directory" : " as a FIFO"));
      Installation ra;
      Describe(ra, kSample);
      const fs::path odd = Files(ra).string() + extension;
      // The name must be free before a directory or FIFO can take it. For .JRK there is nothing to
      // remove, since the sample has no journal, and fs::remove then just returns false.
      fs::remove(odd);
      if (directory) {
        fs::create_directory(odd);
      } else {
        // Opening a FIFO for reading normally blocks until somebody opens it for writing, which
        // nobody does here. A tool that opened it that way would hang until the time limit in
        // Tool().
        ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
      }
      for (const std::string& binary : {std::string(KORVALD_CHECK), std::string(KORVALD_LIST)}) {
        // By its path, and by the very file that is odd where it is a base file.
        const std::string name = std::string(extension) == ".JRK" ? Files(ra).string() : odd.string();
        // A .JRK is a journal and not one of the four files that name a base, so in that case the
        // base is named by its path and the tool has to come upon the odd file by itself.
        const RunResult r = Tool(binary, {name}, {});
        // Even korvald-check exits with 2 here and not with 1: an odd file, the journal included,
        // stops the run before there are any findings to report.
        EXPECT_EQ(r.exit_code, 2) << binary << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "") << binary;
        EXPECT_TRUE(Contains(r.err, odd.string() + ": it is not a regular file")) << binary << ": " << r.err;
      }
    }
  }
}

bool CrashmailInstalled() {
  // Both programs are needed, and && makes the status 0 only if the shell finds the two of them.
  // The lookup goes through std::system because "command -v" is part of the shell.
  return std::system("command -v crashmail >/dev/null 2>&1 && command -v crashwrite >/dev/null 2>&1") == 0;
}

// A base crashmail tossed two messages into, as the sysop meets it: listed
// whole, and checked clean but for the receiver CRCs that Debian's 64-bit
// build writes wrong, which are named as what they are.
TEST(JamTools, ABaseCrashmailTossedIntoIsListedAndOnlyItsIndexCrcsAreProblems) {
  if (!CrashmailInstalled()) GTEST_SKIP() << "crashmail is not installed";
  Installation ra;
  const std::string base = (ra.Root() / "JAM" / "ECHO").string();
  // The columns are sender, receiver, subject and text. The checks below use the row's position as
  // the message number less one, so the rows must be tossed in this order.
  const std::vector<std::vector<std::string>> tossed = {{"Jane Sender", "All", "First post", "Hello.\n"},
                                                        {"Bob", "Sysop", "Second", "Two lines\nof text.\n"}};
  for (std::size_t i = 0; i < tossed.size(); ++i) {
    const fs::path text = ra.Root() / ("text" + std::to_string(i));
    WriteFileBytes(text, tossed[i][3]);
    RunOptions options;
    options.args = {(ra.Root() / "crashmail").string(), base, tossed[i][0], tossed[i][1], tossed[i][2],
                    text.string()};
    // The qualification is needed: inside a TEST body a plain Run would find the member function
    // of testing::Test before the harness's function.
    const RunResult r = e2e::Run(std::string(KORVALD_SOURCE_DIR) + "/scripts/crashmail-toss.sh", options);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  RunResult r = Tool(KORVALD_LIST, {"--brief", base + ".jhr"}, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // This guards the index into tossed: a listing with too many lines ends the test here and does
    // not read past the vector. Too few lines are caught by the comparison of count after the
    // loop.
    ASSERT_LT(count, tossed.size()) << r.out;
    const std::string& from = tossed[count][0];
    // The two tabs after the number enclose the empty board column, as the base is named by a
    // file. The comparison stops after the subject because the date that follows is not among the
    // arguments given to the script.
    EXPECT_EQ(line.rfind(std::to_string(count + 1) + "\t\t" + from + "\t" + tossed[count][1] + "\t" +
                             tossed[count][2] + "\t",
                         0),
              0u)
        << line;
    EXPECT_TRUE(Contains(line, "type-echo")) << line;
  }
  EXPECT_EQ(count, tossed.size());
  r = Tool(KORVALD_LIST, {base}, {});
  EXPECT_TRUE(Contains(r.out, "  Subject: Second\n  Orig:    2:200/1\n")) << r.out;
  // The match ends after the address and a space, since the serial number that follows it in a
  // MSGID differs from message to message.
  EXPECT_TRUE(Contains(r.out, "  MSGID:   2:200/1.0 ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  | Two lines\n  | of text.\n")) << r.out;

  r = Tool(KORVALD_CHECK, {base}, {});
  std::istringstream findings(r.out);
  std::size_t problems = 0;
  for (std::string line; std::getline(findings, line);) {
    // Other lines, such as the summary, are passed over; what is left must be about index CRCs, or
    // the checks below fail.
    if (line.rfind("problem: ", 0) != 0) continue;
    // The character behind the fixed wording is the message number, and taking '1' away makes it
    // an index: "message 2" gives '2' - '1' = 1, the row from Bob. A character below '1' wraps
    // round to a huge size_t, so ASSERT_LT stops that as well.
    const std::size_t number = line[std::string("problem: the index entry of message ").size()] - '1';
    ASSERT_LT(number, tossed.size()) << line;
    const std::string& to = tossed[number][1];
    EXPECT_TRUE(Contains(line, " as the receiver's CRC, but its receiver \"" + to + "\" has " +
                                   msgbase::jam::JamCrcText(msgbase::jam::JamNameCrc(to)) +
                                   "; searches by name miss the message"))
        << line;
    ++problems;
  }
  // The number of wrong CRCs depends on the crashmail build, so none is a valid result too. The
  // exit code and the summary must then agree with what was counted; searching for "2 problem"
  // without the plural s lets the same text serve for one problem and for several.
  EXPECT_EQ(r.exit_code, problems == 0 ? 0 : 1) << r.out;
  EXPECT_TRUE(Contains(r.out, problems == 0 ? "no problems" : std::to_string(problems) + " problem")) << r.out;
}

}  // namespace
}  // namespace korvald::e2e
