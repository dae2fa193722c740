#include "support/files.h"
#include "e2e/harness.h"
#include "support/scratch_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "msgbase/records/config_record.h"
#include "msgbase/records/user_record.h"

namespace korvald::e2e {

namespace {

// The argument and environment vectors for execve, made before the fork:
// between fork and exec a child of a threaded program may not allocate.
struct ExecVectors {
  std::vector<std::string> strings;
  std::vector<char*> argv, envp;
};

// With KORVALD_E2E_WINE naming the Windows build's directory, the four
// programs are its .exe files, run through wine on the same installations
// (scripts/test-windows.sh); korvald-fixture and the lock holder stay the
// Linux ones. With KORVALD_E2E_WINE_HOLDER naming it instead, the lock
// holder is that build's (LockFileEx) and the programs the Linux ones: the
// lock between the two hosts, the other way round.
std::vector<std::string> Command(const std::string& binary) {
  const std::string name = std::filesystem::path(binary).filename().string();
  const bool program = name == "korvald" || name == "korvald-list" || name == "korvald-check" || name == "korvald-undo";
  const char* windows_build = std::getenv(program ? "KORVALD_E2E_WINE" : "KORVALD_E2E_WINE_HOLDER");
  if (windows_build == nullptr || *windows_build == '\0' || (!program && name != "korvald-lockholder")) return {binary};
  const char* wine = std::getenv("KORVALD_WINE");
  return {wine != nullptr && *wine != '\0' ? wine : "/usr/bin/wine",
          (std::filesystem::path(windows_build) / (name + ".exe")).string()};
}

// The Windows programs show the Linux paths the tests build in their own
// form: /tmp/korvald-e2e-AbC123/RA as \tmp\korvald-e2e-AbC123\RA, or with
// wine's drive for the Linux root, Z:\tmp\... . Those paths are turned back
// into the Linux ones, so a test compares the lines it compares on Linux;
// every other byte stays as the program wrote it.
void LinuxPathsForWindowsOnes(std::string* text) {
  const std::string root = std::filesystem::temp_directory_path().string();
  std::string windows_root = root;
  for (char& c : windows_root) {
    if (c == '/') c = '\\';
  }
  std::string out;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t found = text->find(windows_root + "\\", at);
    if (found == std::string::npos) {
      out.append(*text, at, std::string::npos);
      break;
    }
    std::size_t start = found;
    if (start >= 2 && (*text)[start - 1] == ':' && (*text)[start - 2] == 'Z') start -= 2;
    out.append(*text, at, start - at);
    std::size_t end = found;
    while (end < text->size() && std::string_view(" \t\n\r\"':;,)]").find((*text)[end]) == std::string_view::npos) {
      ++end;
    }
    for (std::size_t i = found; i < end; ++i) out.push_back((*text)[i] == '\\' ? '/' : (*text)[i]);
    at = end;
  }
  // A drive mapped to a Linux path (KORVALD_DRIVE_C=/tmp/...) keeps its
  // slashes, and the DOS rest of the name its backslashes:
  // /tmp/korvald-e2e-AbC123/c\RA\JAM\FILES.JHR.
  for (std::size_t found = out.find(root + "/"); found != std::string::npos; found = out.find(root + "/", found + 1)) {
    for (std::size_t i = found; i < out.size() && std::string_view(" \t\n\r\"':;,)]").find(out[i]) == std::string_view::npos;
         ++i) {
      if (out[i] == '\\') out[i] = '/';
    }
  }
  *text = std::move(out);
}

ExecVectors MakeExecVectors(const std::string& binary, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, bool mapped) {
  ExecVectors v;
  for (const std::string& word : mapped ? Command(binary) : std::vector<std::string>{binary}) v.strings.push_back(word);
  for (const auto& a : args) v.strings.push_back(a);
  const std::size_t first_env = v.strings.size();
  v.strings.push_back("PATH=/usr/bin:/bin");
  // Wine's own settings go through to it: its prefix, its quiet.
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINESERVER"}) {
    if (const char* value = std::getenv(name); value != nullptr && mapped && Command(binary).size() > 1) {
      v.strings.push_back(std::string(name) + "=" + value);
    }
  }
  // The first of two equal names is the one a program reads: a test's own
  // locale replaces the default rather than following it.
  if (env.count("LC_ALL") == 0) v.strings.push_back("LC_ALL=C.UTF-8");
  if (const char* home = std::getenv("HOME")) v.strings.push_back(std::string("HOME=") + home);
  for (const auto& [k, val] : env) v.strings.push_back(k + "=" + val);
  for (std::size_t i = 0; i < v.strings.size(); ++i) {
    (i < first_env ? v.argv : v.envp).push_back(v.strings[i].data());
  }
  v.argv.push_back(nullptr);
  v.envp.push_back(nullptr);
  return v;
}

void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
}

}  // namespace

bool UnderWine() {
  const char* windows_build = std::getenv("KORVALD_E2E_WINE");
  return windows_build != nullptr && *windows_build != '\0';
}

RunResult Run(const std::string& binary, const RunOptions& options) {
  const bool wine = !options.linux_build && Command(binary).size() > 1;
  ExecVectors exec = MakeExecVectors(binary, options.args, options.env, !options.linux_build);
  int out_pipe[2], err_pipe[2], in_pipe[2];
  MakePipe(out_pipe);
  MakePipe(err_pipe);
  MakePipe(in_pipe);
  int log_fd = -1;
  if (!options.stdout_file.empty()) {
    log_fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) throw std::runtime_error("open " + options.stdout_file.string());
  }
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    dup2(in_pipe[0], 0);
    dup2(log_fd >= 0 ? log_fd : out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (log_fd >= 0) close(log_fd);
  if (pid < 0) throw std::runtime_error("fork");

  // Input is fed while output is read, so neither side waits on a full pipe.
  std::size_t input_left = options.stdin_text.size();
  const char* input = options.stdin_text.data();
  int in_fd = in_pipe[1];
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (input_left == 0) {
    close(in_fd);
    in_fd = -1;
  }

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  bool watched = !options.watch;
  long stdout_bytes = 0;
  std::array<pollfd, 3> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}}};
  for (;;) {
    if (fds[0].fd < 0 && fds[1].fd < 0) break;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start).count();
    if (options.signal_after_ms >= 0 && !signalled && elapsed >= options.signal_after_ms) {
      kill(pid, options.signal);
      signalled = true;
    }
    if (elapsed > options.timeout_seconds * 1000L) {
      kill(pid, SIGKILL);
      break;
    }
    if (!watched) watched = options.watch(pid);
    fds[2].fd = in_fd;
    if (poll(fds.data(), fds.size(), watched ? 20 : 0) <= 0) continue;
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_fd, input, input_left);
      if (n > 0) {
        input += n;
        input_left -= static_cast<std::size_t>(n);
      }
      if (input_left == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(in_fd);
        in_fd = -1;
      }
    }
    for (std::size_t i = 0; i < 2; ++i) {
      pollfd& p = fds[i];
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      if (i == 0) {
        stdout_bytes += n;
        if (options.close_stdout_after >= 0 && stdout_bytes >= options.close_stdout_after) {
          close(p.fd);
          p.fd = -1;
        }
      }
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) close(fds[i].fd);
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (wine) {
    LinuxPathsForWindowsOnes(&result.out);
    LinuxPathsForWindowsOnes(&result.err);
  }
  return result;
}

Installation::Installation() {
  root_ = korvald::testing::MakeScratchDir("korvald-e2e");
  std::filesystem::create_directories(RaDir());
  std::filesystem::create_directories(BaseDir());
  std::filesystem::create_directories(WorkDir());
}

Installation::~Installation() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void Installation::WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  korvald::testing::WriteFileBytes(path, bytes);
}

std::string Installation::ReadFile(const std::filesystem::path& path) const {
  return korvald::testing::ReadFileBytes(path);
}

void Installation::WriteConfig(const std::string& msg_base_path, const std::string& sender) {
  msgbase::ConfigRecord config;
  config.MsgBasePath = Str255(msg_base_path);
  config.SenderName = Str255(sender);
  std::string bytes(msgbase::kConfigRecordSize, '\0');
  msgbase::EncodeConfigRecord(config, reinterpret_cast<std::uint8_t*>(bytes.data()));
  WriteFile(RaDir() / "CONFIG.RA", bytes);
}

void Installation::WriteUsers(const std::vector<TestUser>& users) {
  std::string bytes;
  for (const TestUser& u : users) {
    msgbase::UserRecord record;
    record.Name = CountedStr<35>(u.name);
    record.Handle = CountedStr<35>(u.handle);
    record.Security = u.security;
    record.Group = u.group;
    if (u.deleted) record.Attribute |= msgbase::kUserAttrDeleted;
    std::string one(msgbase::kUserRecordSize, '\0');
    msgbase::EncodeUserRecord(record, reinterpret_cast<std::uint8_t*>(one.data()));
    bytes += one;
  }
  WriteFile(BaseDir() / "USERS.BBS", bytes);
}

void Installation::MakeStandard(const std::vector<TestUser>& users, const std::string& message) {
  WriteConfig(BaseDir().string(), "The Sysop");
  WriteUsers(users);
  WriteFile(BaseDir() / "MSGTXT.BBS", "");
  WriteFile(WorkDir() / "notice.txt", message);
}

RunOptions Installation::KorvaldOptions(const std::vector<std::string>& args,
                                        std::map<std::string, std::string> env) const {
  RunOptions options;
  options.args = args;
  env.emplace("RA", RaDir().string());
  options.env = std::move(env);
  options.cwd = WorkDir();
  return options;
}

RunResult Installation::Korvald(const std::vector<std::string>& args,
                                std::map<std::string, std::string> env) const {
  return Run(KORVALD_BINARY, KorvaldOptions(args, std::move(env)));
}

bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

bool IsVersionLine(const std::string& out, const std::string& program) {
  const std::string head = program + " 3.3.";
  if (out.rfind(head, 0) != 0 || out.find('\n') != out.size() - 1) return false;
  std::size_t at = head.size();
  const std::size_t digits = out.find_first_not_of("0123456789", at);
  if (digits == at || digits == std::string::npos) return false;
  at = digits;
  const std::string built = " (built ";
  if (out.compare(at, built.size(), built) != 0) return false;
  at += built.size();
  if (!HasShape(out.substr(at, 10), "9999-99-99")) return false;
  at += 10;
  const std::string with = " with ";
  if (out.compare(at, with.size(), with) != 0) return false;
  at += with.size();
  return out.size() > at + 2 && out.compare(out.size() - 2, 2, ")\n") == 0;
}

std::vector<TestUser> SampleUsers() {
  return {
      {"Thomas Sysop", "Sysop", 255, 1},
      {"Anna Berger", "Nightowl", 10, 1},
      {"Ben Carter", "Modem Ben", 10, 2},
      {"Chloe Dubois", "Chlo", 20, 2},
      {"Dieter Ernst", "", 10, 3},
  };
}

}  // namespace korvald::e2e

namespace korvald::e2e {

Background::Background(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> strings = Command(binary);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  MakePipe(out_pipe);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  out_fd_ = out_pipe[0];
}

Background::~Background() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

bool Background::WaitForLine(const std::string& line, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (seen_.find(line + "\n") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int Background::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace korvald::e2e
