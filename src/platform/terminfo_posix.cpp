// Finding and reading the compiled terminfo entry of a terminal type, the
// way the curses libraries search for it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace korvald::platform {
namespace {

// Compiled entries are a few kilobytes; anything far larger is not one.
constexpr std::size_t kLargestEntry = 1 << 20;

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    if (data.size() > kLargestEntry) {
      data.clear();
      break;
    }
  }
  ::close(fd);
  if (data.empty()) return std::nullopt;
  return data;
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  if (const char* terminfo = std::getenv("TERMINFO"); terminfo != nullptr && *terminfo != '\0') {
    dirs.emplace_back(terminfo);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    dirs.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    dirs.emplace_back(dir);
  }
  return dirs;
}

}  // namespace

std::optional<std::string> ReadTerminfoFile(std::string_view term) {
  // TERM comes from the environment: it names a file, never a path.
  if (term.empty() || term.find('/') != std::string_view::npos || term.front() == '.') {
    return std::nullopt;
  }
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term.front()));
  const std::string name(term);
  for (const std::string& dir : SearchDirectories()) {
    // Letter subdirectories on most systems, hexadecimal ones on some.
    for (const std::string& sub : {std::string(1, term.front()), std::string(hex)}) {
      if (auto data = ReadWholeFile(dir + "/" + sub + "/" + name)) return data;
    }
  }
  return std::nullopt;
}

}  // namespace korvald::platform
