#include "driver/startup.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "common/cp437.h"
#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/command_line.h"
#include "driver/editor_mode.h"
#include "driver/helpers.h"
#include "driver/run_end.h"
#include "env/environment.h"
#include "forms/field_editor.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/screen.h"

namespace korvald::driver {

CountedStr<7> VersionText;

Str255 ProgramName() {
  Str255 name("KORVALD v");
  name.Append(VersionText.View());
  return name;
}

void WriteStatusMarker() {
  console::SetForeground(12);
  console::Write("\xFE ");
  console::SetForeground(15);
}

void WriteFinishedLine() {
  WriteStatusMarker();
  console::SetForeground(15);
  Str255 closing = ProgramName();
  closing.Append(" finished");
  console::WriteLn(closing.View());
}

void ShowBanner() {
  console::SetForeground(15);
  console::WriteLn(ProgramName().View());
  console::SetForeground(15);
  env::ShowEnvironment();
  console::SetForeground(12);
}

// The BIOS cursor shapes: scan lines 6 to 7 is the underline, bit 5 of the
// start line switches the cursor off.
void ShowCursor() { terminal::SetCursorShape(0x06, 0x07); }
void HideCursor() { terminal::SetCursorShape(0x20, 0x00); }

namespace {

void Run() {
  platform::InstallBreakHandlers();
  platform::InstallTerminalSignals();
  // Console output through the BIOS needs no step: all console text goes
  // through the one teletype path that the terminal renders.
  terminal::InitScreen();
  forms::DetectDisplay();
  forms::InitKeyboard();
  forms::InitFormDefaults();
  console::ConsoleLayerInit();
  env::DetectEnvironment();

  console::ClearScreen();
  VersionText = CountedStr<7>("3.3");

  if (Options.Answer == OptionAnswer::kUnknown) {
    ShowBanner();
    ShowSyntax("unknown option " + Cp437ToUtf8Glyphs(Utf8ToCp437(Options.Unknown)) +
               "; the options are --dry-run, --exit-status, --help and --version, and -- ends them");
  }
  if (UpperCase(platform::Argument(1)) == "EDITOR") {
    RunEditorMode();
  } else {
    ShowBanner();
    RunCommandLineMode();
  }
  ShowCursor();
  EndRun(RunEnd::kCompleted);
}

}  // namespace

int Main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  Options = SplitOptions(args);
  // Answered before the console starts: plain text for scripts, pagers and
  // package checks, and the screen is left alone.
  if (Options.Answer == OptionAnswer::kVersion) {
    std::fputs(build::VersionLine("korvald").c_str(), stdout);
    return 0;
  }
  if (Options.Answer == OptionAnswer::kHelp) {
    VersionText = CountedStr<7>("3.3");
    std::fputs(PlainHelpText().c_str(), stdout);
    return 0;
  }
  SetSpeakingExitStatus(Options.ExitStatus || ExitStatusFromEnvironment());

  // From here on the arguments are the words that are not options: the
  // sixth is the alias letter wherever the options stood.
  std::vector<char*> words{argc > 0 ? argv[0] : nullptr};
  for (std::string& word : Options.Words) words.push_back(word.data());
  words.push_back(nullptr);
  platform::SetArguments(static_cast<int>(words.size() - 1), words.data());
  return console::RunProgram(&Run);
}

}  // namespace korvald::driver
