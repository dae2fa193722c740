// What the terminal is sent for the screen model: ANSI sequences for the
// cells that differ from what the terminal shows, console text as it is
// written, the cursor's visibility and shape, the mouse and paste modes,
// and a notice in place of the form while the window is too small for it.
// Only the screen (screen.cpp) calls these; each follows a change it made.
#pragma once

#include <cstdint>

#include "terminal/capabilities.h"
#include "terminal/screen_model.h"

namespace korvald::terminal::renderer {

void Configure(Output output, const Capabilities& capabilities);
Output Mode();
const Capabilities& Terminal();

// Teletype output, after the screen changed its cells and cursor.
void Bell();
void StoredAtCursor(const ScreenModel& screen, int index);
void Backspace(const ScreenModel& screen);
void CarriageReturn();
void Scrolled(std::uint8_t attr);
void LineFeed(const ScreenModel& screen, std::uint8_t attr, bool scrolled, bool wrap);
void Cleared(std::uint8_t attr);
void ClearedToEndOfLine(ScreenModel& screen, int first, int last, std::uint8_t attr);

// Sends the cells written directly and puts the terminal cursor on the
// screen's, so that stream output lands after them, where it belongs.
void CatchUp(ScreenModel& screen);
void Present(ScreenModel& screen);
// Everything afresh at the next Present: the cells, the cursor, and the
// modes the form wants (a terminal reset has switched them off).
void Repaint();
// The terminal as the program found it (every end, and a stop).
void Restore(ScreenModel& screen);

// The modes the form wants while it is up; sent at once where possible.
void SetMouseReporting(bool on);
void SetBracketedPaste(bool on);
void SetFullScreen(bool on);
void SetWindow(int columns, int rows);
bool WindowTooSmall();

}  // namespace korvald::terminal::renderer
