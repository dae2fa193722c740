// A failed setup step keeps its console line and adds one line on stderr
// that says what to set or do.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

const std::string kRaAdvice =
    "set RA to the RemoteAccess directory, e.g. RA=/srv/ra, or RA='C:\\RA' KORVALD_DRIVE_C=/srv/bbs/c";

std::size_t CountLines(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

TEST(SetupHint, EachFailureSaysWhatToDoInOneLine) {
  struct Case {
    const char* what;
    std::function<void(Installation&)> arrange;
    std::map<std::string, std::string> env;
    std::string message_file;
    std::function<std::string(const Installation&)> line;  // the console line, unchanged
    std::function<std::string(const Installation&)> hint;  // part of the one stderr line
  };
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const Case cases[] = {
      {"RA empty", nullptr, {{"RA", ""}}, "notice.txt",
       [](const Installation&) { return "\\CONFIG.RA not found."; },
       [](const Installation&) { return "RA is not set: " + kRaAdvice; }},
      {"RA names a directory without CONFIG.RA", nullptr, {{"RA", "@root"}}, "notice.txt",
       [&](const Installation& ra) { return upper(ra.Root().string()) + "\\CONFIG.RA not found."; },
       [](const Installation& ra) {
         return "RA=" + ra.Root().string() + ": there is no CONFIG.RA in " + ra.Root().string() + "; " + kRaAdvice;
       }},
      {"RA names no directory", nullptr, {{"RA", "@root/gone"}}, "notice.txt",
       [&](const Installation& ra) { return upper(ra.Root().string()) + "/GONE\\CONFIG.RA not found."; },
       [](const Installation& ra) { return (ra.Root() / "gone").string() + " does not exist; " + kRaAdvice; }},
      {"RA on a drive nobody mapped: the drive's own line is the one", nullptr, {{"RA", "C:\\RA"}}, "notice.txt",
       [](const Installation&) { return "C:\\RA\\CONFIG.RA not found."; },
       [](const Installation&) { return "drive C: is not mapped to a host directory; set KORVALD_DRIVE_C="; }},
      {"no USERS.BBS", [](Installation& ra) { std::filesystem::remove(ra.BaseDir() / "USERS.BBS"); }, {},
       "notice.txt", [&](const Installation& ra) { return upper(ra.BaseDir().string()) + "\\USERS.BBS not found or locked."; },
       [](const Installation& ra) {
         return "there is no USERS.BBS in " + ra.BaseDir().string() + ", the message base directory " +
                ra.BaseDir().string() + " that CONFIG.RA names; correct MsgBasePath with RACONFIG";
       }},
      {"no MSGTXT.BBS", [](Installation& ra) { std::filesystem::remove(ra.BaseDir() / "MSGTXT.BBS"); }, {},
       "notice.txt",
       [&](const Installation& ra) { return upper(ra.BaseDir().string()) + "\\MSGTXT.BBS not found or locked."; },
       [](const Installation& ra) {
         return "there is no MSGTXT.BBS in " + ra.BaseDir().string() +
                ", so no Hudson message base; correct MsgBasePath with RACONFIG, or create an empty MSGTXT.BBS";
       }},
      {"MsgBasePath names no directory, on a mapped drive",
       [](Installation& ra) { ra.WriteConfig("C:\\OLD\\MSGBASE", "The Sysop"); },
       {{"KORVALD_DRIVE_C", "@root"}}, "notice.txt",
       [](const Installation&) { return "C:\\OLD\\MSGBASE\\USERS.BBS not found or locked."; },
       [](const Installation& ra) {
         return "the message base directory C:\\OLD\\MSGBASE (MsgBasePath in CONFIG.RA) is missing: " +
                (ra.Root() / "OLD").string() +
                " does not exist; correct MsgBasePath with RACONFIG or point KORVALD_DRIVE_C at the drive that holds it";
       }},
      {"MSGTXT.BBS twice, in two letter cases: the platform's line is the one",
       [](Installation& ra) { ra.WriteFile(ra.BaseDir() / "MsgTxt.Bbs", ""); }, {}, "notice.txt",
       [&](const Installation& ra) { return upper(ra.BaseDir().string()) + "\\MSGTXT.BBS not found or locked."; },
       [](const Installation&) { return "differ only in letter case"; }},
      {"no message file in the current directory", nullptr, {}, "missing.txt",
       [](const Installation&) { return "File MISSING.TXT not found."; },
       [](const Installation& ra) {
         return "there is no missing.txt in the current directory " + ra.WorkDir().string() +
                "; name the message file by its full path, or run korvald where it is";
       }},
      {"the message file is a directory",
       [](Installation& ra) { std::filesystem::create_directories(ra.WorkDir() / "notes"); }, {}, "notes",
       [](const Installation&) { return "File NOTES not found."; },
       [](const Installation& ra) { return (ra.WorkDir() / "notes").string() + " is a directory, not a file"; }},
  };
  for (const Case& c : cases) {
    Installation ra;
    ra.MakeStandard(SampleUsers());
    if (c.arrange) c.arrange(ra);
    std::map<std::string, std::string> env;
    for (auto [key, value] : c.env) {
      if (value.rfind("@root", 0) == 0) value = ra.Root().string() + value.substr(5);
      env[key] = value;
    }
    const RunResult r = ra.Korvald({"S", "10", "1", c.message_file, "Changes"}, env);
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_TRUE(Contains(r.out, "\n" + c.line(ra) + "\n")) << c.what << ": " << r.out;
    EXPECT_EQ(CountLines(r.err), 1u) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("korvald: ", 0), 0u) << c.what << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.hint(ra))) << c.what << ": " << r.err;
  }
}

TEST(SetupHint, RaNotSetAtAll) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  RunOptions options;
  options.args = {"S", "10", "1", "notice.txt", "Changes"};
  options.cwd = ra.WorkDir();
  const RunResult r = e2e::Run(KORVALD_BINARY, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.out, "\n\\CONFIG.RA not found.\n")) << r.out;
  EXPECT_EQ(r.err, "korvald: RA is not set: " + kRaAdvice + "\n");
}

}  // namespace
}  // namespace korvald::e2e
