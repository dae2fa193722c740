// What the form costs on the terminal: korvald EDITOR on a pseudo-terminal
// is typed at key by key, as a sysop fills in a subject and a few lines of
// text; every byte it sends back is counted per keystroke. Then the form
// is left alone for two seconds to measure the processor it uses idle.
//
//   korvald-keystrokes --korvald PATH [--lines N]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/records/config_record.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Set by openpty in main and then shared by Type, which writes keys to it, and ReadUntilQuiet,
// which reads korvald's output from it.
int master = -1;
// Everything read so far, never trimmed: main searches it for the form's last prompt and prints it
// when the form does not appear.
std::string seen;

// Reads what comes until the terminal has been quiet for quiet_ms (or
// nothing at all came within first_ms); returns the byte count.
std::size_t ReadUntilQuiet(int first_ms, int quiet_ms) {
  std::size_t total = 0;
  int wait = first_ms;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0) return total;
    char buffer[8192];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
    seen.append(buffer, static_cast<std::size_t>(n));
    // The long wait covers only the first byte; after that, each gap is held to quiet_ms. With
    // (500, 15) a key that draws nothing takes the full 500 ms, while one that draws returns 15 ms
    // after its last byte.
    wait = quiet_ms;
  }
}

long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or ')', so fields are
  // counted from the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // After the command name: state is field 3, utime and stime fields 14, 15.
  std::vector<std::string> fields;
  // Skips ") ", so fields[0] is field 3 and field n sits at index n - 3: utime at 11, stime at 12.
  std::size_t at = close + 2;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    fields.push_back(text.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  if (fields.size() < 13) return -1;
  return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
}

void Type(char c) { [[maybe_unused]] ssize_t n = ::write(master, &c, 1); }

}  // namespace

int main(int argc, char** argv) {
  std::string korvald;
  int lines = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    // Made absolute because the child changes to the scratch directory before it executes this
    // path.
    if (flag == "--korvald") korvald = fs::absolute(argv[i + 1]).string();
    if (flag == "--lines") lines = std::max(1, std::min(15, std::atoi(argv[i + 1])));
  }
  if (korvald.empty()) {
    std::fprintf(stderr, "usage: korvald-keystrokes --korvald PATH [--lines N]\n");
    return 2;
  }

  const fs::path dir = fs::temp_directory_path() / ("korvald-keys-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  korvald::msgbase::ConfigRecord config;
  config.MsgBasePath = korvald::Str255(dir.string());
  config.SenderName = korvald::Str255("Sysop");
  std::array<std::uint8_t, korvald::msgbase::kConfigRecordSize> record{};
  korvald::msgbase::EncodeConfigRecord(config, record.data());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before korvald starts.
  std::ofstream(dir / "CONFIG.RA", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  std::ofstream(dir / "USERS.BBS", std::ios::binary);
  std::ofstream(dir / "MSGTXT.BBS", std::ios::binary);

  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return 1;
  std::string ra = "RA=" + dir.string();
  // A fixed environment keeps the byte counts independent of the caller's terminal type and
  // locale. The entries point into ra, which must stay unchanged until execve.
  std::vector<char*> envp = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LC_ALL=C.UTF-8"),
                             const_cast<char*>("PATH=/usr/bin:/bin"), ra.data(), nullptr};
  std::vector<char*> args = {korvald.data(), const_cast<char*>("EDITOR"), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    // login_tty makes the slave the child's controlling terminal and its standard input, output
    // and error.
    if (::login_tty(slave) != 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(korvald.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);

  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (seen.find("Esc to abort message.") == std::string::npos && Clock::now() < deadline) {
    ReadUntilQuiet(100, 100);
  }
  const std::size_t form_bytes = seen.size();
  if (seen.find("Esc to abort message.") == std::string::npos) {
    std::fprintf(stderr, "korvald showed no form:\n%s\n", seen.c_str());
    ::kill(pid, SIGKILL);
    fs::remove_all(dir);
    return 1;
  }
  // Drains late output, so that the first key is not charged for drawing the form.
  ReadUntilQuiet(200, 200);

  // Fields 1 to 4, then a subject and the lines of text.
  std::size_t keys = 0, bytes = 0, characters = 0, character_bytes = 0, most = 0;
  // Types one key and waits for its output before the next, so each byte is charged to the key
  // that caused it. Enter counts in keys and bytes but not among the characters, which keeps the
  // redraw of a field change out of their average and maximum.
  const auto key = [&](char c, bool character) {
    Type(c);
    const std::size_t n = ReadUntilQuiet(500, 15);
    ++keys;
    bytes += n;
    if (character) {
      ++characters;
      character_bytes += n;
      most = std::max(most, n);
    }
  };
  for (const char* field : {"s", "10", "1", "a"}) {
    for (const char* c = field; *c != '\0'; ++c) key(*c, true);
    key('\r', false);
  }
  const std::string subject = "Maintenance of the BBS on Saturday night";
  for (char c : subject) key(c, true);
  key('\r', false);
  const std::string text = "The board is down from two to four; mail waits for you after.";
  // With the default 5 lines the run makes 360 keystrokes: 9 for the four fields, 41 for the
  // subject and 62 for each line. Of these 350 are characters and 10 are Enter.
  for (int line = 0; line < lines; ++line) {
    for (char c : text) key(c, true);
    key('\r', false);
  }

  const long cpu_before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long cpu_after = CpuTicks(pid);
  // Ticks used over the ticks in two seconds: at 100 ticks a second, 3 ticks give 1.5%. A failed
  // reading shows as -1.
  const double idle_cpu = cpu_before < 0 || cpu_after < 0
                              ? -1.0
                              : 100.0 * static_cast<double>(cpu_after - cpu_before) /
                                    (2.0 * static_cast<double>(::sysconf(_SC_CLK_TCK)));

  Type('\x1b');
  int status = 0;
  // Polls for the exit without blocking, at most 100 times, and keeps reading meanwhile so that
  // korvald cannot stall on a full terminal buffer while it restores the screen.
  for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ReadUntilQuiet(50, 50);
  fs::remove_all(dir);

  std::printf("form: %zu bytes to draw; %zu keystrokes, %.2f bytes per keystroke "
              "(typed characters %.2f, at most %zu); idle CPU %.1f%%\n",
              form_bytes, keys, keys ? static_cast<double>(bytes) / static_cast<double>(keys) : 0.0,
              characters ? static_cast<double>(character_bytes) / static_cast<double>(characters) : 0.0,
              most, idle_cpu);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) std::fprintf(stderr, "korvald did not end as it should after Esc\n");
  return ok ? 0 : 1;
}
