#include "platform/video.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/cp437.h"
#include "platform/terminal.h"

namespace korvald::platform::video {
namespace {

constexpr int kCells = kColumns * kRows;
constexpr Cell kBlank{' ', 0x07};

// How the terminal draws the cursor. kDefault is whatever it did before the
// program started.
enum class CursorStyle { kDefault, kUnderline, kBlock };

// PC colour order (black, blue, green, cyan, red, magenta, brown, light
// grey) to the ANSI colour numbers (black, red, green, yellow, blue,
// magenta, cyan, white).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct VideoState {
  std::array<Cell, kCells> cells;
  int column = 1, row = 1;
  std::uint8_t cursor_start = 0x06, cursor_end = 0x07;
  bool shape_set = false;  // the program has chosen a shape of its own

  Output output = Output::kNone;
  bool colour = false;
  bool linux_console = false;
  std::array<std::string, 256> glyphs;  // each byte's glyph, locale-encoded

  // What the terminal shows of the model's cells, in the model's rows; known
  // from the first clear on. A scroll of the model may or may not scroll a
  // terminal taller than the model, so after one the rows are no longer
  // aligned: the content is still known, but not where it stands.
  std::array<Cell, kCells> shown;
  bool shown_known = false;
  bool aligned = false;
  bool touched = false;  // Cells() handed out since the last Present
  int term_column = 0, term_row = 0;  // terminal cursor; 0 = not known
  int shown_attr = -1;                // attribute of the last SGR; -1 = none yet
  bool shown_visible = true;
  CursorStyle shown_style = CursorStyle::kDefault;
  bool style_changed = false;  // a shape was sent, so the end puts it back
};

VideoState& State() {
  static VideoState state = [] {
    VideoState s;
    s.cells.fill(kBlank);
    s.shown.fill(kBlank);
    return s;
  }();
  return state;
}

int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }

void Send(std::string_view bytes) { OutputBytes(bytes); }

// Every glyph takes one column, or the terminal's cursor would drift from
// the model's: a transliteration longer than one character ("<-" for the
// arrow in an ASCII locale) is shown as '?'.
void BuildGlyphs(VideoState& s) {
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    AppendUtf8(&utf8, Cp437Glyph(static_cast<std::uint8_t>(b)));
    std::string local = Utf8ToLocale(utf8);
    if (local != utf8 && local.size() != 1) local = "?";
    s.glyphs[static_cast<std::size_t>(b)] = local;
  }
}

std::string SgrFor(const VideoState& s, std::uint8_t attr) {
  std::string sgr = "\x1b[0";
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  if (s.colour) {
    sgr += ';';
    sgr += std::to_string(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
    sgr += ';';
    sgr += std::to_string(40 + kAnsiColour[bg]);
  } else {
    // Without colour the attribute is drawn as a monochrome adapter draws
    // it: bright as bold, a background as reverse video, so the input
    // fields of a form still stand out.
    if (fg & 0x08) sgr += ";1";
    if (bg != 0) sgr += ";7";
  }
  if (attr & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

// The attribute an erased cell takes on the terminal: the SGR background
// fills it in colour; without colour reverse video does not reach erased
// cells.
std::uint8_t ErasedAttr(const VideoState& s, std::uint8_t attr) {
  return s.colour ? attr : kBlank.attr;
}

void SendAttr(VideoState& s, std::uint8_t attr) {
  if (s.shown_attr == attr) return;
  Send(SgrFor(s, attr));
  s.shown_attr = attr;
}

void SendCup(int column, int row) {
  Send("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
}

// Puts the terminal cursor on a cell of the model. While aligned, model rows
// are terminal rows; after a scroll only relative moves from the terminal
// cursor (which follows the model's) land right.
void MoveTerminalCursor(VideoState& s, int column, int row) {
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
void SendCell(VideoState& s, int i) {
  const Cell cell = s.cells[static_cast<std::size_t>(i)];
  SendAttr(s, cell.attr);
  Send(s.glyphs[cell.ch]);
  s.shown[static_cast<std::size_t>(i)] = cell;
  const int column = i % kColumns + 1;
  // After the last column a terminal holds the cursor in a pending wrap;
  // where it goes next depends on the terminal, so it is not known.
  s.term_column = column < kColumns ? column + 1 : 0;
}

void ClearTerminal(VideoState& s, std::uint8_t attr) {
  SendAttr(s, attr);
  Send("\x1b[H\x1b[2J");
  s.shown.fill(Cell{' ', ErasedAttr(s, attr)});
  s.shown_known = true;
  s.aligned = true;
  s.term_column = 1;
  s.term_row = 1;
}

// Sends the cells that differ from what the terminal shows. Short runs of
// unchanged cells between two changes are sent again rather than jumped
// over: that is shorter than a cursor move. Where the rows are not aligned
// any more, or the terminal's content is not known, the screen is drawn
// afresh.
void SendChangedCells(VideoState& s) {
  if (!s.touched) return;
  s.touched = false;
  if (s.cells == s.shown && s.shown_known) return;
  if (!s.shown_known || !s.aligned) ClearTerminal(s, kBlank.attr);
  constexpr int kLongestGap = 3;
  for (int i = 0; i < kCells; ++i) {
    if (s.cells[static_cast<std::size_t>(i)] == s.shown[static_cast<std::size_t>(i)]) continue;
    const int column = i % kColumns + 1;
    const int row = i / kColumns + 1;
    if (s.term_row == row && s.term_column != 0 && s.term_column < column &&
        column - s.term_column <= kLongestGap) {
      for (int c = s.term_column; c < column; ++c) SendCell(s, Index(c, row));
    } else {
      MoveTerminalCursor(s, column, row);
    }
    SendCell(s, i);
  }
}

// Stream output goes where the model's cursor is, after any cells written
// directly, so the terminal sees everything in the order it was done.
void PrepareStream(VideoState& s) {
  SendChangedCells(s);
  MoveTerminalCursor(s, s.column, s.row);
}

void ScrollUp(VideoState& s, std::uint8_t attr) {
  std::copy(s.cells.begin() + kColumns, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - kColumns, s.cells.end(), Cell{' ', attr});
  if (s.output != Output::kTerminal) return;
  std::copy(s.shown.begin() + kColumns, s.shown.end(), s.shown.begin());
  std::fill(s.shown.end() - kColumns, s.shown.end(), Cell{' ', ErasedAttr(s, attr)});
  s.aligned = false;
}

// One row down in the model; on the terminal a line feed, which scrolls it
// too when it stands on its last row. A wrap at the last column moves down
// the same way, but a plain line stays one line, as it was written.
void LineFeed(VideoState& s, std::uint8_t attr, bool wrap) {
  const bool scrolls = s.row == kRows;
  if (scrolls) {
    ScrollUp(s, attr);
  } else {
    ++s.row;
  }
  if (s.output == Output::kPlain) {
    if (!wrap) Send("\n");
  } else if (s.output == Output::kTerminal) {
    // The new row of a scroll is blank in the attribute on the terminal too.
    if (scrolls) SendAttr(s, attr);
    Send("\n");
    // A terminal in cooked mode turns the line feed into CR LF; the PC keeps
    // the column.
    if (s.column != 1) Send("\x1b[" + std::to_string(s.column) + 'G');
    s.term_column = s.column;
    s.term_row = s.row;
  }
}

void TeletypeByte(VideoState& s, std::uint8_t b, std::uint8_t attr) {
  const bool terminal = s.output == Output::kTerminal;
  switch (b) {
    case 7:
      if (terminal) Send("\a");
      return;
    case 8:
      if (s.column > 1) {
        --s.column;
        if (terminal) {
          Send("\b");
          s.term_column = s.column;
        }
      }
      return;
    case 13:
      s.column = 1;
      if (terminal) {
        Send("\r");
        s.term_column = 1;
      }
      return;
    case 10:
      LineFeed(s, attr, false);
      return;
    default:
      break;
  }
  const int i = Index(s.column, s.row);
  s.cells[static_cast<std::size_t>(i)] = Cell{b, attr};
  if (terminal) {
    SendCell(s, i);
  } else if (s.output == Output::kPlain) {
    Send(s.glyphs[b]);
  }
  if (s.column < kColumns) {
    ++s.column;
    if (terminal) s.term_column = s.column;
    return;
  }
  // The PC wraps after the last column. A wider terminal would not, so the
  // wrap is sent.
  s.column = 1;
  if (terminal) {
    Send("\r");
    s.term_column = 1;
  }
  LineFeed(s, attr, true);
}

bool CursorVisible(const VideoState& s) {
  if (s.cursor_start & 0x20) return false;
  return !(s.cursor_start == 0 && s.cursor_end == 0);
}

// One or two scan lines are the underline of overwrite mode; a taller
// cursor is the block-like one of insert mode.
CursorStyle StyleOf(const VideoState& s) {
  if (!s.shape_set) return CursorStyle::kDefault;
  const int start = s.cursor_start & 0x1F;
  const int end = s.cursor_end & 0x1F;
  return end - start + 1 <= 2 ? CursorStyle::kUnderline : CursorStyle::kBlock;
}

void SendStyle(VideoState& s, CursorStyle style) {
  if (s.linux_console) {
    // The Linux console takes no DECSCUSR (it would print the "q"); it has
    // its own sizes: 0 default, 2 underline, 6 block.
    Send(style == CursorStyle::kDefault   ? "\x1b[?0c"
         : style == CursorStyle::kUnderline ? "\x1b[?2c"
                                            : "\x1b[?6c");
  } else {
    Send(style == CursorStyle::kDefault   ? "\x1b[0 q"
         : style == CursorStyle::kUnderline ? "\x1b[4 q"
                                            : "\x1b[2 q");
  }
  s.shown_style = style;
  s.style_changed = style != CursorStyle::kDefault;
}

bool IsBlank(const Cell& cell) {
  return (cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF) && (cell.attr & 0x70) == 0;
}

}  // namespace

void InitVideo() {
  SetOutput(StdoutIsTerminal() ? Output::kTerminal : Output::kPlain, ColourWanted());
}

void SetOutput(Output output, bool colour) {
  VideoState& s = State();
  s.output = output;
  s.colour = colour;
  s.linux_console = TerminalType().rfind("linux", 0) == 0;
  if (output != Output::kNone) BuildGlyphs(s);
  s.shown_known = false;
  s.aligned = false;
  s.touched = false;
  s.term_column = 0;
  s.term_row = 0;
  s.shown_attr = -1;
  s.shown_visible = true;
  s.shown_style = CursorStyle::kDefault;
  s.style_changed = false;
}

Output CurrentOutput() { return State().output; }
bool ColourDisplay() { return State().colour; }

Cell* Cells() {
  VideoState& s = State();
  s.touched = true;
  return s.cells.data();
}

Cell CellAt(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return Cell{};
  return State().cells[static_cast<std::size_t>(Index(column, row))];
}

void Teletype(std::string_view cp437, std::uint8_t attr) {
  VideoState& s = State();
  if (s.output == Output::kTerminal) PrepareStream(s);
  bool line_ended = false;
  for (char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    TeletypeByte(s, b, attr);
    line_ended = line_ended || b == 10;
  }
  // Each finished line is seen at once, even while the program then waits
  // (for the message base lock, say).
  if (line_ended && s.output == Output::kTerminal) FlushOutput();
}

void Clear(std::uint8_t attr) {
  VideoState& s = State();
  s.cells.fill(Cell{' ', attr});
  s.column = 1;
  s.row = 1;
  if (s.output != Output::kTerminal) return;
  // Cells written since the last Present are gone in the model too.
  s.touched = false;
  ClearTerminal(s, attr);
}

void ClearToEndOfLine(std::uint8_t attr) {
  VideoState& s = State();
  const int first = Index(s.column, s.row);
  const int last = Index(kColumns, s.row);
  std::fill(s.cells.begin() + first, s.cells.begin() + last + 1, Cell{' ', attr});
  if (s.output != Output::kTerminal) return;
  PrepareStream(s);
  SendAttr(s, attr);
  Send("\x1b[K");
  if (s.shown_known) {
    std::fill(s.shown.begin() + first, s.shown.begin() + last + 1, Cell{' ', ErasedAttr(s, attr)});
  }
}

void SetCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  VideoState& s = State();
  s.column = column;
  s.row = row;
  if (s.output == Output::kTerminal) PrepareStream(s);
}

int CursorColumn() { return State().column; }
int CursorRow() { return State().row; }

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  VideoState& s = State();
  s.cursor_start = start;
  s.cursor_end = end;
  s.shape_set = true;
}

std::uint8_t CursorStart() { return State().cursor_start; }
std::uint8_t CursorEnd() { return State().cursor_end; }

void Beep() {
  VideoState& s = State();
  if (s.output != Output::kTerminal) return;
  PrepareStream(s);
  Send("\a");
  FlushOutput();
}

void Present() {
  VideoState& s = State();
  if (s.output != Output::kTerminal) return;
  PrepareStream(s);
  const bool visible = CursorVisible(s);
  if (visible != s.shown_visible) {
    Send(visible ? "\x1b[?25h" : "\x1b[?25l");
    s.shown_visible = visible;
  }
  const CursorStyle style = StyleOf(s);
  if (visible && style != s.shown_style) SendStyle(s, style);
  FlushOutput();
}

void RestoreScreen() {
  VideoState& s = State();
  if (s.output != Output::kTerminal) return;
  PrepareStream(s);
  Send("\x1b[0m");
  s.shown_attr = -1;
  // The shell's prompt comes next: on a fresh line below everything shown.
  // Where the rows are not aligned, the output scrolled and the cursor is
  // already at its end.
  int bottom = 0;
  for (int row = kRows; s.aligned && row >= 1 && bottom == 0; --row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!IsBlank(s.cells[static_cast<std::size_t>(Index(column, row))])) {
        bottom = row;
        break;
      }
    }
  }
  if (bottom >= s.row) {
    MoveTerminalCursor(s, 1, bottom);
    Send("\r\n");
  } else if (s.column != 1) {
    Send("\r\n");
  }
  s.term_column = 0;
  s.term_row = 0;
  Send("\x1b[?25h");
  s.shown_visible = true;
  if (s.style_changed) SendStyle(s, CursorStyle::kDefault);
  SetMouseReporting(false);
  FlushOutput();
}

}  // namespace korvald::platform::video
