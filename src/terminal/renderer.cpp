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
  Output output = Output::kNone;
  Capabilities caps;
  std::array<std::string, 256> glyphs;  // each byte's glyph, locale-encoded

  // What the terminal shows of the screen's cells, in the screen's rows;
  // known from the first clear on. A scroll of the screen may or may not
  // scroll a terminal taller than it, so after one the rows are no longer
  // aligned: the content is still known, but not where it stands.
  std::array<Cell, kCells> shown;
  bool shown_known = false;
  bool aligned = false;
  int term_column = 0, term_row = 0;  // terminal cursor; 0 = not known
  int shown_attr = -1;                // attribute of the last SGR; -1 = none yet
  bool shown_visible = true;
  bool visibility_known = true;
  CursorStyle shown_style = CursorStyle::kDefault;
  bool style_changed = false;  // a shape was sent, so the end puts it back
  bool mouse_on = false;
  bool paste_on = false;

  bool full_screen = false;
  int window_columns = 0, window_rows = 0;  // 0: not known
  bool notice_shown = false;
};

RendererState& State() {
  static RendererState state = [] {
    RendererState s;
    s.shown.fill(kBlank);
    return s;
  }();
  return state;
}

int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }

void Send(std::string_view bytes) { platform::OutputBytes(bytes); }

bool OnTerminal(const RendererState& s) {
  return s.output == Output::kTerminal && platform::StdoutIsTerminal();
}

// What the fault handler writes to undo the modes now on.
void UpdateCrashReset(const RendererState& s) {
  if (s.output != Output::kTerminal) {
    platform::SetCrashReset({});
    return;
  }
  std::string reset(kAttributesOff);
  reset += s.caps.ShowCursor;
  if (s.style_changed) reset += s.caps.DefaultCursor;
  if (s.mouse_on) reset += kMouseOff;
  if (s.paste_on) reset += s.caps.PasteOff;
  reset += "\r\n";
  platform::SetCrashReset(reset);
}

std::string SgrFor(const RendererState& s, std::uint8_t attr) {
  std::string sgr = "\x1b[0";
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  if (s.caps.Colour) {
    if (fg < 8) {
      sgr += ';' + std::to_string(30 + kAnsiColour[fg]);
    } else if (s.caps.Colours >= 16) {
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
    if ((fg & 0x08) && s.caps.Bold) sgr += ";1";
    if (bg != 0 && s.caps.Reverse) sgr += ";7";
  }
  if ((attr & 0x80) && s.caps.Blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

// The attribute an erased cell takes on the terminal: the SGR background
// fills it in colour; without colour reverse video does not reach erased
// cells.
std::uint8_t ErasedAttr(const RendererState& s, std::uint8_t attr) {
  return s.caps.Colour ? attr : kBlank.Attr;
}

void SendAttr(RendererState& s, std::uint8_t attr) {
  if (s.shown_attr == attr) return;
  Send(SgrFor(s, attr));
  s.shown_attr = attr;
}

void SendCup(int column, int row) {
  Send("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
}

// Puts the terminal cursor on a cell of the screen. While aligned, screen
// rows are terminal rows; after a scroll only relative moves from the
// terminal cursor (which follows the screen's) land right.
void MoveTerminalCursor(RendererState& s, int column, int row) {
  if (s.term_column == column && s.term_row == row) return;
  if (s.aligned || s.term_column == 0 || s.term_row == 0) {
    SendCup(column, row);
  } else {
    if (row < s.term_row) Send("\x1b[" + std::to_string(s.term_row - row) + 'A');
    if (row > s.term_row) Send("\x1b[" + std::to_string(row - s.term_row) + 'B');
    if (column != s.term_column) Send("\x1b[" + std::to_string(column) + 'G');
  }
  s.term_column = column;
  s.term_row = row;
}

// Sends one cell at the terminal cursor, which must stand on it.
void SendCell(RendererState& s, const ScreenModel& screen, int i) {
  const Cell cell = screen.Cells[static_cast<std::size_t>(i)];
  SendAttr(s, cell.Attr);
  Send(s.glyphs[cell.Char]);
  s.shown[static_cast<std::size_t>(i)] = cell;
  const int column = i % kColumns + 1;
  // After the last column a terminal holds the cursor in a pending wrap;
  // where it goes next depends on the terminal, so it is not known.
  s.term_column = column < kColumns ? column + 1 : 0;
}

void ClearTerminal(RendererState& s, std::uint8_t attr) {
  SendAttr(s, attr);
  Send("\x1b[H\x1b[2J");
  s.shown.fill(Cell{' ', ErasedAttr(s, attr)});
  s.shown_known = true;
  s.aligned = true;
  s.term_column = 1;
  s.term_row = 1;
}

bool TooSmall(const RendererState& s) {
  return s.full_screen && s.window_columns > 0 &&
         (s.window_columns < kLeastColumns || s.window_rows < kLeastRows);
}

void SendVisibility(RendererState& s, bool visible) {
  const std::string& bytes = visible ? s.caps.ShowCursor : s.caps.HideCursor;
  // A terminal that cannot hide its cursor shows it all along.
  if (!visible && bytes.empty()) visible = true;
  if (s.visibility_known && visible == s.shown_visible) return;
  Send(visible ? s.caps.ShowCursor : s.caps.HideCursor);
  s.shown_visible = visible;
  s.visibility_known = true;
  UpdateCrashReset(s);
}

// In place of the form while the window cannot hold it: a few centred
// lines, the cursor hidden. Nothing of the form is known to be shown after.
void ShowNotice(RendererState& s) {
  if (s.notice_shown) return;
  ClearTerminal(s, kBlank.Attr);
  const std::size_t width = static_cast<std::size_t>(std::max(s.window_columns, 1));
  std::vector<std::string> lines = WrapWords(
      "The form needs a window of " + std::to_string(kLeastColumns) + " x " +
          std::to_string(kLeastRows) + " or more.",
      width);
  for (std::string& line : WrapWords("This one is " + std::to_string(s.window_columns) + " x " +
                                         std::to_string(s.window_rows) + ".",
                                     width)) {
    lines.push_back(std::move(line));
  }
  const int first = std::max(1, (s.window_rows - static_cast<int>(lines.size())) / 2 + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int length = static_cast<int>(lines[i].size());
    SendCup(std::max(1, (s.window_columns - length) / 2 + 1), first + static_cast<int>(i));
    Send(lines[i]);
  }
  SendVisibility(s, false);
  s.notice_shown = true;
  s.shown_known = false;
  s.term_column = 0;
  s.term_row = 0;
}

// Sends the cells that differ from what the terminal shows. Short runs of
// unchanged cells between two changes are sent again rather than jumped
// over: that is shorter than a cursor move. Where the rows are not aligned
// any more, or the terminal's content is not known, the screen is drawn
// afresh.
void SendChangedCells(RendererState& s, ScreenModel& screen) {
  if (TooSmall(s) || !screen.Touched) return;
  screen.Touched = false;
  if (screen.Cells == s.shown && s.shown_known) return;
  if (!s.shown_known || !s.aligned) ClearTerminal(s, kBlank.Attr);
  constexpr int kLongestGap = 3;
  for (int i = 0; i < kCells; ++i) {
    if (screen.Cells[static_cast<std::size_t>(i)] == s.shown[static_cast<std::size_t>(i)]) continue;
    const int column = i % kColumns + 1;
    const int row = i / kColumns + 1;
    if (s.term_row == row && s.term_column != 0 && s.term_column < column &&
        column - s.term_column <= kLongestGap) {
      for (int c = s.term_column; c < column; ++c) SendCell(s, screen, Index(c, row));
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
  if (s.caps.DefaultCursor.empty()) return;
  if (style == CursorStyle::kDefault) {
    if (s.style_changed) Send(s.caps.DefaultCursor);
    s.style_changed = false;
  } else {
    Send(style == CursorStyle::kUnderline ? s.caps.UnderlineCursor : s.caps.BlockCursor);
    s.style_changed = true;
  }
  s.shown_style = style;
  UpdateCrashReset(s);
}

bool IsBlank(const Cell& cell) {
  return (cell.Char == ' ' || cell.Char == 0 || cell.Char == 0xFF) && (cell.Attr & 0x70) == 0;
}

}  // namespace

void Configure(Output output, const Capabilities& capabilities) {
  RendererState& s = State();
  s.output = output;
  s.caps = capabilities;
  if (output != Output::kNone) s.glyphs = LocaleGlyphs();
  s.shown_known = false;
  s.aligned = false;
  s.term_column = 0;
  s.term_row = 0;
  s.shown_attr = -1;
  s.shown_visible = true;
  s.visibility_known = true;
  s.shown_style = CursorStyle::kDefault;
  s.style_changed = false;
  s.mouse_on = false;
  s.paste_on = false;
  s.full_screen = false;
  s.window_columns = s.window_rows = 0;
  s.notice_shown = false;
  UpdateCrashReset(s);
}

Output Mode() { return State().output; }
const Capabilities& Terminal() { return State().caps; }

void Bell() {
  RendererState& s = State();
  if (s.output == Output::kTerminal) Send("\a");
}

void StoredAtCursor(const ScreenModel& screen, int index) {
  RendererState& s = State();
  if (s.output == Output::kTerminal) {
    SendCell(s, screen, index);
  } else if (s.output == Output::kPlain) {
    Send(s.glyphs[screen.Cells[static_cast<std::size_t>(index)].Char]);
  }
}

void Backspace(const ScreenModel& screen) {
  RendererState& s = State();
  if (s.output != Output::kTerminal) return;
  Send("\b");
  s.term_column = screen.Column;
}

void CarriageReturn() {
  RendererState& s = State();
  if (s.output != Output::kTerminal) return;
  Send("\r");
  s.term_column = 1;
}

void Scrolled(std::uint8_t attr) {
  RendererState& s = State();
  if (s.output != Output::kTerminal) return;
  std::copy(s.shown.begin() + kColumns, s.shown.end(), s.shown.begin());
  std::fill(s.shown.end() - kColumns, s.shown.end(), Cell{' ', ErasedAttr(s, attr)});
  s.aligned = false;
}

// A wrap at the last column moves down as a line feed does, but a plain
// line stays one line, as it was written.
void LineFeed(const ScreenModel& screen, std::uint8_t attr, bool scrolled, bool wrap) {
  RendererState& s = State();
  if (s.output == Output::kPlain) {
    if (!wrap) Send("\n");
  } else if (s.output == Output::kTerminal) {
    // The new row of a scroll is blank in the attribute on the terminal too.
    if (scrolled) SendAttr(s, attr);
    Send("\n");
    // A terminal in cooked mode turns the line feed into CR LF; the PC keeps
    // the column.
    if (screen.Column != 1) Send("\x1b[" + std::to_string(screen.Column) + 'G');
    s.term_column = screen.Column;
    s.term_row = screen.Row;
  }
}

void Cleared(std::uint8_t attr) {
  RendererState& s = State();
  if (s.output != Output::kTerminal) return;
  if (TooSmall(s)) return;
  ClearTerminal(s, attr);
}

void ClearedToEndOfLine(ScreenModel& screen, int first, int last, std::uint8_t attr) {
  RendererState& s = State();
  if (s.output != Output::kTerminal) return;
  PrepareStream(s, screen);
  SendAttr(s, attr);
  Send("\x1b[K");
  if (s.shown_known) {
    std::fill(s.shown.begin() + first, s.shown.begin() + last + 1, Cell{' ', ErasedAttr(s, attr)});
  }
}

void CatchUp(ScreenModel& screen) {
  RendererState& s = State();
  if (s.output == Output::kTerminal) PrepareStream(s, screen);
}

void Present(ScreenModel& screen) {
  RendererState& s = State();
  if (s.output != Output::kTerminal) return;
  if (TooSmall(s)) {
    ShowNotice(s);
    platform::FlushOutput();
    return;
  }
  PrepareStream(s, screen);
  const bool visible = CursorVisible(screen);
  SendVisibility(s, visible);
  const CursorStyle style = StyleOf(screen);
  if (s.shown_visible && style != s.shown_style) SendStyle(s, style);
  platform::FlushOutput();
}

void Repaint() {
  RendererState& s = State();
  s.shown_known = false;
  s.aligned = false;
  s.term_column = 0;
  s.term_row = 0;
  s.shown_attr = -1;
  s.visibility_known = false;
  if (s.shown_style != CursorStyle::kDefault) s.shown_style = CursorStyle::kUnknown;
  s.notice_shown = false;
}

void Restore(ScreenModel& screen) {
  RendererState& s = State();
  if (s.output != Output::kTerminal) return;
  PrepareStream(s, screen);
  Send(kAttributesOff);
  s.shown_attr = -1;
  // The shell's prompt comes next: on a fresh line below everything shown.
  // Where the rows are not aligned, the output scrolled and the cursor is
  // already at its end.
  int bottom = 0;
  for (int row = kRows; s.aligned && row >= 1 && bottom == 0; --row) {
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
  s.term_column = 0;
  s.term_row = 0;
  if (!s.shown_visible || !s.visibility_known) Send(s.caps.ShowCursor);
  s.shown_visible = true;
  s.visibility_known = true;
  if (s.style_changed) SendStyle(s, CursorStyle::kDefault);
  SetMouseReporting(false);
  SetBracketedPaste(false);
  UpdateCrashReset(s);
  platform::FlushOutput();
}

void SetMouseReporting(bool on) {
  RendererState& s = State();
  if (s.mouse_on == on || (on && !OnTerminal(s))) return;
  // Button events, every pointer movement (the form turns movement into
  // cursor keys, as a PC mouse driver did), and the SGR encoding that has no
  // limit on the column.
  Send(on ? kMouseOn : kMouseOff);
  s.mouse_on = on;
  UpdateCrashReset(s);
}

void SetBracketedPaste(bool on) {
  RendererState& s = State();
  if (s.paste_on == on || (on && (!OnTerminal(s) || s.caps.PasteOn.empty()))) return;
  Send(on ? s.caps.PasteOn : s.caps.PasteOff);
  s.paste_on = on;
  UpdateCrashReset(s);
}

void SetFullScreen(bool on) {
  RendererState& s = State();
  s.full_screen = on;
  s.notice_shown = false;
  if (!on) s.window_columns = s.window_rows = 0;
}

void SetWindow(int columns, int rows) {
  RendererState& s = State();
  s.window_columns = columns;
  s.window_rows = rows;
}

bool WindowTooSmall() { return TooSmall(State()); }

}  // namespace korvald::terminal::renderer
