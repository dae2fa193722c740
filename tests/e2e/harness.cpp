#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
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

RunResult Run(const std::string& binary, const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) throw std::runtime_error("pipe");

  std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  if (const char* home = std::getenv("HOME")) env_strings.push_back(std::string("HOME=") + home);
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) close(fd);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (!options.stdin_text.empty()) {
    [[maybe_unused]] auto n = write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
  }
  close(in_pipe[1]);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
  int open_fds = 2;
  while (open_fds > 0) {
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
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open_fds;
        continue;
      }
      (p.fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
    }
  }
  for (auto& p : fds) if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

Installation::Installation() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvald-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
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
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Installation::ReadFile(const std::filesystem::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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

RunResult Installation::Korvald(const std::vector<std::string>& args,
                                std::map<std::string, std::string> env) const {
  RunOptions options;
  options.args = args;
  env.emplace("RA", RaDir().string());
  options.env = std::move(env);
  options.cwd = WorkDir();
  return Run(KORVALD_BINARY, options);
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
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], 1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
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
