// Editor mode through a real terminal, for the tests that share it: korvald
// EDITOR inside tmux, the screen read with capture-pane and keys typed with
// send-keys.
#pragma once


#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "support/run_key.h"

namespace korvald::e2e {

inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One tmux server of our own, with one 80x25 window running a command.
class Tmux {
 public:
  Tmux(const std::string& command, int columns = 80, int rows = 25)
      : socket_("korvald-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)) {
    Shell("tmux -L " + socket_ + " -f /dev/null new-session -d -s k -x " + std::to_string(columns) +
          " -y " + std::to_string(rows) + " " + Quote(command) + " 2>&1");
    Shell("tmux -L " + socket_ + " set-option -g remain-on-exit on 2>&1");
  }
  ~Tmux() { Shell("tmux -L " + socket_ + " kill-server 2>/dev/null"); }

  std::string Screen() { return Shell("tmux -L " + socket_ + " capture-pane -p -t k"); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::string screen = Screen();
    std::size_t start = 0;
    while (start < screen.size()) {
      const std::size_t end = screen.find('\n', start);
      rows.push_back(screen.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return rows;
  }
  bool WaitFor(const std::string& text, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Each key, text and paste comes a while after the one before, as a
  // person's do: what comes closer together is one burst, which the form
  // takes for a paste. Keys given together ("Enter Enter") are one burst.
  void Keys(const std::string& keys) {
    AsAPerson();
    Shell("tmux -L " + socket_ + " send-keys -t k " + keys);
  }
  void Type(const std::string& text) {
    AsAPerson();
    Shell("tmux -L " + socket_ + " send-keys -t k -l " + Quote(text));
  }
  // Pastes as a terminal does, bracketed when the program asked for it.
  void Paste(const std::string& text) {
    AsAPerson();
    Shell("tmux -L " + socket_ + " set-buffer -b p -- " + Quote(text) + " && tmux -L " + socket_ +
          " paste-buffer -p -d -b p -t k");
  }
  // GNU screen's own paste, and a terminal without bracketed paste: the
  // text as keys, in one burst.
  void PasteUnbracketed(const std::string& text) {
    AsAPerson();
    Shell("tmux -L " + socket_ + " set-buffer -b p -- " + Quote(text) + " && tmux -L " + socket_ +
          " paste-buffer -d -b p -t k");
  }
  void Resize(int columns, int rows) {
    Shell("tmux -L " + socket_ + " resize-window -t k -x " + std::to_string(columns) + " -y " +
          std::to_string(rows));
  }
  static void AsAPerson() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

  std::string Format(const std::string& format) {
    std::string s = Shell("tmux -L " + socket_ + " display-message -p -t k " + Quote(format));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

 private:
  static inline int counter_ = 0;
  std::string socket_;
};

inline bool HaveTmux() { return Shell("command -v tmux").find("tmux") != std::string::npos; }

// The characters of a screen row from a 1-based column, by code point.
inline std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (int k = 1; k < len && i + k < utf8.size(); ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    out += cp;
    i += len;
  }
  return out;
}

inline std::string At(const std::vector<std::string>& rows, int column, int row, std::size_t length) {
  if (row < 1 || static_cast<std::size_t>(row) > rows.size()) return "";
  const std::u32string line = Decode(rows[row - 1]);
  if (static_cast<std::size_t>(column) > line.size()) return "";
  std::string out;
  for (char32_t c : line.substr(column - 1, length)) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) { out += static_cast<char>(0xC0 | c >> 6); out += static_cast<char>(0x80 | (c & 0x3F)); }
    else { out += static_cast<char>(0xE0 | c >> 12); out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); out += static_cast<char>(0x80 | (c & 0x3F)); }
  }
  return out;
}

// The terminal is as the program found it: same modes, cursor visible,
// mouse reporting off.
inline void ExpectTerminalGivenBack(const Installation& ra, Tmux& tmux) {
  EXPECT_EQ(ra.ReadFile(ra.WorkDir() / "stty.before"), ra.ReadFile(ra.WorkDir() / "stty.after"));
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "0");
}

// The header fields as a sysop fills them: selection, number, board, an
// empty alias, the subject; the cursor then stands on the first text line.
inline void FillHeader(Tmux& tmux, const std::string& selection, const std::string& number, const std::string& board,
                const std::string& subject) {
  tmux.Type(selection);
  tmux.Keys("Enter");
  tmux.Type(number);
  tmux.Keys("Enter");
  tmux.Type(board);
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  tmux.Type(subject);
  tmux.Keys("Enter");
}

// The terminal's settings are saved after the run before EXIT= is shown, so
// a test that sees the exit code finds them written.
inline std::string EditorCommand(const Installation& ra, const std::string& locale = "C.UTF-8") {
  return "cd " + Quote(ra.WorkDir().string()) + " && stty -g > stty.before && RA=" + Quote(ra.RaDir().string()) +
         " LC_ALL=" + locale + " TERM=xterm-256color " + Quote(KORVALD_BINARY) +
         " EDITOR; code=$?; stty -g > stty.after; echo EXIT=$code; sleep 60";
}


}  // namespace korvald::e2e
