// What the renderer knows of the terminal, shared by its two halves: the
// cells and the stream (renderer.cpp) and the mode switches
// (renderer_modes.cpp). Only they include this.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal.h"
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
  bool WantMouse = false, WantPaste = false;
  bool MouseOn = false;
  bool PasteOn = false;

  bool FullScreen = false;
  int WindowColumns = 0, WindowRows = 0;  // 0: not known
  bool NoticeShown = false;
};

RendererState& State();

inline void Send(std::string_view bytes) { platform::OutputBytes(bytes); }
void SendCup(int column, int row);
void SendAttr(RendererState& s, std::uint8_t attr);
void ClearTerminal(RendererState& s, std::uint8_t attr);
bool TooSmall(const RendererState& s);

// renderer_modes.cpp
void UpdateCrashReset(const RendererState& s);
void SendVisibility(RendererState& s, bool visible);
void SendStyle(RendererState& s, CursorStyle style);
void SendMouse(RendererState& s, bool on);
void SendPaste(RendererState& s, bool on);
void ShowNotice(RendererState& s);

}  // namespace korvald::terminal::renderer
