#include "driver/startup.h"

#include <string_view>

#include "build_info.h"
#include "common/counted_str.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/banner.h"
#include "driver/command_line.h"
#include "driver/editor_mode.h"
#include "driver/request.h"
#include "driver/run.h"
#include "env/environment.h"
#include "forms/field_editor.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/screen.h"

namespace korvald::driver {
namespace {

void Start(Run& run, const RequestParse& parse) {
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

  if (run.Request.EditorMode()) {
    EditorForm form;
    RunEditorMode(run, form);
  } else {
    ShowBanner(run.ProgramName);
    RunCommandLineMode(run, parse);
  }
  ShowCursor();
  console::EndProgram(0);
}

}  // namespace

int Main(int argc, char** argv) {
  // Answered before the console starts: one line for scripts and package
  // checks, and the screen is left alone.
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    platform::OutputBytes(build::VersionLine("korvald"));
    platform::FlushOutput();
    return 0;
  }
  CountedStr<7> VersionText;
  VersionText = CountedStr<7>(build::kVersionText);
  const RequestParse parse = ParseCommandLine(ArgumentsFromHost(argc, argv));
  // The run outlives the program body: the exit handlers it registers run
  // after the body has ended, whichever way it ended.
  Run run(parse.Request, ProgramName(VersionText.View()));
  return console::RunProgram([&run, &parse] { Start(run, parse); });
}

}  // namespace korvald::driver
