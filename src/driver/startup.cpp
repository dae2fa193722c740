#include "driver/startup.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/command_line.h"
#include "driver/editor_mode.h"
#include "driver/helpers.h"
#include "driver/request.h"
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

void Run(const RequestParse& parse, const std::vector<std::string>& subject_notes) {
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

  if (parse.Request.EditorMode() && parse.ok()) {
    EditorForm form;
    form.Request = parse.Request;
    RunEditorMode(form);
  } else {
    ShowBanner();
    RunCommandLineMode(parse, subject_notes);
  }
  ShowCursor();
  EndRun(RunEnd::kCompleted);
}

}  // namespace

int Main(int argc, char** argv) {
  const RequestParse parse = ParseCommandLine(ArgumentsFromHost(argc, argv));
  // Answered before the console starts: plain text for scripts, pagers and
  // package checks, and the screen is left alone.
  if (parse.Answer == RequestAnswer::kVersion) {
    std::fputs(build::VersionLine("korvald").c_str(), stdout);
    return 0;
  }
  if (parse.Answer == RequestAnswer::kHelp) {
    VersionText = CountedStr<7>("3.3");
    std::fputs(PlainHelpText().c_str(), stdout);
    return 0;
  }
  SetSpeakingExitStatus(parse.ExitStatus || ExitStatusFromEnvironment());
  std::vector<std::string> subject_notes;
  if (parse.SubjectArgument > 0) subject_notes = SubjectNotes(argv[parse.SubjectArgument]);
  return console::RunProgram([&parse, &subject_notes] { Run(parse, subject_notes); });
}

}  // namespace korvald::driver
