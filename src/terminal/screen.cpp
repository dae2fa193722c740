#include "terminal/screen.h"

#include <algorithm>

#include "platform/terminal.h"
#include "terminal/renderer.h"

namespace korvald::terminal {
namespace {

constexpr Cell kBlank{' ', 0x07};

ScreenModel& Model() {
  static ScreenModel model = [] {
    ScreenModel m;
    m.Cells.fill(kBlank);
    return m;
  }();
  return model;
}

void ScrollUp(ScreenModel& m, std::uint8_t attr) {
  std::copy(m.Cells.begin() + kColumns, m.Cells.end(), m.Cells.begin());
  std::fill(m.Cells.end() - kColumns, m.Cells.end(), Cell{' ', attr});
  renderer::Scrolled(attr);
}

// One row down; on the last row the screen scrolls instead.
void LineFeed(ScreenModel& m, std::uint8_t attr, bool wrap) {
  const bool scrolls = m.Row == kRows;
  if (scrolls) {
    ScrollUp(m, attr);
  } else {
    ++m.Row;
  }
  renderer::LineFeed(m, attr, scrolls, wrap);
}

void TeletypeByte(ScreenModel& m, std::uint8_t b, std::uint8_t attr, bool literal = false) {
  if (!literal) {
    switch (b) {
      case 7:
        renderer::Bell();
        return;
      case 8:
        if (m.Column > 1) {
          --m.Column;
          renderer::Backspace(m);
        }
        return;
      case 13:
        m.Column = 1;
        renderer::CarriageReturn();
        return;
      case 10:
        LineFeed(m, attr, false);
        return;
      default:
        break;
    }
  }
  const int i = CellIndex(m.Column, m.Row);
  m.Cells[static_cast<std::size_t>(i)] = Cell{b, attr};
  renderer::StoredAtCursor(m, i);
  if (m.Column < kColumns) {
    ++m.Column;
    return;
  }
  // The PC wraps after the last column. A wider terminal would not, so the
  // wrap is sent.
  m.Column = 1;
  renderer::CarriageReturn();
  LineFeed(m, attr, true);
}

}  // namespace

void InitScreen() {
  // Plain lines need no capabilities: the terminfo database is read only
  // for a terminal.
  if (!platform::StdoutIsTerminal()) {
    SetOutput(Output::kPlain, XtermCapabilities(false));
    return;
  }
  const Capabilities caps = LookUpCapabilities(TerminalType());
  SetOutput(caps.CursorAddressing ? Output::kTerminal : Output::kPlain, caps);
}

void SetOutput(Output output, const Capabilities& capabilities) {
  renderer::Configure(output, capabilities);
  Model().Touched = false;
}

void SetOutput(Output output, bool colour) { SetOutput(output, XtermCapabilities(colour)); }

Output CurrentOutput() { return renderer::Mode(); }
const Capabilities& CurrentCapabilities() { return renderer::Terminal(); }
bool ColourDisplay() { return renderer::Terminal().Colour; }

Cell* Cells() {
  ScreenModel& m = Model();
  m.Touched = true;
  return m.Cells.data();
}

Cell CellAt(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return Cell{};
  return Model().Cells[static_cast<std::size_t>(CellIndex(column, row))];
}

void Teletype(std::string_view cp437, std::uint8_t attr) {
  ScreenModel& m = Model();
  renderer::CatchUp(m);
  bool line_ended = false;
  for (char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    TeletypeByte(m, b, attr);
    line_ended = line_ended || b == 10;
  }
  // Each finished line is seen at once, even while the program then waits
  // (for the message base lock, say).
  if (line_ended && renderer::Mode() == Output::kTerminal) platform::FlushOutput();
}

void TeletypeGlyphs(std::string_view cp437, std::uint8_t attr) {
  ScreenModel& m = Model();
  renderer::CatchUp(m);
  for (const char c : cp437) TeletypeByte(m, static_cast<std::uint8_t>(c), attr, true);
}

void Clear(std::uint8_t attr) {
  ScreenModel& m = Model();
  m.Cells.fill(Cell{' ', attr});
  m.Column = 1;
  m.Row = 1;
  // Cells written since the terminal last caught up are gone here too.
  m.Touched = false;
  renderer::Cleared(attr);
}

void ClearToEndOfLine(std::uint8_t attr) {
  ScreenModel& m = Model();
  const int first = CellIndex(m.Column, m.Row);
  const int last = CellIndex(kColumns, m.Row);
  std::fill(m.Cells.begin() + first, m.Cells.begin() + last + 1, Cell{' ', attr});
  renderer::ClearedToEndOfLine(m, first, last, attr);
}

void SetCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  // The terminal's cursor follows at the next output or wait, so a field
  // that puts the cursor back and the next that moves it again cost one
  // move, not two.
  ScreenModel& m = Model();
  m.Column = column;
  m.Row = row;
}

int CursorColumn() { return Model().Column; }
int CursorRow() { return Model().Row; }

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  ScreenModel& m = Model();
  m.CursorStart = start;
  m.CursorEnd = end;
  m.ShapeSet = true;
}

std::uint8_t CursorStart() { return Model().CursorStart; }
std::uint8_t CursorEnd() { return Model().CursorEnd; }

void Beep() {
  if (renderer::Mode() != Output::kTerminal) return;
  ScreenModel& m = Model();
  renderer::CatchUp(m);
  renderer::Bell();
  platform::FlushOutput();
}

void Present() { renderer::Present(Model()); }

void Repaint() {
  Model().Touched = true;
  renderer::Repaint();
}

void RestoreScreen() { renderer::Restore(Model()); }

FullScreen::FullScreen(bool mouse) {
  renderer::SetFullScreen(true);
  int columns = 0, rows = 0;
  if (platform::TerminalSize(&columns, &rows)) renderer::SetWindow(columns, rows);
  renderer::SetBracketedPaste(true);
  if (mouse) renderer::SetMouseReporting(true);
}

FullScreen::~FullScreen() {
  renderer::SetMouseReporting(false);
  renderer::SetBracketedPaste(false);
  renderer::SetFullScreen(false);
}

void FollowWindowSize() {
  int columns = 0, rows = 0;
  if (platform::TerminalSize(&columns, &rows)) renderer::SetWindow(columns, rows);
  Repaint();
}

void Suspend() {
  RestoreScreen();
  platform::SuspendRawMode();
}

void Resume() {
  platform::ResumeRawMode();
  FollowWindowSize();
}

bool WindowTooSmall() { return renderer::WindowTooSmall(); }

bool Interactive() { return platform::StdinIsTerminal() && platform::StdoutIsTerminal(); }

platform::InputRead ReadKeyboard(unsigned char* buffer, std::size_t capacity, int timeout_ms,
                                 bool present) {
  for (;;) {
    if (present) Present();
    const platform::InputRead read = platform::ReadInput(buffer, capacity, timeout_ms);
    switch (read.Event) {
      case platform::InputEvent::kResized:
        FollowWindowSize();
        break;
      case platform::InputEvent::kStop:
        Suspend();
        platform::StopProcess();
        Resume();
        break;
      case platform::InputEvent::kContinued:
        Resume();
        break;
      default:
        return read;
    }
  }
}

}  // namespace korvald::terminal
