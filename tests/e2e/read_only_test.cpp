// Files that korvald only reads need only be readable: a notice kept 0444,
// a user file on a read-only mount. And where it must write (the work file
// in the current directory), a refusal names the directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Permissions mean nothing to root, so as root the run goes to nobody, and
// the installation is opened up for it first.
bool CanDropPrivileges() { return geteuid() != 0 || fs::exists(kSetpriv); }

void OpenUp(const Installation& ra) {
  fs::permissions(ra.Root(), fs::perms::all);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(ra.Root())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                       : fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_read | fs::perms::group_write |
                                                             fs::perms::others_read | fs::perms::others_write);
  }
}

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
                            (fs::is_directory(path) ? fs::perms::owner_exec | fs::perms::group_exec |
                                                          fs::perms::others_exec
                                                    : fs::perms::none));
}

RunResult RunUnprivileged(const Installation& ra, const std::vector<std::string>& args) {
  RunOptions options = ra.KorvaldOptions(args);
  if (geteuid() != 0) return Run(KORVALD_BINARY, options);
  options.args.insert(options.args.begin(),
                      {"--reuid=65534", "--regid=65534", "--clear-groups", "--", KORVALD_BINARY});
  return Run(kSetpriv, options);
}

TEST(ReadOnly, FilesThatAreOnlyReadNeedOnlyBeReadable) {
  if (!CanDropPrivileges()) GTEST_SKIP() << "running as root without setpriv";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  OpenUp(ra);
  MakeReadOnly(ra.WorkDir() / "notice.txt");
  MakeReadOnly(ra.BaseDir() / "USERS.BBS");
  MakeReadOnly(ra.RaDir() / "CONFIG.RA");
  const RunResult r = RunUnprivileged(ra, {"--exit-status", "S", "10", "1", "notice.txt", "Changes"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadBase(ra.BaseDir()).headers.size(), 3u) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Wrote [3] messages in board [1]")) << r.out;
}

TEST(ReadOnly, AnUnreadableMessageFileSaysWhatToDo) {
  if (!CanDropPrivileges()) GTEST_SKIP() << "running as root without setpriv";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  OpenUp(ra);
  fs::permissions(ra.WorkDir() / "notice.txt", fs::perms::none);
  const RunResult r = RunUnprivileged(ra, {"--exit-status", "S", "10", "1", "notice.txt", "Changes"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "File NOTICE.TXT not found.")) << r.out;
  EXPECT_TRUE(Contains(r.err, "make it readable for the user who runs korvald")) << r.err;
  EXPECT_FALSE(Contains(r.err, "writable")) << r.err;
}

TEST(ReadOnly, AReadOnlyCurrentDirectoryIsNamed) {
  if (!CanDropPrivileges()) GTEST_SKIP() << "running as root without setpriv";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  OpenUp(ra);
  MakeReadOnly(ra.WorkDir());
  const RunResult r = RunUnprivileged(ra, {"--exit-status", "S", "10", "1", "notice.txt", "Changes"});
  // The runtime error keeps its number, with or without the option.
  EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Runtime error 005")) << r.out;
  EXPECT_TRUE(Contains(r.err, "the current directory " + ra.WorkDir().string() + " is not writable")) << r.err;
  EXPECT_TRUE(ReadBase(ra.BaseDir()).headers.empty());
  fs::permissions(ra.WorkDir(), fs::perms::all);
}

}  // namespace
}  // namespace korvald::e2e
