#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/terminal.h"
#include "terminal/glyphs.h"
#include "terminal/wrap.h"

namespace korvald::terminal::renderer {
namespace {

constexpr Cell kBlank{' ', 0x07};

// How the terminal draws the cursor. kDefault is whatever it did before the
// program started; kUnknown is after a repaint, when it is sent again.
enum class CursorStyle { kDefault, kUnderline, kBlock, kUnknown };

// PC colour order (black, blue, green, cyan, red, magenta, brown, light
// grey) to the ANSI colour numbers (black, red, green, yellow, blue,
// magenta, cyan, white).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";
constexpr std::string_view kAttributesOff = "\x1b[0m";

struct RendererState {
  Output Mode = Output::kNone;
  Capabilities Caps;
  std::array<std::string, 256> Glyphs;  // each byte's glyph, locale-encoded

  // What the terminal shows of the screen's cells, in the screen's rows;
  // known from the first clear on. A scroll of the screen may or may not
  // scroll a terminal taller than it, so after one the rows are no longer
  // aligned: the content is still known, but not where it stands.
  std::array<Cell, kCells> Shown;
  bool ShownKnown = false;
  bool Aligned = false;
  int TermColumn = 0, TermRow = 0;  // terminal cursor; 0 = not known
  int ShownAttr = -1;                // attribute of the last SGR; -1 = none yet
  bool ShownVisible = true;
  bool VisibilityKnown = true;
  CursorStyle ShownStyle = CursorStyle::kDefault;
  bool StyleChanged = false;  // a shape was sent, so the end puts it back
  bool MouseOn = false;
  bool PasteOn = false;

  bool FullScreen = false;
  int WindowColumns = 0, WindowRows = 0;  // 0: not known
  bool NoticeShown = false;
};

RendererState& State() {
  static RendererState state = [] {
    RendererState s;
    s.Shown.fill(kBlank);
    return s;
  }();
  return state;
}

int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }

void Send(std::string_view bytes) { platform::OutputBytes(bytes); }

bool OnTerminal(const RendererState& s) {
  return s.Mode == Output::kTerminal && platform::StdoutIsTerminal();
}

// What the fault handler writes to undo the modes now on.
void UpdateCrashReset(const RendererState& s) {
  if (s.Mode != Output::kTerminal) {
    platform::SetCrashReset({});
    return;
  }
  std::string reset(kAttributesOff);
  reset += s.Caps.ShowCursor;
  if (s.StyleChanged) reset += s.Caps.DefaultCursor;
  if (s.MouseOn) reset += kMouseOff;
  if (s.PasteOn) reset += s.Caps.PasteOff;
  reset += "\r\n";
  platform::SetCrashReset(reset);
}

std::string SgrFor(const RendererState& s, std::uint8_t attr) {
  std::string sgr = "\x1b[0";
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  if (s.Caps.Colour) {
    if (fg < 8) {
      sgr += ';' + std::to_string(30 + kAnsiColour[fg]);
    } else if (s.Caps.Colours >= 16) {
      sgr += ';' + std::to_string(90 + kAnsiColour[fg - 8]);
    } else {
      // Eight colours: bright is bold, as terminals of that kind draw it.
      sgr += ";1;" + std::to_string(30 + kAnsiColour[fg - 8]);
    }
    sgr += ';' + std::to_string(40 + kAnsiColour[bg]);
  } else {
    // Without colour the attribute is drawn as a monochrome adapter draws
    // it: bright as bold, a background as reverse video, so the input
    // fields of a form still stand out.
    if ((fg & 0x08) && s.Caps.Bold) sgr += ";1";
    if (bg != 0 && s.Caps.Reverse) sgr += ";7";
  }
  if ((attr & 0x80) && s.Caps.Blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

// The attribute an erased cell takes on the terminal: the SGR background
// fills it in colour; without colour reverse video does not reach erased
// cells.
std::uint8_t ErasedAttr(const RendererState& s, std::uint8_t attr) {
  return s.Caps.Colour ? attr : kBlank.Attr;
}

void SendAttr(RendererState& s, std::uint8_t attr) {
  if (s.ShownAttr == attr) return;
  Send(SgrFor(s, attr));
  s.ShownAttr = attr;
}

void SendCup(int column, int row) {
  Send("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
}

// Puts the terminal cursor on a cell of the screen. While aligned, screen
// rows are terminal rows; after a scroll only relative moves from the
// terminal cursor (which follows the screen's) land right.
void MoveTerminalCursor(RendererState& s, int column, int row) {
  if (s.TermColumn == column && s.TermRow == row) return;
  if (s.Aligned || s.TermColumn == 0 || s.TermRow == 0) {
    SendCup(column, row);
  } else {
    if (row < s.TermRow) Send("\x1b[" + std::to_string(s.TermRow - row) + 'A');
    if (row > s.TermRow) Send("\x1b[" + std::to_string(row - s.TermRow) + 'B');
    if (column != s.TermColumn) Send("\x1b[" + std::to_string(column) + 'G');
  }
  s.TermColumn = column;
  s.TermRow = row;
}

// Sends one cell at the terminal cursor, which must stand on it.
void SendCell(RendererState& s, const ScreenModel& screen, int i) {
  const Cell cell = screen.Cells[static_cast<std::size_t>(i)];
  SendAttr(s, cell.Attr);
  Send(s.Glyphs[cell.Char]);
  s.Shown[static_cast<std::size_t>(i)] = cell;
  const int column = i % kColumns + 1;
  // After the last column a terminal holds the cursor in a pending wrap;
  // where it goes next depends on the terminal, so it is not known.
  s.TermColumn = column < kColumns ? column + 1 : 0;
}

void ClearTerminal(RendererState& s, std::uint8_t attr) {
  SendAttr(s, attr);
  Send("\x1b[H\x1b[2J");
  s.Shown.fill(Cell{' ', ErasedAttr(s, attr)});
  s.ShownKnown = true;
  s.Aligned = true;
  s.TermColumn = 1;
  s.TermRow = 1;
}

bool TooSmall(const RendererState& s) {
  return s.FullScreen && s.WindowColumns > 0 &&
         (s.WindowColumns < kLeastColumns || s.WindowRows < kLeastRows);
}

void SendVisibility(RendererState& s, bool visible) {
  const std::string& bytes = visible ? s.Caps.ShowCursor : s.Caps.HideCursor;
  // A terminal that cannot hide its cursor shows it all along.
  if (!visible && bytes.empty()) visible = true;
  if (s.VisibilityKnown && visible == s.ShownVisible) return;
  Send(visible ? s.Caps.ShowCursor : s.Caps.HideCursor);
  s.ShownVisible = visible;
  s.VisibilityKnown = true;
  UpdateCrashReset(s);
}

// In place of the form while the window cannot hold it: a few centred
// lines, the cursor hidden. Nothing of the form is known to be shown after.
void ShowNotice(RendererState& s) {
  if (s.NoticeShown) return;
  ClearTerminal(s, kBlank.Attr);
  const std::size_t width = static_cast<std::size_t>(std::max(s.WindowColumns, 1));
  std::vector<std::string> lines = WrapWords(
      "The form needs a window of " + std::to_string(kLeastColumns) + " x " +
          std::to_string(kLeastRows) + " or more.",
      width);
  for (std::string& line : WrapWords("This one is " + std::to_string(s.WindowColumns) + " x " +
                                         std::to_string(s.WindowRows) + ".",
                                     width)) {
    lines.push_back(std::move(line));
  }
  const int first = std::max(1, (s.WindowRows - static_cast<int>(lines.size())) / 2 + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int length = static_cast<int>(lines[i].size());
    SendCup(std::max(1, (s.WindowColumns - length) / 2 + 1), first + static_cast<int>(i));
    Send(lines[i]);
  }
  SendVisibility(s, false);
  s.NoticeShown = true;
  s.ShownKnown = false;
  s.TermColumn = 0;
  s.TermRow = 0;
}

// Sends the cells that differ from what the terminal shows. Short runs of
// unchanged cells between two changes are sent again rather than jumped
// over: that is shorter than a cursor move. Where the rows are not aligned
// any more, or the terminal's content is not known, the screen is drawn
// afresh.
void SendChangedCells(RendererState& s, ScreenModel& screen) {
  if (TooSmall(s) || !screen.Touched) return;
  screen.Touched = false;
  if (screen.Cells == s.Shown && s.ShownKnown) return;
  if (!s.ShownKnown || !s.Aligned) ClearTerminal(s, kBlank.Attr);
  constexpr int kLongestGap = 3;
  for (int i = 0; i < kCells; ++i) {
    if (screen.Cells[static_cast<std::size_t>(i)] == s.Shown[static_cast<std::size_t>(i)]) continue;
    const int column = i % kColumns + 1;
    const int row = i / kColumns + 1;
    if (s.TermRow == row && s.TermColumn != 0 && s.TermColumn < column &&
        column - s.TermColumn <= kLongestGap) {
      for (int c = s.TermColumn; c < column; ++c) SendCell(s, screen, Index(c, row));
    } else {
      MoveTerminalCursor(s, column, row);
    }
    SendCell(s, screen, i);
  }
}

void PrepareStream(RendererState& s, ScreenModel& screen) {
  SendChangedCells(s, screen);
  if (!TooSmall(s)) MoveTerminalCursor(s, screen.Column, screen.Row);
}

bool CursorVisible(const ScreenModel& screen) {
  if (screen.CursorStart & 0x20) return false;
  return !(screen.CursorStart == 0 && screen.CursorEnd == 0);
}

// One or two scan lines are the underline of overwrite mode; a taller
// cursor is the block-like one of insert mode.
CursorStyle StyleOf(const ScreenModel& screen) {
  if (!screen.ShapeSet) return CursorStyle::kDefault;
  const int start = screen.CursorStart & 0x1F;
  const int end = screen.CursorEnd & 0x1F;
  return end - start + 1 <= 2 ? CursorStyle::kUnderline : CursorStyle::kBlock;
}

void SendStyle(RendererState& s, CursorStyle style) {
  // Only a terminal whose entry names the shapes (Ss, Se) gets them.
  if (s.Caps.DefaultCursor.empty()) return;
  if (style == CursorStyle::kDefault) {
    if (s.StyleChanged) Send(s.Caps.DefaultCursor);
    s.StyleChanged = false;
  } else {
    Send(style == CursorStyle::kUnderline ? s.Caps.UnderlineCursor : s.Caps.BlockCursor);
    s.StyleChanged = true;
  }
  s.ShownStyle = style;
  UpdateCrashReset(s);
}

bool IsBlank(const Cell& cell) {
  return (cell.Char == ' ' || cell.Char == 0 || cell.Char == 0xFF) && (cell.Attr & 0x70) == 0;
}

// Nothing is known any more of what the terminal shows or where its cursor
// is: the next flush draws every cell and places the cursor afresh.
void ForgetShownCells(RendererState& s) {
  s.ShownKnown = false;
  s.Aligned = false;
  s.TermColumn = 0;
  s.TermRow = 0;
  s.ShownAttr = -1;
}

}  // namespace

void Configure(Output output, const Capabilities& capabilities) {
  RendererState& s = State();
  s.Mode = output;
  s.Caps = capabilities;
  if (output != Output::kNone) s.Glyphs = LocaleGlyphs();
  ForgetShownCells(s);
  s.ShownVisible = true;
  s.VisibilityKnown = true;
  s.ShownStyle = CursorStyle::kDefault;
  s.StyleChanged = false;
  s.MouseOn = false;
  s.PasteOn = false;
  s.FullScreen = false;
  s.WindowColumns = s.WindowRows = 0;
  s.NoticeShown = false;
  UpdateCrashReset(s);
}

Output Mode() { return State().Mode; }
const Capabilities& Terminal() { return State().Caps; }

void Bell() {
  RendererState& s = State();
  if (s.Mode == Output::kTerminal) Send("\a");
}

void StoredAtCursor(const ScreenModel& screen, int index) {
  RendererState& s = State();
  if (s.Mode == Output::kTerminal) {
    SendCell(s, screen, index);
  } else if (s.Mode == Output::kPlain) {
    Send(s.Glyphs[screen.Cells[static_cast<std::size_t>(index)].Char]);
  }
}

void Backspace(const ScreenModel& screen) {
  RendererState& s = State();
  if (s.Mode != Output::kTerminal) return;
  Send("\b");
  s.TermColumn = screen.Column;
}

void CarriageReturn() {
  RendererState& s = State();
  if (s.Mode != Output::kTerminal) return;
  Send("\r");
  s.TermColumn = 1;
}

void Scrolled(std::uint8_t attr) {
  RendererState& s = State();
  if (s.Mode != Output::kTerminal) return;
  std::copy(s.Shown.begin() + kColumns, s.Shown.end(), s.Shown.begin());
  std::fill(s.Shown.end() - kColumns, s.Shown.end(), Cell{' ', ErasedAttr(s, attr)});
  s.Aligned = false;
}

// A wrap at the last column moves down as a line feed does, but a plain
// line stays one line, as it was written.
void LineFeed(const ScreenModel& screen, std::uint8_t attr, bool scrolled, bool wrap) {
  RendererState& s = State();
  if (s.Mode == Output::kPlain) {
    if (!wrap) Send("\n");
  } else if (s.Mode == Output::kTerminal) {
    // The new row of a scroll is blank in the attribute on the terminal too.
    if (scrolled) SendAttr(s, attr);
    Send("\n");
    // A terminal in cooked mode turns the line feed into CR LF; the PC keeps
    // the column.
    if (screen.Column != 1) Send("\x1b[" + std::to_string(screen.Column) + 'G');
    s.TermColumn = screen.Column;
    s.TermRow = screen.Row;
  }
}

void Cleared(std::uint8_t attr) {
  RendererState& s = State();
  if (s.Mode != Output::kTerminal) return;
  if (TooSmall(s)) return;
  ClearTerminal(s, attr);
}

void ClearedToEndOfLine(ScreenModel& screen, int first, int last, std::uint8_t attr) {
  RendererState& s = State();
  if (s.Mode != Output::kTerminal) return;
  PrepareStream(s, screen);
  SendAttr(s, attr);
  Send("\x1b[K");
  if (s.ShownKnown) {
    std::fill(s.Shown.begin() + first, s.Shown.begin() + last + 1, Cell{' ', ErasedAttr(s, attr)});
  }
}

void CatchUp(ScreenModel& screen) {
  RendererState& s = State();
  if (s.Mode == Output::kTerminal) PrepareStream(s, screen);
}

void Present(ScreenModel& screen) {
  RendererState& s = State();
  if (s.Mode != Output::kTerminal) return;
  if (TooSmall(s)) {
    ShowNotice(s);
    platform::FlushOutput();
    return;
  }
  PrepareStream(s, screen);
  const bool visible = CursorVisible(screen);
  SendVisibility(s, visible);
  const CursorStyle style = StyleOf(screen);
  if (s.ShownVisible && style != s.ShownStyle) SendStyle(s, style);
  platform::FlushOutput();
}

void Repaint() {
  RendererState& s = State();
  ForgetShownCells(s);
  s.VisibilityKnown = false;
  if (s.ShownStyle != CursorStyle::kDefault) s.ShownStyle = CursorStyle::kUnknown;
  s.NoticeShown = false;
}

void Restore(ScreenModel& screen) {
  RendererState& s = State();
  if (s.Mode != Output::kTerminal) return;
  PrepareStream(s, screen);
  Send(kAttributesOff);
  s.ShownAttr = -1;
  // The shell's prompt comes next: on a fresh line below everything shown.
  // Where the rows are not aligned, the output scrolled and the cursor is
  // already at its end.
  int bottom = 0;
  for (int row = kRows; s.Aligned && row >= 1 && bottom == 0; --row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!IsBlank(screen.Cells[static_cast<std::size_t>(Index(column, row))])) {
        bottom = row;
        break;
      }
    }
  }
  if (bottom >= screen.Row) {
    MoveTerminalCursor(s, 1, bottom);
    Send("\r\n");
  } else if (screen.Column != 1) {
    Send("\r\n");
  }
  s.TermColumn = 0;
  s.TermRow = 0;
  if (!s.ShownVisible || !s.VisibilityKnown) Send(s.Caps.ShowCursor);
  s.ShownVisible = true;
  s.VisibilityKnown = true;
  if (s.StyleChanged) SendStyle(s, CursorStyle::kDefault);
  SetMouseReporting(false);
  SetBracketedPaste(false);
  UpdateCrashReset(s);
  platform::FlushOutput();
}

void SetMouseReporting(bool on) {
  RendererState& s = State();
  if (s.MouseOn == on || (on && !OnTerminal(s))) return;
  // Button events, every pointer movement (the form turns movement into
  // cursor keys, as a PC mouse driver did), and the SGR encoding that has no
  // limit on the column.
  Send(on ? kMouseOn : kMouseOff);
  s.MouseOn = on;
  UpdateCrashReset(s);
}

void SetBracketedPaste(bool on) {
  RendererState& s = State();
  if (s.PasteOn == on || (on && (!OnTerminal(s) || s.Caps.PasteOn.empty()))) return;
  Send(on ? s.Caps.PasteOn : s.Caps.PasteOff);
  s.PasteOn = on;
  UpdateCrashReset(s);
}

void SetFullScreen(bool on) {
  RendererState& s = State();
  s.FullScreen = on;
  s.NoticeShown = false;
  if (!on) s.WindowColumns = s.WindowRows = 0;
}

void SetWindow(int columns, int rows) {
  RendererState& s = State();
  s.WindowColumns = columns;
  s.WindowRows = rows;
}

bool WindowTooSmall() { return TooSmall(State()); }

}  // namespace korvald::terminal::renderer
