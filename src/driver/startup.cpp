#include "driver/startup.h"

#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "common/counted_str.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/banner.h"
#include "driver/command_line.h"
#include "driver/editor_mode.h"
#include "driver/request.h"
#include "driver/run.h"
#include "driver/run_end.h"
#include "env/environment.h"
#include "forms/field_editor.h"
#include "forms/form_kit.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/screen.h"

namespace korvald::driver {
namespace {

void Start(Run& run, forms::FormKit& kit, const RequestParse& parse, const HostArgument* subject) {
  console::Console& con = run.Console;
  platform::InstallBreakHandlers();
  platform::InstallTerminalSignals();
  // Console output through the BIOS needs no step: all console text goes
  // through the one teletype path that the terminal renders.
  con.Screen.Init();
  forms::DetectDisplay(kit);
  forms::InitKeyboard(kit);
  forms::InitFormDefaults(kit);
  console::ConsoleLayerInit();
  env::DetectEnvironment();

  con.ClearScreen();

  if (run.Request.EditorMode() && parse.ok()) {
    EditorForm form;
    RunEditorMode(run, kit, form);
  } else {
    ShowBanner(con, run.ProgramName);
    RunCommandLineMode(run, parse, subject);
  }
  ShowCursor(con);
  // A run that comes to its end returns, and RunProgram ends it as
  // EndRun(RunEnd::kCompleted) would: exit code 0 and the same exit steps.
  // Only the ends from inside the run are thrown; the first throw of a
  // process pages in the unwinder and the tables it reads, some 300 KB.
}

}  // namespace

int Main(int argc, char** argv) {
  const CountedStr<7> VersionText(build::kVersionText);
  const std::vector<HostArgument> arguments = ArgumentsFromHost(argc, argv);
  const RequestParse parse = ParseCommandLine(arguments);
  // Answered before the console starts: plain text for scripts, pagers and
  // package checks, and the screen is left alone.
  if (parse.Answer == RequestAnswer::kVersion) {
    platform::OutputBytes(build::VersionLine("korvald"));
    platform::FlushOutput();
    return 0;
  }
  if (parse.Answer == RequestAnswer::kHelp) {
    platform::OutputBytes(PlainHelpText(ProgramName(VersionText.View())));
    platform::FlushOutput();
    return 0;
  }
  SetSpeakingExitStatus(parse.ExitStatus || ExitStatusFromEnvironment());
  const HostArgument* subject = parse.SubjectArgument > 0 ? &arguments[parse.SubjectArgument - 1] : nullptr;
  // The screen, the console and the form kit are the run's one each, made
  // here and handed down. The run outlives the program body: the exit
  // handlers it registers run after the body has ended, whichever way it
  // ended.
  terminal::Screen screen;
  console::Console con(screen);
  forms::FormKit kit(con);
  Run run(con, parse.Request, ProgramName(VersionText.View()));
  return console::RunProgram(con, [&run, &kit, &parse, subject] { Start(run, kit, parse, subject); });
}

}  // namespace korvald::driver
