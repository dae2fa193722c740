#include "platform/terminal.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvald::platform {
namespace {

// Large enough that a whole form or a screenful of progress lines goes out
// in one write, small enough that a slow terminal sees output in time.
constexpr std::size_t kOutputBufferSize = 16 * 1024;

struct TerminalState {
  TerminalHooks hooks;
  std::string output;
  bool mouse_reporting = false;
  // Raw mode: the settings found before the outermost RawMode.
  int raw_depth = 0;
  bool raw_on = false;
  struct termios saved {};
  // The locale's codeset: empty until asked, "UTF-8" needs no conversion.
  bool locale_known = false;
  bool locale_utf8 = true;
  std::string codeset;
  iconv_t converter = reinterpret_cast<iconv_t>(-1);  // opened on first need
  bool converter_tried = false;
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p {fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      // Console output cannot fail on a PC; a closed pipe or a full disk
      // behind stdout loses the text rather than ending the run.
      return;
    }
  }
}

bool IsTerminal(int fd) {
  if (State().hooks.is_terminal != nullptr) return State().hooks.is_terminal(fd);
  return ::isatty(fd) == 1;
}

void LearnLocale() {
  TerminalState& s = State();
  if (s.locale_known) return;
  s.locale_known = true;
  ::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  s.codeset = codeset != nullptr ? codeset : "";
  std::string upper;
  for (char c : s.codeset) {
    if (c != '-' && c != '_') upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  s.locale_utf8 = upper == "UTF8";
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray
// continuation byte, so that conversion always moves on).
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

void ForgetConverter(TerminalState& s) {
  if (s.converter != reinterpret_cast<iconv_t>(-1)) ::iconv_close(s.converter);
  s.converter = reinterpret_cast<iconv_t>(-1);
  s.converter_tried = false;
}

std::string ConvertWithIconv(std::string_view utf8, TerminalState& s) {
  std::string out;
  if (!s.converter_tried) {
    s.converter_tried = true;
    const std::string target = s.codeset + "//TRANSLIT";
    s.converter = ::iconv_open(target.c_str(), "UTF-8");
  }
  iconv_t cd = s.converter;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: ASCII passes, everything else is unknown.
    for (std::size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i;
      } else {
        out += '?';
        i += Utf8Length(c);
      }
    }
    return out;
  }
  std::string in(utf8);
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char buffer[256];
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // A character the codeset cannot show even transliterated, or bytes
    // that are not UTF-8: one '?' for the character, then on.
    out += '?';
    const std::size_t skip = std::min(in_left, Utf8Length(static_cast<unsigned char>(*in_ptr)));
    in_ptr += skip;
    in_left -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  ::iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
  out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
  return out;
}

}  // namespace

bool StdoutIsTerminal() { return IsTerminal(1); }
bool StdinIsTerminal() { return IsTerminal(0); }

bool TerminalSize(int* columns, int* rows) {
  if (State().hooks.size != nullptr) return State().hooks.size(columns, rows);
  struct winsize ws {};
  if (::ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

std::string TerminalType() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

bool ColourWanted() {
  // NO_COLOR counts when it is set to anything but the empty text.
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && no_colour[0] != '\0') return false;
  return TerminalType() != "dumb";
}

void OutputBytes(std::string_view bytes) {
  TerminalState& s = State();
  s.output.append(bytes);
  if (s.output.size() >= kOutputBufferSize) FlushOutput();
}

void FlushOutput() {
  TerminalState& s = State();
  if (s.output.empty()) return;
  // Taken out first: a hook that writes again must not see these bytes twice.
  std::string bytes;
  bytes.swap(s.output);
  if (s.hooks.output != nullptr) {
    s.hooks.output(bytes);
  } else {
    WriteAll(1, bytes);
  }
  if (s.output.capacity() < kOutputBufferSize) s.output.reserve(kOutputBufferSize);
}

std::string Utf8ToLocale(std::string_view utf8) {
  LearnLocale();
  TerminalState& s = State();
  if (s.locale_utf8) return std::string(utf8);
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(utf8);
  return ConvertWithIconv(utf8, s);
}

RawMode::RawMode() {
  TerminalState& s = State();
  if (s.raw_depth > 0) {
    // Nested: the outer one already holds the settings to go back to.
    ++s.raw_depth;
    active_ = true;
    return;
  }
  struct termios found {};
  if (::tcgetattr(0, &found) != 0) return;
  struct termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-Z would stop the program with the terminal still raw; the form has
  // no use for job control, so the key just arrives as a control character.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (::tcsetattr(0, TCSANOW, &raw) != 0) return;
  s.saved = found;
  s.raw_on = true;
  s.raw_depth = 1;
  active_ = true;
}

RawMode::~RawMode() {
  if (!active_) return;
  TerminalState& s = State();
  if (s.raw_depth > 1) {
    --s.raw_depth;
    return;
  }
  RestoreTerminalMode();
}

void RestoreTerminalMode() {
  TerminalState& s = State();
  if (!s.raw_on) return;
  // Output still buffered belongs to the raw-mode screen; send it before the
  // line discipline changes under it.
  FlushOutput();
  ::tcsetattr(0, TCSANOW, &s.saved);
  s.raw_on = false;
  s.raw_depth = 0;
}

long ReadInput(unsigned char* buffer, std::size_t capacity, int timeout_ms) {
  FlushOutput();
  TerminalState& s = State();
  if (s.hooks.read_input != nullptr) return s.hooks.read_input(buffer, capacity, timeout_ms);
  struct pollfd p {0, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return -1;  // a signal: the caller looks at the break flag
  if (ready == 0) return 0;
  const ssize_t n = ::read(0, buffer, capacity);
  if (n <= 0) return -1;  // end of input, an error, or a signal
  return static_cast<long>(n);
}

TerminalHooks& Terminal() { return State().hooks; }

void ResetTerminal() {
  TerminalState& s = State();
  s.hooks = TerminalHooks{};
  s.output.clear();
  s.mouse_reporting = false;
  // The locale is read again, so a test that changes it is seen.
  s.locale_known = false;
  ForgetConverter(s);
}

void SetMouseReporting(bool on) {
  TerminalState& s = State();
  if (s.mouse_reporting == on || !StdoutIsTerminal()) return;
  // Button events, every pointer movement (the form turns movement into
  // cursor keys, as a PC mouse driver did), and the SGR encoding that has no
  // limit on the column.
  OutputBytes(on ? "\x1b[?1000h\x1b[?1003h\x1b[?1006h" : "\x1b[?1006l\x1b[?1003l\x1b[?1000l");
  s.mouse_reporting = on;
}

bool MouseReporting() { return State().mouse_reporting; }

}  // namespace korvald::platform
