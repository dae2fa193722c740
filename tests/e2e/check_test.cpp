// korvald-check through its binary, what both readers (korvald-check and
// korvald-list) do with a hostile base, and what korvald itself says on
// stderr about what it wrote: UTF-8 message files, users without a handle,
// a full base and a lock that stays taken.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "support/run_key.h"
#include "e2e/journal.h"
#include "msgbase/hudson/rollback_record.h"
#include "support/files.h"

namespace korvald::e2e {
namespace {

// Started without an Installation's settings: whatever the checker needs from the environment,
// such as a drive mapping, has to be passed in env.
RunResult Check(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  RunOptions options;
  options.args = args;
  options.env = std::move(env);
  return Run(KORVALD_CHECK, options);
}

TEST(Check, ABaseThisProgramWroteIsCleanAndDamageIsNamed) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  ASSERT_EQ(ra.Korvald({"S", "ALL", "1", "notice.txt", "All"}).exit_code, 0);

  RunResult r = Check({ra.BaseDir().string()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, ra.BaseDir().string() + ": 5 messages, 5 of them not deleted; no problems\n");

  // A DOS name on a mapped drive finds the same base.
  r = Check({"Q:\\msgbase"}, {{"KORVALD_DRIVE_Q", ra.Root().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

  std::string info = ReadWhole(ra.BaseDir() / "MSGINFO.BBS");
  // Changes the low byte of the total from 5 to 9. The high byte is 0, so the file now counts 9
  // messages against five headers.
  info[4] = 9;  // the total
  ra.WriteFile(ra.BaseDir() / "MSGINFO.BBS", info);
  // Read after the damage was done, so the comparison at the end shows what the checker itself did
  // to the file.
  const std::string before = ReadWhole(ra.BaseDir() / "MSGINFO.BBS");
  r = Check({ra.BaseDir().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.out, "problem: MSGINFO.BBS counts 9 messages but 5 are in the base")) << r.out;
  EXPECT_TRUE(Contains(r.out, ": 1 problem\n")) << r.out;
  EXPECT_EQ(ReadWhole(ra.BaseDir() / "MSGINFO.BBS"), before);  // it never writes
}

TEST(Check, ALeftRecordIsJudgedAsTheWriterJudgesIt) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  ASSERT_EQ(ra.Korvald({"S", "10", "1", "notice.txt", "First"}).exit_code, 0);
  const msgbase::RollbackRecord own = RecordOfANextMessage(ra.BaseDir());
  WriteRecord(ra.BaseDir(), own);
  RunResult r = Check({ra.BaseDir().string()});
  EXPECT_EQ(r.exit_code, 1);
  // What a recovery would do: the run cut off, its message, and the sizes
  // the files go back to.
  EXPECT_TRUE(Contains(r.out, "problem: MSGRBK.BBS holds the journal of an interrupted change: korvald run "
                              "20261224-230000-9 was cut off adding message #4 to Ann (record 3); the next run of "
                              "korvald or korvald-undo takes it out again: MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS "
                              "back to 3 records and MSGTXT.BBS to 3 blocks\n"))
      << r.out;

  // The same base copied, record and all: byte for byte alike, but other
  // files than the record's.
  Installation copy;
  std::filesystem::remove_all(copy.BaseDir());
  std::filesystem::copy(ra.BaseDir(), copy.BaseDir());
  r = Check({copy.BaseDir().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.out, "problem: MSGRBK.BBS holds a rollback record that is not this base's: it was written "
                              "for other files than this base's (copied from another base, or forged); korvald "
                              "touches nothing while it is there: delete MSGRBK.BBS\n"))
      << r.out;

  // Forged, with a good check sum and this base's files: a change from
  // nothing to a terabyte is none that korvald makes.
  msgbase::RollbackRecord forged = own;
  forged.OldSizes = {};
  forged.NewSizes.fill(1ull << 40);
  WriteRecord(ra.BaseDir(), forged);
  r = Check({ra.BaseDir().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.out, "not this base's: it describes no change korvald makes")) << r.out;
}

TEST(Check, UsageAndUnreadableBasesExitTwo) {
  Installation ra;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* where;  // "out" or "err"
    std::string text;
  };
  const Case cases[] = {
      {{"--help"}, 0, "out", "usage: korvald-check BASE\n       korvald-check --area N\n"},
      {{"-h"}, 0, "out", "usage: korvald-check BASE"},
      {{"--version"}, 0, "out", "korvald-check 3.3"},
      {{}, 2, "err", "name the base: a Hudson directory or a JAM base"},
      {{"a", "b"}, 2, "err", "one base only"},
      {{"--bogus", "a"}, 2, "err", "unknown option --bogus"},
      {{"--area", "70000"}, 2, "err", "--area takes an area from 1 to 65535, not '70000'"},
      {{"--area", "1", "a"}, 2, "err", "--area takes no base"},
      {{"--area"}, 2, "err", "--area needs a value"},
      {{ra.BaseDir().string()}, 2, "err", "no MSGTXT.BBS, so no Hudson message base"},
      {{(ra.Root() / "nowhere").string()}, 2, "err",
       "no such directory, nor a JAM message base (no " + (ra.Root() / "nowhere").string() + ".JHR)"},
  };
  for (const Case& c : cases) {
    const RunResult r = Check(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.text;
    EXPECT_TRUE(Contains(std::string(c.where) == "out" ? r.out : r.err, c.text)) << c.text << "\n" << r.out << r.err;
  }
}

// Both readers, with the arguments that make each read the most.
struct Reader {
  const char* what;
  std::string binary;
  std::vector<std::string> args;
};
// The order matters: the tests below take the checker as [0], the full listing as [1] and the
// brief one as [2].
std::vector<Reader> Readers() {
  return {{"korvald-check", KORVALD_CHECK, {}},
          {"korvald-list", KORVALD_LIST, {}},
          {"korvald-list --brief", KORVALD_LIST, {"--brief"}}};
}

// The directory goes behind the reader's own arguments. A path in out sends the standard output
// there, for a listing too large to be worth keeping.
RunResult RunReader(const Reader& reader, const std::filesystem::path& dir, const std::filesystem::path& out = {}) {
  RunOptions options;
  options.args = reader.args;
  options.args.push_back(dir.string());
  options.stdout_file = out;
  options.timeout_seconds = 20;  // a reader that waits on a file would wait forever
  return Run(reader.binary, options);
}

TEST(Readers, RefuseAnythingButARegularFileByName) {
  struct Case {
    const char* file;
    bool directory;  // else a FIFO
  };
  const Case cases[] = {{"MSGHDR.BBS", false}, {"MSGRBK.BBS", false}, {"MSGTXT.BBS", false}, {"MSGIDX.BBS", true}};
  for (const Reader& reader : Readers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(reader.what) + " with " + c.file);
      Installation ra;
      // One header that claims block 0, and one empty block of text to satisfy it: the odd file
      // put in below is then the one thing wrong with the base.
      WriteClaimingBase(ra.BaseDir(), 1, 0, 1);
      ra.WriteFile(ra.BaseDir() / "MSGTXT.BBS", std::string(256, '\0'));
      const std::filesystem::path odd = ra.BaseDir() / c.file;
      // MSGRBK.BBS does not exist at this point; remove just returns false for it.
      std::filesystem::remove(odd);
      if (c.directory) {
        std::filesystem::create_directory(odd);
      } else {
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
        // reader that opens before it looks at the file type would hang until the timeout.
        ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
      }
      const RunResult r = RunReader(reader, ra.BaseDir());
      EXPECT_EQ(r.exit_code, 2) << r.err;
      // The refusal has to come before any output, so a listing cut off half-way would fail here.
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(Contains(r.err, odd.string() + ": it is not a regular file")) << r.err;
    }
  }
}

// The sanitizers' own bookkeeping is no part of the readers' memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
// 64 MiB leaves room for the 16 MiB of text a base can use, but not for the 100 MB that the
// headers of the last Readers test claim together.
constexpr long long kMemoryBound = 64ll << 20;

TEST(Readers, HugeSparseFilesAreReadOnlyAsFarAsABaseCanUseThem) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  ASSERT_EQ(ra.Korvald({"S", "ALL", "1", "notice.txt", "All"}).exit_code, 0);
  // Growing a file this way leaves a hole, which takes next to no disk space where the file system
  // supports sparse files. 100 << 30 is the 107374182400 in the message, and 65536 blocks of 256
  // bytes are its 16777216.
  std::filesystem::resize_file(ra.BaseDir() / "MSGTXT.BBS", 100ull << 30);
  // resize_file needs an existing file, so an empty one is made first.
  ra.WriteFile(ra.BaseDir() / "MSGRBK.BBS", "");
  std::filesystem::resize_file(ra.BaseDir() / "MSGRBK.BBS", 100ull << 30);
  const std::string longer =
      "MSGTXT.BBS holds 107374182400 bytes, more than a base can use (65536 blocks); only its first 16777216 bytes "
      "are read";

  RunResult r = RunReader(Readers()[0], ra.BaseDir());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "problem: " + longer + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "note: MSGRBK.BBS holds 107374182400 bytes, more than its record can take; only its "
                              "first 16384 bytes are read\n"))
      << r.out;
  // The text file counts as a problem and the oversized MSGRBK.BBS merely as a note, so the sum is
  // 1.
  EXPECT_TRUE(Contains(r.out, ": 1 problem\n")) << r.out;
  for (const Reader& list : {Readers()[1], Readers()[2]}) {
    r = RunReader(list, ra.BaseDir());
    EXPECT_EQ(r.exit_code, 0) << list.what << ": " << r.err;
    // The comparison is exact: the listing mentions the text file and says nothing of MSGRBK.BBS.
    EXPECT_EQ(r.err, "korvald-list: note: " + longer + "\n") << list.what;
    EXPECT_TRUE(Contains(r.out, list.args.empty() ? "\n#5  board 1  " : "\n5\t1\t")) << list.what << ": " << r.out;
  }
  if (kMemoryMeasured) {
    // The peak covers every child this process has waited for, korvald and the programs of earlier
    // tests included, so the one over the bound need not be a reader started here.
    EXPECT_LT(PeakChildMemory(), kMemoryBound);
  }
}

TEST(Readers, HeadersThatAllClaimTheWholeTextFileCostNoMoreMemory) {
  // 100 headers, each claiming all 65,535 blocks; every 16th block holds
  // 255 characters, so the texts together are 100 MB.
  Installation ra;
  WriteClaimingBase(ra.BaseDir(), 100, 0, 65535);
  {
    std::ofstream text(ra.BaseDir() / "MSGTXT.BBS", std::ios::binary);
    std::string block(256, 'x');
    block[0] = '\xFF';
    // Blocks 0, 16, 32 and so on to 65520 are written, 4096 in number, or 1,044,480 characters for
    // each header. The gaps read as zeros, and a length byte of 0 makes an empty block.
    for (std::uint64_t b = 0; b < 65535; b += 16) {
      text.seekp(static_cast<std::streamoff>(b * 256));
      text.write(block.data(), 256);
    }
  }
  // The last block written is 65520, so the file has to be extended to the full 65535 blocks the
  // headers claim. The stream's scope ends before this, which flushes and closes the file first.
  std::filesystem::resize_file(ra.BaseDir() / "MSGTXT.BBS", 65535ull * 256);

  RunResult r = RunReader(Readers()[0], ra.BaseDir());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.out, "problem: messages 1 (record 0) and 2 (record 1) share text block 0\n")) << r.out;
  r = RunReader(Readers()[1], ra.BaseDir(), "/dev/null");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = RunReader(Readers()[2], ra.BaseDir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The brief listing has one line for each message.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 100);
  if (kMemoryMeasured) {
    EXPECT_LT(PeakChildMemory(), kMemoryBound);
  }
}

// n lines of one letter, ended as given.
std::string Lines(int n, const char* end = "\n") {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string("x") + end;
  return text;
}

TEST(MessageFileCharset, UtfEightIsWrittenInCodePage437) {
  struct Case {
    const char* what;
    std::string file;
    std::map<std::string, std::string> env;
    std::string text;     // the body in the base
    std::string stderr;   // a part of what stderr says, or "" for nothing
  };
  const Case cases[] = {
      {"UTF-8 with umlauts", "Gr\xC3\xBC\xC3\x9F" "e\r\n", {}, "Gr\x81\xE1" "e\r", ""},
      {"a byte-order mark is dropped", "\xEF\xBB\xBFHallo\n", {}, "Hallo\r", ""},
      {"a character CP437 lacks", "ok\nsmile \xF0\x9F\x98\x80 here\n", {}, "ok\rsmile ? here\r",
       "notice.txt, line 2: U+1F600 has no code page 437 form; written as ?"},
      {"a control picture is no control", "\xE2\x98\xBA" "x\n", {}, "?x\r", "U+263A"},
      {"not UTF-8: CP437 already", "Gr\x81\xE1" "e\r\n", {}, "Gr\x81\xE1" "e\r", ""},
      {"plain ASCII is left alone", "plain\r\n", {}, "plain\r", ""},
      {"forced CP437", "Gr\xC3\xBC\r\n", {{"KORVALD_CHARSET", "cp437"}}, "Gr\xC3\xBC\r", ""},
      {"forced UTF-8 on a bad byte", "a\x81" "b\n", {{"KORVALD_CHARSET", "utf-8"}}, "a?b\r",
       "notice.txt, line 1: a byte that is not UTF-8"},
      // The work file is written in the form detected as the file is read;
      // a text found to be no UTF-8 further on keeps its own bytes, however
      // far the UTF-8 went and wherever the reads cut it.
      {"UTF-8 at first, then a CP437 byte reads after", "Gr\xC3\xBC\n" + Lines(1500) + "\x81\n", {},
       "Gr\xC3\xBC\r" + Lines(1500, "\r") + "\x81\r", ""},
      {"ASCII, then a CP437 byte cut by the read", std::string(2047, 'a') + "\xC3" "A\n", {},
       std::string(2047, 'a') + "\xC3" "A\r", ""},
      {"UTF-8 cut short at the end", "Gr\xC3\xBC\n\xC3", {}, "Gr\xC3\xBC\r\xC3\r", ""},
      {"ASCII cut short at the end", "abc\n\xE2\x82", {}, "abc\r\xE2\x82\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation ra;
    ra.MakeStandard({{"Anna", "Nightowl", 10, 1}}, c.file);
    const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi"}, c.env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const StoredBase base = ReadBase(ra.BaseDir());
    ASSERT_EQ(base.headers.size(), 1u);
    EXPECT_EQ(korvald::testing::WithoutRunKey(base.TextOf(base.headers[0])), "\x01PID: KORVALD v3.3\r" + c.text + "\r\r--- KORVALD v3.3\r");
    if (c.stderr.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(Contains(r.err, c.stderr)) << r.err;
    }
  }
}

TEST(Notes, AUserWithoutAHandleIsNamedOnStderr) {
  Installation ra;
  ra.MakeStandard({{"Anna Berger", "Nightowl", 10, 1}, {"Dieter Ernst", "", 10, 3}});
  RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi", "A"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "korvald: user record 2 (Dieter Ernst) has no handle; the message to it is addressed to an "
                   "empty name\n");
  // Read before the second run, which adds two more messages to the same base.
  EXPECT_EQ(ReadBase(ra.BaseDir()).headers.size(), 2u);  // still posted, as asked
  r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi"});  // by real name: nothing to say
  EXPECT_EQ(r.err, "");
}

TEST(Notes, APostingFailureSaysWhatToDo) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  std::string info(406, '\0');
  // Low byte first, FE FF is 0xFFFE = 65534. The next message would need a number above the last
  // one allowed, so the run must refuse.
  info[2] = '\xFE';
  info[3] = '\xFF';  // highest number 65534, the last one
  ra.WriteFile(ra.BaseDir() / "MSGINFO.BBS", info);
  const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.out, "Message base full: message numbers end at 65534!")) << r.out;
  EXPECT_TRUE(Contains(r.err, "pack (renumber) the message base in")) << r.err;
  EXPECT_TRUE(Contains(r.err, "with your Hudson tool")) << r.err;
}

}  // namespace
}  // namespace korvald::e2e
