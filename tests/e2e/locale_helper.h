// A Latin-1 locale for tests of a terminal that is not UTF-8: the installed
// one where there is one, else one built with localedef (used through
// LOCPATH), kept for the machine's later tests in the temporary directory.
// Neither: the test skips.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace korvald::e2e {

struct TestLocale {
  bool Found = false;
  std::string Name;     // for LC_ALL
  std::string LocPath;  // for LOCPATH; empty for an installed locale
  // The variables that select it.
  void AddTo(std::map<std::string, std::string>* env) const {
    (*env)["LC_ALL"] = Name;
    if (!LocPath.empty()) (*env)["LOCPATH"] = LocPath;
  }
};

inline TestLocale Latin1Locale(const std::filesystem::path& scratch) {
  const auto quiet = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
  for (const char* name : {"en_US.ISO-8859-1", "de_DE.ISO-8859-1", "en_US", "de_DE"}) {
    if (quiet(std::string("LC_ALL=") + name + " locale charmap 2>/dev/null | grep -qx ISO-8859-1")) {
      return {true, name, ""};
    }
  }
  const auto works = [&quiet](const std::filesystem::path& dir) {
    return quiet("LOCPATH=" + dir.string() + " LC_ALL=en_US.ISO-8859-1 locale charmap 2>/dev/null | grep -qx ISO-8859-1");
  };
  // Built once for the machine's tests (localedef takes a third of a
  // second): into the test's own directory, then renamed into the shared
  // place whole, so that a test never sees one half built. Where another
  // test's got there first, that one is used.
  std::error_code ignored;
  const std::filesystem::path shared =
      std::filesystem::temp_directory_path() / ("korvald-test-locales-" + std::to_string(::getuid()));
  if (works(shared)) return {true, "en_US.ISO-8859-1", shared.string()};
  const std::filesystem::path dir = scratch / "locales";
  std::filesystem::create_directories(dir);
  // localedef warns about some entries of its sources and still writes the
  // locale: its exit code is no guide, the result is.
  quiet("localedef -i en_US -f ISO-8859-1 " + (dir / "en_US.ISO-8859-1").string());
  if (!works(dir)) return {};
  std::filesystem::rename(dir, shared, ignored);
  if (works(shared)) return {true, "en_US.ISO-8859-1", shared.string()};
  return {true, "en_US.ISO-8859-1", dir.string()};
}

}  // namespace korvald::e2e
