#include "driver/command_line.h"

#include <cstddef>

#include "console/console.h"
#include "console/exit.h"
#include "common/text.h"
#include "driver/helpers.h"
#include "driver/message_file.h"
#include "driver/scan.h"
#include "driver/setup.h"
#include "driver/banner.h"

namespace korvald::driver {

namespace {

struct SyntaxLine {
  int Colour;  // 0: an empty line, the colour stays as it was
  const char* Text;
};

constexpr SyntaxLine kSyntaxScreen[] = {
    {12, "Syntax: "},
    {12, "                                                                               "},
    {14, "KORVALD <S/G/EDITOR> <Number/'ALL'> <Board> <File> <Subject> {Use Alias}"},
    {0, ""},
    {7, "Example: KORVALD S 10 1 C:\\USER.TXT Changes A"},
    {0, ""},
    {15, "Will post the file C:\\USER.TXT as a message to all the users with"},
    {15, "Security Level 10 in BoardNumber 1 with the subject 'Changes' using the users"},
    {15, "handle to write the message to."},
    {0, ""},
    {7, "Example: KORVALD G 3 1 C:\\USER.TXT Changes"},
    {0, ""},
    {15, "Will post the file C:\\USER.TXT as a message to all the users with"},
    {15, "GroupNumber 3 in BoardNumber 1 with the subject 'Changes' using the users"},
    {15, "real name to write the message to."},
    {0, ""},
    {7, "Example: KORVALD EDITOR"},
    {0, ""},
    {15, "Will use the internal editor to create the message to post."},
};

}  // namespace

void ShowSyntax() {
  console::SetForeground(12);
  console::MoveCursor(1, 4);
  ErrorBeep();
  console::SetForeground(12);
  console::WriteLn();
  for (const SyntaxLine& line : kSyntaxScreen) {
    if (line.Colour != 0) console::SetForeground(static_cast<std::uint8_t>(line.Colour));
    console::WriteLn(line.Text);
  }
  console::EndProgram(0);
}

void RunCommandLineMode(Run& run, const RequestParse& parse) {
  if (!parse.ok()) ShowSyntax();
  run.Found = DiscoverSetup(run.Request);
  CopyMessageFile(run);

  RunScan(run);
  if (!run.Request.SelectorKnown()) ShowSyntax();

  console::WriteLn();
  WriteFinishedLine(run.ProgramName);
  console::WriteLn();
}

}  // namespace korvald::driver
