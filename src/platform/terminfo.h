// A terminal type's entry in the system's terminfo database, read through
// the terminfo library (ncurses' libtinfo).
#pragma once

#include <string>
#include <string_view>

namespace korvald::platform {

// The library holds one entry at a time: make one of these at a time.
class TerminfoEntry {
 public:
  explicit TerminfoEntry(std::string_view term);
  ~TerminfoEntry();
  TerminfoEntry(const TerminfoEntry&) = delete;
  TerminfoEntry& operator=(const TerminfoEntry&) = delete;

  // False when the database has no entry for the type.
  bool Found() const { return found_; }
  // A string capability by its terminfo name (extended ones such as "Ss"
  // too); empty when absent or cancelled. Padding ("$<5>") is left out:
  // terminals that need it are not driven at such speeds any more.
  std::string String(const char* name) const;
  // A numeric capability; -1 when absent.
  int Number(const char* name) const;
  // A string capability with its parameters filled in (tiparm), padding
  // left out; empty when the capability is absent.
  std::string Format(const char* name, int first, int second = 0) const;

 private:
  bool found_ = false;
};

}  // namespace korvald::platform
