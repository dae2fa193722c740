#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

namespace korvald::platform {
namespace {

// Large enough that a whole form or a screenful of progress lines goes out
// in one write, small enough that a slow terminal sees output in time.
constexpr std::size_t kOutputBufferSize = 16 * 1024;

struct TerminalState {
  TerminalHooks Hooks;
  std::string Output;
  int RawDepth = 0;
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// What the signal handlers read. They may run at any moment, so these are
// plain globals written in an order the handlers can rely on.
struct termios g_saved_mode {};                // the mode found before raw mode
volatile std::sig_atomic_t g_raw_on = 0;       // g_saved_mode is to be restored
struct CrashReset {
  char Bytes[255];
  std::size_t Length;
};
CrashReset g_crash_reset[2] = {};
volatile std::sig_atomic_t g_crash_reset_index = 0;  // the one complete copy
int g_resize_pipe[2] = {-1, -1};                     // SIGWINCH writes, ReadInput polls

// A stack of its own for the fault handler, so that a stack overflow can
// still give the terminal back.
alignas(16) char g_fault_stack[64 * 1024];

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

void WriteRaw(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Only async-signal-safe calls: tcsetattr, write, sigaction, raise.
void OnFault(int signal_number) {
  if (g_raw_on) ::tcsetattr(0, TCSANOW, &g_saved_mode);
  const CrashReset& reset = g_crash_reset[g_crash_reset_index];
  WriteRaw(1, reset.Bytes, reset.Length);
  // The handler was reset to the default on entry (SA_RESETHAND); raised
  // again, the signal ends the process as it would have without us.
  ::raise(signal_number);
}

void OnResize(int) {
  const int saved_errno = errno;
  const char byte = 'w';
  if (g_resize_pipe[1] >= 0) {
    // A full pipe already holds a pending resize: nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(g_resize_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

void DrainResizePipe() {
  char buffer[64];
  while (::read(g_resize_pipe[0], buffer, sizeof buffer) > 0) {
  }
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
  if (State().Hooks.IsTerminal != nullptr) return State().Hooks.IsTerminal(fd);
  return ::isatty(fd) == 1;
}

}  // namespace

bool StdoutIsTerminal() { return IsTerminal(1); }
bool StdinIsTerminal() { return IsTerminal(0); }

bool StderrIsStdout() {
  struct stat out {}, err {};
  if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

bool TerminalSize(int* columns, int* rows) {
  if (State().Hooks.WindowSize != nullptr) return State().Hooks.WindowSize(columns, rows);
  struct winsize ws {};
  if (::ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

void OutputBytes(std::string_view bytes) {
  TerminalState& s = State();
  s.Output.append(bytes);
  if (s.Output.size() >= kOutputBufferSize) FlushOutput();
}

void FlushOutput() {
  TerminalState& s = State();
  if (s.Output.empty()) return;
  // Taken out first: a hook that writes again must not see these bytes twice.
  std::string bytes;
  bytes.swap(s.Output);
  if (s.Hooks.Output != nullptr) {
    s.Hooks.Output(bytes);
  } else {
    WriteAll(1, bytes);
  }
  if (s.Output.capacity() < kOutputBufferSize) s.Output.reserve(kOutputBufferSize);
}

RawMode::RawMode() {
  TerminalState& s = State();
  if (s.RawDepth > 0) {
    // Nested: the outer one already holds the settings to go back to.
    ++s.RawDepth;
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
  // Ctrl-Z would stop the program with the terminal still raw, and the quit
  // key (Ctrl-backslash) would kill it with a core dump; the form has no use
  // for either, so the keys just arrive as control characters. Ctrl-C keeps
  // its signal.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  g_saved_mode = found;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_raw_on = 1;
  if (::tcsetattr(0, TCSANOW, &raw) != 0) {
    g_raw_on = 0;
    return;
  }
  s.RawDepth = 1;
  active_ = true;
}

RawMode::~RawMode() {
  if (!active_) return;
  TerminalState& s = State();
  if (s.RawDepth > 1) {
    --s.RawDepth;
    return;
  }
  RestoreTerminalMode();
}

void RestoreTerminalMode() {
  TerminalState& s = State();
  if (!g_raw_on) return;
  // Output still buffered belongs to the raw-mode screen; send it before the
  // line discipline changes under it.
  FlushOutput();
  ::tcsetattr(0, TCSANOW, &g_saved_mode);
  g_raw_on = 0;
  s.RawDepth = 0;
}

InputRead ReadInput(unsigned char* buffer, std::size_t capacity, int timeout_ms) {
  FlushOutput();
  TerminalState& s = State();
  if (s.Hooks.Input != nullptr) return s.Hooks.Input(buffer, capacity, timeout_ms);
  struct pollfd p[2] = {{0, POLLIN, 0}, {g_resize_pipe[0], POLLIN, 0}};
  const nfds_t count = g_resize_pipe[0] >= 0 ? 2 : 1;
  const int ready = ::poll(p, count, timeout_ms);
  if (ready < 0) return {errno == EINTR ? InputEvent::kInterrupted : InputEvent::kEnd, 0};
  if (ready == 0) return {InputEvent::kTimeout, 0};
  if (count == 2 && (p[1].revents & POLLIN)) {
    DrainResizePipe();
    return {InputEvent::kResized, 0};
  }
  const ssize_t n = ::read(0, buffer, capacity);
  if (n > 0) return {InputEvent::kBytes, static_cast<std::size_t>(n)};
  if (n < 0 && errno == EINTR) return {InputEvent::kInterrupted, 0};
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {InputEvent::kTimeout, 0};
  return {InputEvent::kEnd, 0};
}

void InstallTerminalSignals() {
  stack_t stack {};
  stack.ss_sp = g_fault_stack;
  stack.ss_size = sizeof g_fault_stack;
  ::sigaltstack(&stack, nullptr);
  for (int signal_number : kFaultSignals) {
    struct sigaction action {};
    action.sa_handler = &OnFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    ::sigaction(signal_number, &action, nullptr);
  }
  if (g_resize_pipe[0] < 0 && ::pipe2(g_resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_resize_pipe[0] = g_resize_pipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = &OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
}

void SetCrashReset(std::string_view bytes) {
  // Written into the copy the handler does not read, then handed over in
  // one store: a fault in the middle finds the old bytes whole.
  const int next = 1 - g_crash_reset_index;
  CrashReset& reset = g_crash_reset[next];
  reset.Length = std::min(bytes.size(), sizeof reset.Bytes);
  if (reset.Length > 0) std::memcpy(reset.Bytes, bytes.data(), reset.Length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_crash_reset_index = next;
}

TerminalHooks& Terminal() { return State().Hooks; }

void ResetTerminal() {
  TerminalState& s = State();
  s.Hooks = TerminalHooks{};
  s.Output.clear();
}

}  // namespace korvald::platform
