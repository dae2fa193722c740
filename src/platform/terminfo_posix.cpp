#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

#include <string>

namespace korvald::platform {
namespace {

std::string WithoutPadding(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end != '\0' && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// tigetstr answers (char*) -1 for a name that is no string capability.
const char* Lookup(const char* name) {
  const char* value = ::tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

}  // namespace

TerminfoEntry::TerminfoEntry(std::string_view term) {
  if (term.empty()) return;
  const std::string name(term);
  int error = 0;
  // With an error pointer the library reports instead of printing and exiting.
  found_ = ::setupterm(name.c_str(), 1, &error) == OK;
}

TerminfoEntry::~TerminfoEntry() {
  if (found_ && cur_term != nullptr) ::del_curterm(cur_term);
}

std::string TerminfoEntry::String(const char* name) const {
  if (!found_) return {};
  const char* value = Lookup(name);
  return value != nullptr ? WithoutPadding(value) : std::string();
}

int TerminfoEntry::Number(const char* name) const {
  if (!found_) return -1;
  const int value = ::tigetnum(name);
  return value >= 0 ? value : -1;
}

std::string TerminfoEntry::Format(const char* name, int first, int second) const {
  if (!found_) return {};
  const char* value = Lookup(name);
  if (value == nullptr) return {};
  const char* formatted = ::tiparm(value, first, second);
  return formatted != nullptr ? WithoutPadding(formatted) : std::string();
}

}  // namespace korvald::platform
