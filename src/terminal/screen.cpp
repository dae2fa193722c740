#include "terminal/screen.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/renderer.h"

namespace korvald::terminal {

void Screen::ScrollUp(std::uint8_t attr) {
  ScreenModel& m = model_;
  std::copy(m.Cells.begin() + kColumns, m.Cells.end(), m.Cells.begin());
  std::fill(m.Cells.end() - kColumns, m.Cells.end(), Cell{' ', attr});
  renderer::Scrolled(renderer_, attr);
}

// One row down; on the last row the screen scrolls instead.
void Screen::LineFeed(std::uint8_t attr, bool wrap) {
  ScreenModel& m = model_;
  const bool scrolls = m.Row == kRows;
  if (scrolls) {
    ScrollUp(attr);
  } else {
    ++m.Row;
  }
  renderer::LineFeed(renderer_, m, attr, scrolls, wrap);
}

void Screen::TeletypeByte(std::uint8_t b, std::uint8_t attr, bool literal) {
  ScreenModel& m = model_;
  if (!literal) {
    switch (b) {
      case 7:
        renderer::Bell(renderer_);
        return;
      case 8:
        if (m.Column > 1) {
          --m.Column;
          renderer::Backspace(renderer_, m);
        }
        return;
      case 13:
        m.Column = 1;
        renderer::CarriageReturn(renderer_);
        return;
      case 10:
        LineFeed(attr, false);
        return;
      default:
        break;
    }
  }
  const int i = CellIndex(m.Column, m.Row);
  m.Cells[static_cast<std::size_t>(i)] = Cell{b, attr};
  renderer::StoredAtCursor(renderer_, m, i);
  if (m.Column < kColumns) {
    ++m.Column;
    return;
  }
  // The PC wraps after the last column. A wider terminal would not, so the
  // wrap is sent.
  m.Column = 1;
  renderer::CarriageReturn(renderer_);
  LineFeed(attr, true);
}

void Screen::Init() {
  // Plain lines need no capabilities: the terminfo database is read only
  // for a terminal.
  if (!platform::StdoutIsTerminal()) {
    SetOutput(Output::kPlain, XtermCapabilities(false));
    return;
  }
  const Capabilities caps = HostTerminalCapabilities();
  SetOutput(caps.CursorAddressing ? Output::kTerminal : Output::kPlain, caps);
}

void Screen::SetOutput(Output output, const Capabilities& capabilities) {
  renderer::Configure(renderer_, output, capabilities);
  model_.Touched = false;
}

void Screen::SetOutput(Output output, bool colour) { SetOutput(output, XtermCapabilities(colour)); }

Output Screen::CurrentOutput() const { return renderer::Mode(renderer_); }
const Capabilities& Screen::CurrentCapabilities() const { return renderer::Terminal(renderer_); }
bool Screen::ColourDisplay() const { return renderer::Terminal(renderer_).Colour; }

Cell* Screen::Cells() {
  model_.Touched = true;
  return model_.Cells.data();
}

Cell Screen::CellAt(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return Cell{};
  return model_.Cells[static_cast<std::size_t>(CellIndex(column, row))];
}

void Screen::Teletype(std::string_view cp437, std::uint8_t attr) {
  // Without a screen the text goes straight out: the cells would only be
  // kept for nobody.
  if (renderer::Mode(renderer_) == Output::kPlain) {
    renderer::PlainText(renderer_, cp437, false);
    return;
  }
  renderer::CatchUp(renderer_, model_);
  bool line_ended = false;
  for (char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    TeletypeByte(b, attr, false);
    line_ended = line_ended || b == 10;
  }
  // Each finished line is seen at once, even while the program then waits
  // (for the message base lock, say).
  if (line_ended && renderer::Mode(renderer_) == Output::kTerminal) platform::FlushOutput();
}

void Screen::TeletypeGlyphs(std::string_view cp437, std::uint8_t attr) {
  if (renderer::Mode(renderer_) == Output::kPlain) {
    renderer::PlainText(renderer_, cp437, true);
    return;
  }
  renderer::CatchUp(renderer_, model_);
  for (const char c : cp437) TeletypeByte(static_cast<std::uint8_t>(c), attr, true);
}

void Screen::Clear(std::uint8_t attr) {
  ScreenModel& m = model_;
  m.Cells.fill(Cell{' ', attr});
  m.Column = 1;
  m.Row = 1;
  // Cells written since the terminal last caught up are gone here too.
  m.Touched = false;
  renderer::Cleared(renderer_, attr);
}

void Screen::SetCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  // The terminal's cursor follows at the next output or wait, so a field
  // that puts the cursor back and the next that moves it again cost one
  // move, not two.
  model_.Column = column;
  model_.Row = row;
}

int Screen::CursorColumn() const { return model_.Column; }
int Screen::CursorRow() const { return model_.Row; }

void Screen::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  model_.CursorStart = start;
  model_.CursorEnd = end;
  model_.ShapeSet = true;
}

std::uint8_t Screen::CursorStart() const { return model_.CursorStart; }
std::uint8_t Screen::CursorEnd() const { return model_.CursorEnd; }

void Screen::Beep() {
  if (renderer::Mode(renderer_) != Output::kTerminal) return;
  renderer::CatchUp(renderer_, model_);
  renderer::Bell(renderer_);
  platform::FlushOutput();
}

void Screen::Present() { renderer::Present(renderer_, model_); }

void Screen::Repaint() {
  model_.Touched = true;
  renderer::Repaint(renderer_);
}

void Screen::Restore() { renderer::Restore(renderer_, model_); }

FullScreen::FullScreen(Screen& screen, bool mouse) : screen_(screen) {
  renderer::RendererState& r = screen_.renderer_;
  renderer::SetFullScreen(r, true);
  int columns = 0, rows = 0;
  if (platform::TerminalSize(&columns, &rows)) renderer::SetWindow(r, columns, rows);
  renderer::SetBracketedPaste(r, true);
  renderer::SetMetaEscape(r, true);
  if (mouse) renderer::SetMouseReporting(r, true);
}

FullScreen::~FullScreen() {
  renderer::RendererState& r = screen_.renderer_;
  renderer::SetMouseReporting(r, false);
  renderer::SetMetaEscape(r, false);
  renderer::SetBracketedPaste(r, false);
  renderer::SetFullScreen(r, false);
}

void Screen::FollowWindowSize() {
  int columns = 0, rows = 0;
  if (platform::TerminalSize(&columns, &rows)) renderer::SetWindow(renderer_, columns, rows);
  Repaint();
}

void Screen::Suspend() {
  Restore();
  platform::SuspendRawMode();
}

void Screen::Resume() {
  if (!platform::WaitForForeground()) return;
  platform::ResumeRawMode();
  FollowWindowSize();
}

bool Screen::TakeHeldStop() {
  if (!stop_held_) return false;
  stop_held_ = false;
  if (platform::PendingBreak() != platform::BreakKind::kNone || platform::BreakTaken()) return false;
  Suspend();
  platform::StopProcess();
  Resume();
  return true;
}

bool Screen::WindowTooSmall() const { return renderer::WindowTooSmall(renderer_); }

bool Interactive() { return platform::StdinIsTerminal() && platform::StdoutIsTerminal(); }

platform::InputRead Screen::ReadKeyboard(unsigned char* buffer, std::size_t capacity, int timeout_ms,
                                         bool present, bool hold_stops) {
  for (;;) {
    if (present) Present();
    const platform::InputRead read = platform::ReadInput(buffer, capacity, timeout_ms);
    switch (read.Event) {
      case platform::InputEvent::kResized:
        FollowWindowSize();
        break;
      case platform::InputEvent::kStop:
        if (hold_stops) {
          stop_held_ = true;
          break;
        }
        Suspend();
        platform::StopProcess();
        Resume();
        return {platform::InputEvent::kContinued, 0};
      case platform::InputEvent::kContinued:
        Resume();
        return read;
      default:
        return read;
    }
  }
}

}  // namespace korvald::terminal
