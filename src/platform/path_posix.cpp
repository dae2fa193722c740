#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "platform/path.h"
#include "platform/process.h"

namespace korvald::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// DOS folded only the 26 ASCII letters; accented letters stayed distinct.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

void WriteStderrLine(const std::string& text) {
  std::string line = "korvald: " + text + "\n";
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Each hint is worth reading once; a run may resolve the same name many
// times (once per posted message).
void HintUnmappedDrive(char drive) {
  static std::array<bool, 26> hinted{};
  bool& done = hinted[static_cast<std::size_t>(drive - 'A')];
  if (done) return;
  done = true;
  WriteStderrLine(std::string("drive ") + drive + ": is not mapped to a host directory; set KORVALD_DRIVE_" +
                  drive + "=/path/to/drive");
}

void HintAmbiguous(std::vector<std::string> paths) {
  static std::set<std::string> hinted;
  std::sort(paths.begin(), paths.end());
  std::string names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) names += (i + 1 == paths.size()) ? " and " : ", ";
    names += paths[i];
  }
  if (!hinted.insert(names).second) return;
  WriteStderrLine(names + " differ only in letter case; DOS cannot tell them apart, so remove or rename one");
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A name DOS itself could have written: 1 to 8 characters, optionally a dot
// and 1 to 3 more, from the characters DOS allowed in names. Only such names
// tell how this installation spells its files.
bool IsDosStyleName(std::string_view name) {
  static constexpr std::string_view kSpecials = "!#$%&'()-@^_`{}~";
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (const std::string_view part : {base, ext}) {
    for (const char c : part) {
      const bool ok = IsAsciiLetter(c) || (c >= '0' && c <= '9') || kSpecials.find(c) != std::string_view::npos;
      if (!ok) return false;
    }
  }
  return true;
}

struct DirectoryScan {
  std::vector<std::string> matches;  // entries equal to the name but for case
  int all_upper = 0;                 // DOS-style names with letters, all capitals
  int all_lower = 0;
};

// One pass over the directory answers both questions a missing exact name
// raises: is it there in another letter case, and which case do its
// neighbours use.
IoStatus ScanDirectory(const std::string& dir, std::string_view name, DirectoryScan* scan) {
  const std::string open_as = dir.empty() ? "." : dir;
  DIR* d = ::opendir(open_as.c_str());
  if (d == nullptr) {
    const int e = errno;
    // The directory was found a moment ago or is the starting point; either
    // way a missing one is a missing path, not a missing file.
    if (e == ENOENT || e == ENOTDIR) return IoStatus::Dos(dos_error::kPathNotFound, open_as, e);
    return IoStatus::FromErrno(e, open_as);
  }
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (EqualIgnoringAsciiCase(entry_name, name)) scan->matches.emplace_back(entry_name);
    if (!IsDosStyleName(entry_name)) continue;
    const bool has_upper = std::any_of(entry_name.begin(), entry_name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const bool has_lower = std::any_of(entry_name.begin(), entry_name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (has_upper && !has_lower) ++scan->all_upper;
    if (has_lower && !has_upper) ++scan->all_lower;
  }
  ::closedir(d);
  return IoStatus::Ok();
}

}  // namespace

DosPathParts SplitDosPath(std::string_view dos_path) {
  DosPathParts parts;
  const std::string host = Cp437ToHostName(dos_path);
  std::string_view rest = host;
  if (rest.size() >= 2 && rest[1] == ':' && IsAsciiLetter(rest[0])) {
    parts.drive = AsciiUpper(rest[0]);
    rest.remove_prefix(2);
  }
  if (!rest.empty() && IsSeparator(rest[0])) parts.absolute = true;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) {
      if (!parts.components.empty()) parts.components += '/';
      parts.components.append(rest.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

IoStatus ResolveDosPath(std::string_view dos_path, ResolveFor purpose, std::string* host_path) {
  const std::string dos_name = Cp437ToHostName(dos_path);
  if (dos_path.empty()) return IoStatus::Dos(dos_error::kFileNotFound, dos_name);
  const DosPathParts parts = SplitDosPath(dos_path);

  std::string current;
  if (parts.drive != 0) {
    // A drive has no current directory of its own here: "C:RA" and "C:\RA"
    // both lie directly under the drive's host directory.
    const std::string variable = std::string("KORVALD_DRIVE_") + parts.drive;
    const std::optional<std::string> root = GetHostEnvironment(variable);
    if (!root.has_value() || root->empty()) {
      HintUnmappedDrive(parts.drive);
      return IoStatus::Dos(dos_error::kInvalidDrive, dos_name);
    }
    current = *root;
  } else if (parts.absolute) {
    current = "/";
  }

  std::vector<std::string> components;
  for (std::size_t start = 0; start < parts.components.size();) {
    std::size_t end = parts.components.find('/', start);
    if (end == std::string::npos) end = parts.components.size();
    components.push_back(parts.components.substr(start, end - start));
    start = end + 1;
  }
  if (components.empty() && current.empty()) return IoStatus::Dos(dos_error::kFileNotFound, dos_name);

  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    if (component == "." || component == "..") {
      current = Join(current, component);
      continue;
    }
    const std::string exact = Join(current, component);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) {
      current = exact;
      continue;
    }
    const int e = errno;
    if (e != ENOENT) {
      if (e == ENOTDIR) return IoStatus::Dos(dos_error::kPathNotFound, exact, e);
      return IoStatus::FromErrno(e, exact);
    }
    DirectoryScan scan;
    const IoStatus scanned = ScanDirectory(current, component, &scan);
    if (!scanned.ok()) return scanned;
    if (scan.matches.size() > 1) {
      std::vector<std::string> paths;
      for (const std::string& match : scan.matches) paths.push_back(Join(current, match));
      HintAmbiguous(paths);
      return IoStatus::Dos(dos_error::kAccessDenied, exact);
    }
    if (scan.matches.size() == 1) {
      current = Join(current, scan.matches.front());
      continue;
    }
    if (!last) return IoStatus::Dos(dos_error::kPathNotFound, exact, ENOENT);
    if (purpose == ResolveFor::kExisting) return IoStatus::Dos(dos_error::kFileNotFound, exact, ENOENT);
    // A new file follows the letter case of its neighbours, so an
    // installation written in lower case does not grow upper-case files.
    const bool lower = scan.all_lower > scan.all_upper;
    std::string created = component;
    for (char& c : created) c = lower ? AsciiLower(c) : AsciiUpper(c);
    current = Join(current, created);
  }
  *host_path = current;
  return IoStatus::Ok();
}

}  // namespace korvald::platform
