#include "driver/command_line.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/exit.h"
#include "common/cp437.h"
#include "common/text.h"
#include "driver/helpers.h"
#include "driver/message_file.h"
#include "driver/post_message.h"
#include "driver/run_end.h"
#include "driver/scan.h"
#include "driver/setup.h"
#include "driver/startup.h"
#include "driver/work_file.h"
#include "msgbase/records/msg_info_record.h"
#include "platform/process.h"
#include "terminal/screen.h"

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


constexpr std::size_t kLeastWords = 5;
constexpr std::size_t kMostWords = 6;
constexpr std::size_t kSubjectLength = 72;  // the header's subject field

bool IsSelector(std::string_view word) {
  const Str255 upper = UpperCase(word);
  return upper == "S" || upper == "G";
}

std::string Shown(std::string_view cp437) { return Cp437ToUtf8Glyphs(cp437); }

// A subject typed without quotes is the words between the file and an A at
// the end; the hint puts them back together the way the shell wants them.
std::string QuotedExample(const std::vector<std::string>& words) {
  std::size_t subject_end = words.size();
  if (UpperCase(words.back()) == "A") --subject_end;
  std::string example = "korvald";
  for (std::size_t i = 0; i < 4; ++i) example += " " + Shown(words[i]);
  example += " \"";
  for (std::size_t i = 4; i < subject_end; ++i) example += (i > 4 ? " " : "") + Shown(words[i]);
  example += "\"";
  if (subject_end < words.size()) example += " " + Shown(words.back());
  return example;
}

}  // namespace

CommandLineOptions Options;

CommandLineOptions SplitOptions(const std::vector<std::string>& args) {
  CommandLineOptions options;
  bool options_end = false;
  for (const std::string& arg : args) {
    if (options_end || !(arg.rfind("--", 0) == 0 || arg == "-h")) {
      options.Words.push_back(arg);
      continue;
    }
    OptionAnswer answer = OptionAnswer::kNone;
    if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      answer = OptionAnswer::kHelp;
    } else if (arg == "--version") {
      answer = OptionAnswer::kVersion;
    } else if (arg == "--dry-run") {
      options.DryRun = true;
    } else if (arg == "--exit-status") {
      options.ExitStatus = true;
    } else {
      answer = OptionAnswer::kUnknown;
    }
    if (answer == OptionAnswer::kNone || options.Answer != OptionAnswer::kNone) continue;
    options.Answer = answer;
    if (answer == OptionAnswer::kUnknown) options.Unknown = arg;
  }
  return options;
}

UsageMistake CheckCommandLine(const std::vector<std::string>& words) {
  const auto syntax = [](std::string line) { return UsageMistake{MistakeKind::kSyntax, std::move(line)}; };
  if (!words.empty() && !IsSelector(words[0])) {
    return syntax(Shown(words[0]) + " is not S, G or EDITOR: S selects a security level, G a group number");
  }
  if (words.size() < kLeastWords) {
    return syntax(std::to_string(words.size()) +
                  (words.size() == 1 ? " argument" : " arguments") +
                  ", but command-line mode needs 5 or 6: S or G, a number or ALL, a board, the message file and "
                  "the subject, then A to address users by handle");
  }
  if (words.size() > kMostWords) {
    return syntax(std::to_string(words.size()) +
                  " arguments, but at most 6 are read: quote a subject of several words, as in " +
                  QuotedExample(words));
  }
  const std::string& number = words[1];
  if (!(UpperCase(number) == "ALL") && !ReadInt32(number).has_value()) {
    return {MistakeKind::kNumber, "Number [" + Shown(number) +
                                      "] is neither ALL nor a number: write it in digits, or $ and hex digits."};
  }
  const std::optional<std::int32_t> board = ReadInt32(words[2]);
  if (!board.has_value() || *board < msgbase::kFirstBoard || *board > msgbase::kLastBoard) {
    return {MistakeKind::kBoard, {}};
  }
  return {};
}

std::vector<std::string> SubjectNotes(std::string_view host_subject) {
  std::vector<std::string> notes;
  std::string lacking;
  std::string_view rest = host_subject;
  while (!rest.empty()) {
    char32_t c = 0;
    const int length = DecodeUtf8(rest, &c);
    const std::size_t taken = length > 0 ? static_cast<std::size_t>(length) : (length < 0 ? 1 : rest.size());
    if (length <= 0) {
      lacking += lacking.empty() ? "" : ", ";
      lacking += "a byte that is not UTF-8";
    } else if (UnicodeToCp437(c) < 0) {
      lacking += lacking.empty() ? "" : ", ";
      lacking += std::string(rest.substr(0, taken));
    }
    rest.remove_prefix(taken);
  }
  if (!lacking.empty()) notes.push_back("the subject holds " + lacking + ", which code page 437 lacks; written as ?");
  const std::string cp437 = Utf8ToCp437(host_subject);
  if (cp437.size() > kSubjectLength) {
    notes.push_back("the subject is cut to " + std::to_string(kSubjectLength) + " characters; \"" +
                    Shown(std::string_view(cp437).substr(kSubjectLength)) + "\" is left out");
  }
  return notes;
}

std::string PlainHelpText() {
  std::string text(ProgramName().View());
  text += "\n\n";
  for (const SyntaxLine& line : kSyntaxScreen) {
    if (std::string_view(line.Text).find_first_not_of(' ') == std::string_view::npos &&
        !std::string_view(line.Text).empty()) {
      continue;  // the screen's rule of blanks
    }
    text += Shown(line.Text);
    text += '\n';
  }
  text +=
      "\n"
      "Options, anywhere on the line (a word after -- is never one):\n"
      "  --dry-run      check everything and list who would get the message; write nothing\n"
      "  --exit-status  exit 0 when the run completed, 1 when it was refused or a posting\n"
      "                 failed, 2 for a mistake on the command line (or KORVALD_EXIT_STATUS=1)\n"
      "  --version      show the version and exit\n"
      "  --help, -h     show this text and exit\n"
      "\n"
      "Quote a subject of several words: korvald S 10 1 notice.txt \"Big news\" A\n";
  return text;
}

void ShowSyntax(std::string_view mistake) {
  console::SetForeground(12);
  console::MoveCursor(1, 4);
  ErrorBeep();
  console::SetForeground(12);
  console::WriteLn();
  for (const SyntaxLine& line : kSyntaxScreen) {
    if (line.Colour != 0) console::SetForeground(static_cast<std::uint8_t>(line.Colour));
    console::WriteLn(line.Text);
  }
  if (mistake.empty()) EndRun(RunEnd::kCompleted);
  terminal::Present();  // the screen first, on a terminal
  platform::WriteErrorLine(mistake);
  EndRun(RunEnd::kUsageError);
}

namespace {

[[noreturn]] void RefuseNumber(const std::string& line) {
  console::SetForeground(15);
  ErrorBeep();
  console::WriteLn(Utf8ToCp437(line));
  EndRun(RunEnd::kUsageError);
}

std::vector<std::string> PositionalWords() {
  std::vector<std::string> words;
  for (int i = 1; i <= platform::ArgumentCount(); ++i) words.push_back(platform::Argument(i));
  return words;
}

void NoteEmptyMessage() {
  std::uint64_t size = 0;
  if (!TheWorkFile.Held || !TheWorkFile.File.Size(&size).ok() || size > 0) return;
  platform::WriteErrorLine(Cp437ToUtf8Glyphs(platform::Argument(4)) +
                           " is empty: every message holds an empty line of text");
}

void WriteSummary() {
  console::WriteLn();
  WriteStatusMarker();
  console::Write("Wrote [");
  console::SetForeground(7);
  console::WriteNumber(MessagesWritten);
  console::SetForeground(15);
  console::Write("] messages in board [");
  console::SetForeground(7);
  console::WriteNumber(BoardNumber());
  console::SetForeground(15);
  console::WriteLn("]");
  if (MessagesWritten == 0) {
    WriteStatusMarker();
    console::WriteLn("No user matched, so nothing was posted.");
  }
}

}  // namespace

void RunCommandLineMode() {
  const UsageMistake mistake = CheckCommandLine(PositionalWords());
  switch (mistake.Kind) {
    case MistakeKind::kNone: break;
    case MistakeKind::kSyntax: ShowSyntax(mistake.Line);
    case MistakeKind::kNumber: RefuseNumber(mistake.Line);
    case MistakeKind::kBoard: RefuseBoard(Str255(platform::Argument(3)), RunEnd::kUsageError);
  }
  DiscoverSetup(true);
  Request.EditorMode = false;
  CopyMessageFile();
  NoteEmptyMessage();

  Request.Selector = UpperCase(platform::Argument(1));
  Request.NumberText = Str255(platform::Argument(2));
  Request.Subject = Str255(platform::Argument(5));
  Request.BoardText = Str255(platform::Argument(3));
  Request.AliasText = UpperCase(platform::Argument(6));
  Request.UseAlias = Request.AliasText == "A";
  for (const std::string& note : SubjectNotes(platform::HostArgument(5))) platform::WriteErrorLine(note);

  if (UpperCase(Request.NumberText) == "ALL") {
    ScanAllUsers();
  } else if (Request.Selector == "S") {
    ScanBySecurity();
  } else {
    ScanByGroup();
  }

  WriteSummary();
  console::WriteLn();
  WriteFinishedLine();
  console::WriteLn();
}

}  // namespace korvald::driver
