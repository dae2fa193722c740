// Runs the korvald binary on a throw-away RA installation and reads back what
// it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvald::e2e {

struct RunResult {
  int exit_code = -1;
  std::string out;  // stdout (a pipe: plain lines)
  std::string err;  // stderr
};

struct RunOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // on top of PATH, HOME, LC_ALL=C.UTF-8
  std::filesystem::path cwd;
  std::string stdin_text;
  int timeout_seconds = 60;
  int signal_after_ms = -1;  // send `signal` this long after start
  int signal = 0;
  // Instead of a pipe, stdout goes to this file (a log).
  std::filesystem::path stdout_file;
  // The reader of stdout goes away after this many bytes, as `| head` does.
  long close_stdout_after = -1;
  // RLIMIT_FSIZE of the program, in bytes (as `ulimit -f` sets it).
  long long file_size_limit = -1;
  // The Linux build's program even where KORVALD_E2E_WINE runs the Windows
  // one: for the tests of a base both hosts share.
  bool linux_build = false;
  // Called over and over while the program runs, with its process id, until
  // it answers true: for a test that acts at the moment the program's files
  // show a state. The harness does not wait between the calls.
  std::function<bool(pid_t)> watch;
};

// Runs binary with the options. Under KORVALD_E2E_WINE (a directory of the
// Windows build) korvald, korvald-list, korvald-check and korvald-undo are
// that build's .exe files, run by wine (KORVALD_WINE, else /usr/bin/wine).
RunResult Run(const std::string& binary, const RunOptions& options);
// True when the programs run are the Windows build's, under wine.
bool UnderWine();

inline bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// True when text has the shape: '9' stands for any digit, every other
// character for itself.
bool HasShape(const std::string& text, const std::string& shape);

// The one line of `PROGRAM --version`: "korvald 3.3.0 (built 2026-12-22 with
// GNU 12.2.0 from git 0a16f0e)\n".
bool IsVersionLine(const std::string& out, const std::string& program);

struct TestUser {
  std::string name;
  std::string handle;
  std::uint16_t security = 0;
  std::uint16_t group = 0;
  bool deleted = false;  // RA's mark: attribute bit 0
};

// A temporary RA installation: <root>/RA/CONFIG.RA naming <root>/MSGBASE.
class Installation {
 public:
  Installation();
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path RaDir() const { return root_ / "RA"; }
  std::filesystem::path BaseDir() const { return root_ / "MSGBASE"; }
  std::filesystem::path WorkDir() const { return root_ / "work"; }

  // Writes CONFIG.RA with the given message base path (as stored) and sender.
  void WriteConfig(const std::string& msg_base_path, const std::string& sender);
  void WriteUsers(const std::vector<TestUser>& users);
  void WriteFile(const std::filesystem::path& path, const std::string& bytes);
  std::string ReadFile(const std::filesystem::path& path) const;
  // CONFIG.RA naming BaseDir(), the users, an empty MSGTXT.BBS and a message file.
  void MakeStandard(const std::vector<TestUser>& users, const std::string& message = "Hello\r\n");

  // korvald with RA set to RaDir(), run in WorkDir().
  RunResult Korvald(const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}) const;
  // The same run's options, to change before Run.
  RunOptions KorvaldOptions(const std::vector<std::string>& args,
                            std::map<std::string, std::string> env = {}) const;

 private:
  std::filesystem::path root_;
};

std::vector<TestUser> SampleUsers();

}  // namespace korvald::e2e

namespace korvald::e2e {

// A program running beside the test, such as a second holder of the lock.
class Background {
 public:
  Background(const std::string& binary, const std::vector<std::string>& args);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits until the program printed the line; false on timeout or exit.
  bool WaitForLine(const std::string& line, int timeout_ms = 10000);
  int Wait();  // exit code

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string seen_;
};

}  // namespace korvald::e2e
