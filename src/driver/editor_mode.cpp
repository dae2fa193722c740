#include "driver/editor_mode.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/board_area.h"
#include "driver/dry_run.h"
#include "driver/helpers.h"
#include "driver/run_end.h"
#include "driver/scan.h"
#include "driver/banner.h"
#include "driver/setup.h"
#include "driver/work_file.h"
#include "forms/field_editor.h"
#include "forms/form_kit.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"
#include "msgbase/hudson/hudson.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/capabilities.h"
#include "terminal/screen.h"
#include "terminal/wrap.h"

namespace korvald::driver {

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr int kFieldCount = 20;
constexpr int kFirstLineField = 6;

enum class Editing { kUpper, kAsTyped };

struct FieldPlace {
  std::uint8_t Column, Row, Width;
  Editing Mode;
};
// Fields 1 to 5; the message lines follow at column 7, one per row.
constexpr FieldPlace kFields[] = {
    {28, 2, 1, Editing::kUpper},    // Selector
    {60, 2, 5, Editing::kUpper},    // NumberText
    {18, 3, 3, Editing::kAsTyped},  // BoardText
    {65, 3, 1, Editing::kUpper},    // AliasText
    {25, 4, 50, Editing::kAsTyped}, // Subject
};
// Row 0 is never used: the message lines share this one place, and EditField passes the real row
// separately.
constexpr FieldPlace kLineField = {7, 0, 65, Editing::kAsTyped};

struct Label {
  const char* Text;
  std::uint8_t Column, Row;
};
constexpr Label kLabels[] = {
    {"(G)roup or (S)ecurity :", 4, 2},
    {"What group or security :", 35, 2},
    {"BoardNumber :", 4, 3},
    {"Subject of message :", 4, 4},
    {"User (R)eal Name or (A)lias :", 35, 3},
};

template <std::size_t N>
void Edit(forms::FormKit& kit, const FieldPlace& field, std::uint8_t row, CountedStr<N>& value) {
  if (field.Mode == Editing::kUpper) {
    forms::EditUpperText(kit, field.Column, row, field.Width, value);
  } else {
    forms::EditText(kit, field.Column, row, field.Width, value);
  }
}

void EditField(forms::FormKit& kit, PostRequest& request, EditorForm& form, int field) {
  switch (field) {
    case 1: Edit(kit, kFields[0], kFields[0].Row, request.Selector); break;
    case 2: Edit(kit, kFields[1], kFields[1].Row, request.NumberText); break;
    case 3: Edit(kit, kFields[2], kFields[2].Row, request.BoardText); break;
    case 4: Edit(kit, kFields[3], kFields[3].Row, request.AliasText); break;
    case 5: Edit(kit, kFields[4], kFields[4].Row, request.Subject); break;
    default: {
      const std::uint8_t row = static_cast<std::uint8_t>(field);  // field n on row n
      Edit(kit, kLineField, row, form.Lines[static_cast<std::size_t>(field - kFirstLineField)]);
      break;
    }
  }
}

// One line, before anything of the form is drawn, when the form cannot run
// here: it needs the keyboard and the screen of a terminal that addresses
// the cursor and is big enough for it (it uses rows 1 to 23). The line is
// broken at word boundaries to fit a narrow window.
void RefuseWithoutTerminal(console::Console& con) {
  std::string line;
  bool to_stderr = false;
  int columns = 0, rows = 0;
  const bool size_known = platform::TerminalSize(&columns, &rows);
  const terminal::Capabilities& caps = con.Screen.CurrentCapabilities();
  if (!platform::StdinIsTerminal() || !platform::StdoutIsTerminal()) {
    line = "Editor mode needs a terminal: standard input and output must both be one.";
    // Where stdout is a file, the line would be seen by nobody.
    to_stderr = !platform::StderrIsStdout();
  } else if (caps.Type.empty()) {
    line = "Editor mode needs to know the terminal, but TERM is not set.";
  } else if (!caps.Known) {
    line = "Editor mode does not know the terminal type " + caps.Type + ": terminfo has no entry for it.";
  } else if (!caps.CursorAddressing) {
    line = "Editor mode needs a terminal that can address the cursor; " + caps.Type + " cannot.";
  } else if (size_known && (columns < terminal::kLeastColumns || rows < terminal::kLeastRows)) {
    line = "Editor mode needs a terminal of at least 80 columns and 24 rows; this one has " +
           std::to_string(columns) + " x " + std::to_string(rows) + ".";
  } else {
    return;
  }
  if (to_stderr) platform::WriteErrorLine(line);
  const int width = size_known && platform::StdoutIsTerminal()
                        ? std::min(columns, terminal::kColumns)
                        : terminal::kColumns;
  con.SetForeground(15);
  for (const std::string& part : terminal::WrapWords(line, static_cast<std::size_t>(width))) {
    con.WriteLn(part);
  }
  EndRun(RunEnd::kRefused);
}

constexpr const char* kHelpLine = "Enter data and press F10 to continue or Esc to abort message.";
// The help row runs from column 4 to the frame at column 78.
constexpr std::size_t kHelpRowWidth = 74;

void DrawHelpLine(forms::FormKit& kit, std::string_view text, std::uint8_t colour) {
  std::string line(text.substr(0, kHelpRowWidth));
  line.resize(kHelpRowWidth, ' ');
  forms::WriteColored(kit, 4, 22, colour, 0, line);
}

// What F10 asks of the header fields before anything is written: the
// command line's own judgement of each (request.h), so that what one mode
// refuses the other refuses too. The first wrong field is named on the
// help row, and the cursor goes to it.
struct FieldCheck {
  int Field;
  bool (*Good)(std::string_view text, const Str255& ra_dir);
  const char* Name;  // the field as its line names it
  const char* Why;
};
// A board is an area number that its area's base holds (a Hudson board is
// 1 to 200), as the command line judges it before anything is read.
bool BoardInBase(std::string_view text, const Str255& ra_dir) {
  return BoardKnown(text) && BoardInItsBase(ra_dir.View(), *ReadInt32(text));
}
// The board line's range is the Hudson base's (msgbase/hudson/hudson.h).
static_assert(msgbase::kFirstBoard == 1 && msgbase::kLastBoard == 200, "the Board line names 1 to 200");
constexpr FieldCheck kFieldChecks[] = {
    {1, [](std::string_view text, const Str255&) { return SelectorKnown(text); }, "Selection",
     "is neither S nor G: S for a security level, G for a group"},
    {2, [](std::string_view text, const Str255&) { return NumberKnown(text); }, "Number",
     "is neither ALL nor a number: digits, or $ and hex digits"},
    {3, BoardInBase, "Board", "is not a board of the Hudson base, 1 to 200"},
    {4, [](std::string_view text, const Str255&) { return AliasKnown(text); }, "Alias",
     "is neither A nor R: A for handles, R for real names"},
};

const Str255& FieldText(const PostRequest& request, int field) {
  switch (field) {
    case 1: return request.Selector;
    case 2: return request.NumberText;
    case 3: return request.BoardText;
    default: return request.AliasText;
  }
}

const FieldCheck* FirstWrongField(const PostRequest& request, const Str255& ra_dir) {
  for (const FieldCheck& check : kFieldChecks) {
    if (!check.Good(FieldText(request, check.Field).View(), ra_dir)) return &check;
  }
  return nullptr;
}

std::string WrongFieldLine(const FieldCheck& check, const PostRequest& request) {
  return std::string(check.Name) + " [" + FieldText(request, check.Field).Str() + "] " + check.Why + ".";
}

// What the help row shows besides its own line, and when that goes back.
enum class Notice {
  kNone,
  kLeftOut,     // a paste or burst was cut: until a key that was not part of it
  kWrongField,  // F10 found a field wrong: until the next field ends
};

}  // namespace

void DrawEditorForm(forms::FormKit& kit, const Str255& program_name) {
  forms::DrawBox(kit, 2, 1, 78, 23, 12, 0, 1);
  Str255 title("\xB4 ");
  title.Append(program_name.View());
  title.Append(" \xC3");
  forms::WriteCentered(kit, 1, 12, 0, title.View());
  forms::WriteCentered(kit, 1, 14, 0, program_name.View());
  DrawHelpLine(kit, kHelpLine, 11);
  for (const Label& label : kLabels) forms::WriteColored(kit, label.Column, label.Row, 7, 0, label.Text);
  for (int line = 1; line <= 15; ++line) {
    char number[4];
    number[0] = line < 10 ? ' ' : static_cast<char>('0' + line / 10);
    number[1] = static_cast<char>('0' + line % 10);
    number[2] = '>';
    number[3] = '\0';
    forms::WriteColored(kit, 4, static_cast<std::uint8_t>(line + 5), 7, 0, number);
  }
}

std::uint8_t RunForm(forms::FormKit& kit, const Str255& program_name, PostRequest& request, EditorForm& form,
                     const Str255& ra_dir) {
  DrawEditorForm(kit, program_name);
  int& field = form.CurrentField;
  field = 1;
  forms::SetExitKeys(kit.Settings, {kEnter, forms::key::kF10, forms::key::kUp, forms::key::kDown});
  kit.Settings.EscAllowed = true;

  std::uint8_t key = 0;
  Notice notice = Notice::kNone;
  const auto show = [&kit, &notice](Notice what, std::string_view line) {
    ErrorBeep(kit.Console);
    DrawHelpLine(kit, line, 14);
    notice = what;
  };
  do {
    EditField(kit, request, form, field);
    key = kit.Settings.LastKey;
    const bool pasted = kit.Keyboard.LastKeyPasted;
    const bool burst = kit.Keyboard.LastKeyInBurst;
    if ((notice == Notice::kLeftOut && !pasted && !burst) || notice == Notice::kWrongField) {
      DrawHelpLine(kit, kHelpLine, 11);
      notice = Notice::kNone;
    }
    if (key == kEnter && field == kFieldCount && (pasted || burst)) {
      // A paste stops at the last text line: it never wraps round into the
      // header fields.
      if (forms::DiscardRestOfPaste(kit) || burst) show(Notice::kLeftOut, "Pasted text beyond line 15 was left out.");
    } else if (key == kEnter && field < kFirstLineField && burst) {
      // Input faster than typing may be a paste the terminal did not
      // bracket: its line ends do not move from one header field to the
      // next, where its text would become a selection or a board.
      forms::DiscardRestOfPaste(kit);
      show(Notice::kLeftOut, "A paste goes only into the message lines: the rest was left out.");
    } else if (key == kEnter || key == forms::key::kDown) {
      field = field == kFieldCount ? 1 : field + 1;
    } else if (key == forms::key::kUp) {
      field = field == 1 ? kFieldCount : field - 1;
    } else if (key == forms::key::kF10) {
      if (const FieldCheck* wrong = FirstWrongField(request, ra_dir)) {
        show(Notice::kWrongField, WrongFieldLine(*wrong, request));
        field = wrong->Field;
        key = 0;
      }
    }
  } while (key != forms::key::kF10 && key != kEsc);
  return key;
}

void RunEditorMode(Run& run, forms::FormKit& kit, EditorForm& form) {
  console::Console& con = run.Console;
  PostRequest& request = run.Request;
  request.Mode = RunMode::kEditor;
  run.Found = DiscoverSetup(con, request);
  RefuseWithoutTerminal(con);
  // One run per directory: a second one is refused now, not after a whole
  // message was typed. A dry run holds its text in memory.
  if (!request.DryRun) run.Work.Take(con);

  con.MoveCursor(1, 4);
  con.SetBackground(0);
  con.ClearScreen();
  HideCursor(con);

  std::uint8_t key = 0;
  {
    // The form reads keys one by one, pastes, and the mouse where there is
    // one; all of it ends with the form (and at every end of the program).
    terminal::FullScreen screen(con.Screen, kit.Keyboard.MousePresent);
    key = RunForm(kit, run.ProgramName, request, form, run.Found.RaDir);
  }
  if (key == kEsc) AbortMessage(run);

  con.ClearScreen();
  ShowEditorBanner(con, run.ProgramName);
  SettleRequest(request);
  const KnownBoard board = CheckBoardArea(con, request, run.Found);
  ChooseBase(run, board);
  // A dry run shows the list instead of posting: the text stays in memory.
  if (request.DryRun) {
    HoldTypedText(run, WorkFileText(form.Lines));
  } else {
    WriteWorkFile(con, run.Work, form.Lines);
  }
  WriteRunSummary(run, RunScan(run, board));
  run.Work.Delete();
}

// Text ends at the first pair of empty lines; the first of the pair is kept and everything after
// it is left out. Lines "A", "", "B", "", "", "C" give A, an empty line, B and one more empty
// line, each with CR LF, and C is lost. A form left blank still gives one CR LF.
std::string WorkFileText(const MessageLines& lines) {
  std::string text;
  const auto add_line = [&text](const CountedStr<70>& line) {
    text.append(line.View());
    text += "\r\n";
  };
  std::size_t i = 0;  // 0-based: line i + 1
  add_line(lines[0]);
  // The bound is tested first, so the look at the following line stays inside the array when all
  // fifteen are in use.
  while (i + 1 < lines.size() && !(lines[i].Empty() && lines[i + 1].Empty())) {
    ++i;
    add_line(lines[i]);
  }
  return text;
}

void WriteWorkFile(console::Console& con, WorkFile& work_file, const MessageLines& lines) {
  platform::File& work = work_file.Take(con);
  const std::string text = WorkFileText(lines);
  console::CheckIo(work.WriteAt(0, text.data(), text.size()));
}

void AbortMessage(Run& run) {
  console::Console& con = run.Console;
  con.ClearScreen();
  ShowBanner(con, run.ProgramName);
  con.WriteLn();
  ErrorBeep(con);
  WriteStatusMarker(con);
  con.SetForeground(15);
  con.WriteLn("Message aborted!");
  con.WriteLn();
  WriteFinishedLine(con, run.ProgramName);
  con.WriteLn();
  run.Work.Delete();
  EndRun(RunEnd::kRefused);
}

void ShowEditorBanner(console::Console& con, const Str255& program_name) {
  ShowBanner(con, program_name);
  con.WriteLn();
}

}  // namespace korvald::driver
