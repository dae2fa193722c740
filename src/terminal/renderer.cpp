#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/terminal.h"
#include "terminal/glyphs.h"
#include "terminal/renderer_state.h"

namespace korvald::terminal::renderer {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, light
// grey) to the ANSI colour numbers (black, red, green, yellow, blue,
// magenta, cyan, white).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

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
      for (int c = s.TermColumn; c < column; ++c) SendCell(s, screen, CellIndex(c, row));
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

void SendAttr(RendererState& s, std::uint8_t attr) {
  if (s.ShownAttr == attr) return;
  Send(SgrFor(s, attr));
  s.ShownAttr = attr;
}

void SendCup(int column, int row) {
  Send("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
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

void Configure(RendererState& s, Output output, const Capabilities& capabilities) {
  s.Mode = output;
  s.Caps = capabilities;
  if (output != Output::kNone) s.Glyphs = LocaleGlyphs();
  for (std::size_t b = 0; b < s.Glyphs.size(); ++b) {
    const std::string& glyph = s.Glyphs[b];
    s.GlyphIsByte[b] = b >= 0x20 && b < 0x7F && glyph.size() == 1 && static_cast<unsigned char>(glyph[0]) == b;
  }
  ForgetShownCells(s);
  s.ShownVisible = true;
  s.VisibilityKnown = true;
  s.ShownStyle = CursorStyle::kDefault;
  s.StyleChanged = false;
  s.WantMouse = s.WantPaste = s.WantMetaEscape = false;
  s.MouseOn = false;
  s.PasteOn = false;
  s.MetaEscapeOn = false;
  s.MetaEscapeSaved = false;
  s.FullScreen = false;
  s.WindowColumns = s.WindowRows = 0;
  s.NoticeShown = false;
  UpdateCrashReset(s);
}

Output Mode(const RendererState& s) { return s.Mode; }
const Capabilities& Terminal(const RendererState& s) { return s.Caps; }

void PlainText(const RendererState& s, std::string_view cp437, bool literal) {
  // Runs of bytes that are their own glyphs go out as they are.
  std::size_t run = 0;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(cp437[i]);
    if (s.GlyphIsByte[b]) continue;
    if (i > run) Send(cp437.substr(run, i - run));
    run = i + 1;
    if (!literal && (b == 7 || b == 8 || b == 13)) continue;
    Send(!literal && b == 10 ? std::string_view("\n") : std::string_view(s.Glyphs[b]));
  }
  if (cp437.size() > run) Send(cp437.substr(run));
}

void Bell(RendererState& s) {
  if (s.Mode == Output::kTerminal) Send("\a");
}

void StoredAtCursor(RendererState& s, const ScreenModel& screen, int index) {
  if (s.Mode == Output::kTerminal) {
    SendCell(s, screen, index);
  } else if (s.Mode == Output::kPlain) {
    Send(s.Glyphs[screen.Cells[static_cast<std::size_t>(index)].Char]);
  }
}

void Backspace(RendererState& s, const ScreenModel& screen) {
  if (s.Mode != Output::kTerminal) return;
  Send("\b");
  s.TermColumn = screen.Column;
}

void CarriageReturn(RendererState& s) {
  if (s.Mode != Output::kTerminal) return;
  Send("\r");
  s.TermColumn = 1;
}

void Scrolled(RendererState& s, std::uint8_t attr) {
  if (s.Mode != Output::kTerminal) return;
  std::copy(s.Shown.begin() + kColumns, s.Shown.end(), s.Shown.begin());
  std::fill(s.Shown.end() - kColumns, s.Shown.end(), Cell{' ', ErasedAttr(s, attr)});
  s.Aligned = false;
}

// A wrap at the last column moves down as a line feed does, but a plain
// line stays one line, as it was written.
void LineFeed(RendererState& s, const ScreenModel& screen, std::uint8_t attr, bool scrolled, bool wrap) {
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

void Cleared(RendererState& s, std::uint8_t attr) {
  if (s.Mode != Output::kTerminal) return;
  if (TooSmall(s)) return;
  ClearTerminal(s, attr);
}

void CatchUp(RendererState& s, ScreenModel& screen) {
  if (s.Mode == Output::kTerminal) PrepareStream(s, screen);
}

void Present(RendererState& s, ScreenModel& screen) {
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

void Repaint(RendererState& s) {
  ForgetShownCells(s);
  s.VisibilityKnown = false;
  if (s.ShownStyle != CursorStyle::kDefault) s.ShownStyle = CursorStyle::kUnknown;
  s.NoticeShown = false;
  // A terminal that was reset has dropped its modes with its cells.
  s.MouseOn = s.PasteOn = s.MetaEscapeOn = false;
  SendMouse(s, s.WantMouse);
  SendPaste(s, s.WantPaste);
  SendMetaEscape(s, s.WantMetaEscape);
}

void Restore(RendererState& s, ScreenModel& screen) {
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
      if (!IsBlank(screen.Cells[static_cast<std::size_t>(CellIndex(column, row))])) {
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
  SendMouse(s, false);
  SendPaste(s, false);
  // Put back also when a repaint took it for switched off by a reset.
  if (s.MetaEscapeSaved) s.MetaEscapeOn = true;
  SendMetaEscape(s, false);
  UpdateCrashReset(s);
  platform::FlushOutput();
}

}  // namespace korvald::terminal::renderer
