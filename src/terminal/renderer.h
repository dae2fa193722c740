// What the terminal is sent for the screen model: ANSI sequences for the
// cells that differ from what the terminal shows, console text as it is
// written, the cursor's visibility and shape, the mouse and paste modes,
// and a notice in place of the form while the window is too small for it.
// Only the screen (screen.cpp) calls these; each follows a change it made.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/capabilities.h"
#include "terminal/screen_model.h"

namespace korvald::terminal::renderer {

inline constexpr Cell kBlank{' ', 0x07};
inline constexpr std::string_view kAttributesOff = "\x1b[0m";

// How the terminal draws the cursor. kDefault is whatever it did before the
// program started; kUnknown is after a repaint, when it is sent again.
enum class CursorStyle { kDefault, kUnderline, kBlock, kUnknown };

struct RendererState {
  Output Mode = Output::kNone;
  Capabilities Caps;
  std::array<std::string, 256> Glyphs;  // each byte's glyph, locale-encoded
  std::array<bool, 256> GlyphIsByte{};  // the glyph is the byte itself (printable ASCII)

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
  // The modes the form wants, and what the terminal was last sent; a
  // repaint or a resume sends the wanted ones again.
  bool WantMouse = false, WantPaste = false, WantMetaEscape = false;
  bool MouseOn = false;
  bool PasteOn = false;
  bool MetaEscapeOn = false;
  bool MetaEscapeSaved = false;  // the sysop's own setting, to put back

  bool FullScreen = false;
  int WindowColumns = 0, WindowRows = 0;  // 0: not known
  bool NoticeShown = false;
};


void Configure(RendererState& s, Output output, const Capabilities& capabilities);
Output Mode(const RendererState& s);
const Capabilities& Terminal(const RendererState& s);

// Console text where there is no screen (Output::kPlain), straight to the
// output: each byte as its glyph, and with literal false a line feed as the
// line's end and the bell, backspace and carriage return as nothing, which
// is what the teletype output below sends for them in that mode.
void PlainText(const RendererState& s, std::string_view cp437, bool literal);

// Teletype output, after the screen changed its cells and cursor.
void Bell(RendererState& s);
void StoredAtCursor(RendererState& s, const ScreenModel& screen, int index);
void Backspace(RendererState& s, const ScreenModel& screen);
void CarriageReturn(RendererState& s);
void Scrolled(RendererState& s, std::uint8_t attr);
void LineFeed(RendererState& s, const ScreenModel& screen, std::uint8_t attr, bool scrolled, bool wrap);
void Cleared(RendererState& s, std::uint8_t attr);

// Sends the cells written directly and puts the terminal cursor on the
// screen's, so that stream output lands after them, where it belongs.
void CatchUp(RendererState& s, ScreenModel& screen);
void Present(RendererState& s, ScreenModel& screen);
// Everything afresh at the next Present: the cells, the cursor, and the
// modes the form wants (a terminal reset has switched them off).
void Repaint(RendererState& s);
// The terminal as the program found it (every end, and a stop).
void Restore(RendererState& s, ScreenModel& screen);

// The modes the form wants while it is up; sent at once where possible.
void SetMouseReporting(RendererState& s, bool on);
void SetBracketedPaste(RendererState& s, bool on);
void SetMetaEscape(RendererState& s, bool on);
void SetFullScreen(RendererState& s, bool on);
void SetWindow(RendererState& s, int columns, int rows);
bool WindowTooSmall(const RendererState& s);

}  // namespace korvald::terminal::renderer
