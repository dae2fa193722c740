// What korvald-check and korvald-list say when a base cannot be read: each
// names itself on every stderr line and calls the trouble what it is (a
// directory is not "two names that differ in case", a permission error is
// not a missing file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Every line of err begins with the program's own name.
bool EveryLineNamedBy(const std::string& err, const std::string& program) {
  std::istringstream lines(err);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    if (line.rfind(program + ": ", 0) != 0) return false;
    any = true;
  }
  return any;
}

// Runs the tool on dir; as root, through setpriv as nobody, since root may
// read anything.
RunResult RunTool(const std::string& tool, const fs::path& dir, const std::map<std::string, std::string>& env,
                  bool unprivileged) {
  RunOptions options;
  options.env = env;
  if (unprivileged && geteuid() == 0) {
    options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", tool, dir.string()};
    return Run(kSetpriv, options);
  }
  options.args = {dir.string()};
  return Run(tool, options);
}

TEST(ToolErrors, BothToolsNameThemselvesAndCallTheTroubleWhatItIs) {
  struct Case {
    const char* what;
    std::function<void(Installation&)> damage;
    std::string arg;    // "" for the base directory
    bool unprivileged;  // the run must not be root's
    std::string says;   // on stderr, after "TOOL: "
  };
  const std::vector<Case> cases = {
      {"a directory where MSGHDR.BBS belongs",
       [](Installation& ra) { fs::create_directory(ra.BaseDir() / "MSGHDR.BBS"); }, "", false,
       "MSGHDR.BBS: it is not a regular file"},
      {"MSGHDR.BBS that may not be read",
       [](Installation& ra) {
         ra.WriteFile(ra.BaseDir() / "MSGHDR.BBS", "");
         fs::permissions(ra.BaseDir() / "MSGHDR.BBS", fs::perms::none);
       },
       "", true, "MSGHDR.BBS: Permission denied"},
      // Neither spelt as asked, so neither wins by an exact match.
      {"two MSGTXT.BBS in two letter cases",
       [](Installation& ra) {
         fs::rename(ra.BaseDir() / "MSGTXT.BBS", ra.BaseDir() / "MSGTXT.bbs");
         ra.WriteFile(ra.BaseDir() / "msgtxt.bbs", "");
       },
       "", false,
       "differ only in letter case"},
      {"a drive that is not mapped", [](Installation&) {}, "Q:\\MSGBASE", false,
       "drive Q: is not mapped to a host directory"},
  };
  if (geteuid() == 0 && access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop it";
  for (const Case& c : cases) {
    for (const std::string& tool : {std::string(KORVALD_CHECK), std::string(KORVALD_LIST)}) {
      const std::string name = fs::path(tool).filename().string();
      Installation ra;
      ra.MakeStandard(SampleUsers());
      c.damage(ra);
      // Room for nobody to reach the base; the file itself stays closed.
      fs::permissions(ra.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
      const fs::path dir = c.arg.empty() ? ra.BaseDir() : fs::path(c.arg);
      const RunResult r = RunTool(tool, dir, {}, c.unprivileged);
      EXPECT_EQ(r.exit_code, 2) << name << ", " << c.what << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, c.says)) << name << ", " << c.what << ": " << r.err;
      EXPECT_TRUE(EveryLineNamedBy(r.err, name)) << name << ", " << c.what << ": " << r.err;
      fs::permissions(ra.BaseDir(), fs::perms::owner_all, fs::perm_options::add);
      if (fs::exists(ra.BaseDir() / "MSGHDR.BBS") && !fs::is_directory(ra.BaseDir() / "MSGHDR.BBS")) {
        fs::permissions(ra.BaseDir() / "MSGHDR.BBS", fs::perms::owner_all);
      }
    }
  }
}

}  // namespace
}  // namespace korvald::e2e
