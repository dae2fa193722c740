// Command-line mode: post a text file named on the command line, and the
// reading of the command line itself, which is checked whole before
// anything is read, copied or posted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvald::driver {

// What the options ask for. A word that begins with "--", and -h, is an
// option wherever it stands, so a subject typed as --help never reaches the
// users; a lone "--" ends the options, and a subject may then begin with
// dashes.
enum class OptionAnswer {
  kNone,
  kHelp,     // --help or -h
  kVersion,  // --version
  kUnknown,  // an option the program does not know: a usage error
};
struct CommandLineOptions {
  OptionAnswer Answer = OptionAnswer::kNone;  // the first of the three words to stand
  std::string Unknown;                        // that unknown option
  bool DryRun = false;                        // --dry-run
  bool ExitStatus = false;                    // --exit-status
  std::vector<std::string> Words;             // the arguments that are not options, in order
};
CommandLineOptions SplitOptions(const std::vector<std::string>& args);

// The options of this run, as start-up split them.
extern CommandLineOptions Options;

// A mistake in the arguments of command-line mode (code page 437 words,
// options taken out). kSyntax gets the syntax screen and Line on stderr;
// kNumber and kBoard one line on the console naming the word.
enum class MistakeKind { kNone, kSyntax, kNumber, kBoard };
struct UsageMistake {
  MistakeKind Kind = MistakeKind::kNone;
  std::string Line;  // host text
};
UsageMistake CheckCommandLine(const std::vector<std::string>& words);

// What happens to a subject (as the host gave it) on its way into the
// header: characters code page 437 lacks, a cut at the header's length.
// One line each, for stderr; none when it goes in as typed.
std::vector<std::string> SubjectNotes(std::string_view host_subject);

// The text of --help: plain lines, for a terminal, a pager or a file.
std::string PlainHelpText();

void RunCommandLineMode();
// The syntax screen; with a mistake, the line that says what was wrong goes
// to stderr beside it and the run ends as a usage error.
[[noreturn]] void ShowSyntax(std::string_view mistake = {});

}  // namespace korvald::driver
