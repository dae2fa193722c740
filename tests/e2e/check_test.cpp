// korvald-check through its binary, and what korvald itself says on stderr
// about what it wrote: UTF-8 message files, users without a handle, a full
// base and a lock that stays taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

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
  info[4] = 9;  // the total
  ra.WriteFile(ra.BaseDir() / "MSGINFO.BBS", info);
  const std::string before = ReadWhole(ra.BaseDir() / "MSGINFO.BBS");
  r = Check({ra.BaseDir().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.out, "problem: MSGINFO.BBS counts 9 messages but 5 are in the base")) << r.out;
  EXPECT_TRUE(Contains(r.out, ": 1 problem\n")) << r.out;
  EXPECT_EQ(ReadWhole(ra.BaseDir() / "MSGINFO.BBS"), before);  // it never writes
}

TEST(Check, UsageAndUnreadableBasesExitTwo) {
  Installation ra;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* where;  // "out" or "err"
    const char* text;
  };
  const Case cases[] = {
      {{"--help"}, 0, "out", "usage: korvald-check DIR"},
      {{"-h"}, 0, "out", "usage: korvald-check DIR"},
      {{"--version"}, 0, "out", "korvald-check 3.3"},
      {{}, 2, "err", "name the directory of the base"},
      {{"a", "b"}, 2, "err", "one directory only"},
      {{"--bogus", "a"}, 2, "err", "unknown option --bogus"},
      {{ra.BaseDir().string()}, 2, "err", "no MSGTXT.BBS, so no Hudson message base"},
      {{(ra.Root() / "nowhere").string()}, 2, "err", "no such directory"},
  };
  for (const Case& c : cases) {
    const RunResult r = Check(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.text;
    EXPECT_TRUE(Contains(std::string(c.where) == "out" ? r.out : r.err, c.text)) << c.text << "\n" << r.out << r.err;
  }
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation ra;
    ra.MakeStandard({{"Anna", "Nightowl", 10, 1}}, c.file);
    const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi"}, c.env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const StoredBase base = ReadBase(ra.BaseDir());
    ASSERT_EQ(base.headers.size(), 1u);
    EXPECT_EQ(base.TextOf(base.headers[0]), "\x01PID: KORVALD v3.3\r" + c.text + "\r\r--- KORVALD v3.3\r");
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
  EXPECT_EQ(ReadBase(ra.BaseDir()).headers.size(), 2u);  // still posted, as asked
  r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi"});  // by real name: nothing to say
  EXPECT_EQ(r.err, "");
}

TEST(Notes, APostingFailureSaysWhatToDo) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  std::string info(406, '\0');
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
