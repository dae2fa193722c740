#include "forms/field_editor.h"

#include <algorithm>

#include "console/console.h"
#include "forms/keyboard_reader.h"
#include "forms/screen_writer.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace korvald::forms {

FormSettings Form;

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::size_t kLongestUpperValue = 80;

void TerminalBell() {
  if (platform::StdoutIsTerminal()) platform::video::Beep();
}

FormHooks& DefaultHooks() {
  static FormHooks hooks{&TerminalBell};
  return hooks;
}

void ErrorBeep() {
  if (Form.BeepOnError) Hooks().beep();
}

std::uint8_t UpperKey(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// One call's field: where it stands and what is being edited in it.
struct Field {
  int column = 1, row = 1;
  std::size_t width = 1;
  std::string work;
  std::size_t p = 1;  // cursor position in the field, 1..width
  bool insert = false;
  bool done = false;
  bool store = false;
};

void PlaceField(Field* f, std::uint8_t column, std::uint8_t row) {
  f->column = column;
  if (f->column >= 175 && f->column <= 254) f->column = 1;  // a small negative number
  if (f->column + static_cast<int>(f->width) > 81) f->column = 81 - static_cast<int>(f->width);
  f->row = row;
  if (f->row >= 230 && f->row <= 254) f->row = 1;
}

void DrawField(const Field& f, std::string_view text) {
  std::string shown(text.substr(0, std::min(text.size(), f.width)));
  shown.append(f.width - shown.size(), static_cast<char>(Form.FillChar));
  WriteAt(static_cast<std::uint8_t>(f.column), static_cast<std::uint8_t>(f.row),
          MakeAttr(Form.FieldForeground, Form.FieldBackground), shown);
  console::MoveCursor(static_cast<std::uint8_t>(f.column + static_cast<int>(f.p) - 1),
                      static_cast<std::uint8_t>(f.row));
}

void ShowMode(const Field& f) {
  if (f.insert) {
    InsertCursor();
  } else {
    NormalCursor();
  }
}

void DeleteAt(Field* f, std::size_t position) {
  if (position >= 1 && position <= f->work.size()) f->work.erase(position - 1, 1);
}

void TypeCharacter(Field* f, char c) {
  if (f->insert) {
    // A full field takes nothing more in insert mode, without a beep.
    if (f->work.size() >= f->width) return;
    f->work.insert(f->p - 1, 1, c);
  } else if (f->p <= f->work.size()) {
    f->work[f->p - 1] = c;
  } else {
    f->work.push_back(c);
  }
  if (f->p < f->width) ++f->p;
}

void HandleSpecial(Field* f, std::uint8_t code) {
  const std::size_t length = f->work.size();
  switch (code) {
    case key::kRight:
    case key::kMouseRight:
      if (f->p < f->width && f->p <= length) ++f->p;
      break;
    case key::kLeft:
    case key::kMouseLeft:
      if (f->p > 1) --f->p;
      break;
    case key::kHome:
      f->p = 1;
      break;
    case key::kEnd:
      if (f->p < f->width) f->p = length < f->width ? length + 1 : f->width;
      break;
    case key::kIns:
      f->insert = !f->insert;
      ShowMode(*f);
      break;
    case key::kDel:
      if (f->p <= length) DeleteAt(f, f->p);
      break;
    case key::kAltD:
      f->work.clear();
      f->p = 1;
      break;
    case key::kMouseLeftButton:
      f->done = true;
      f->store = true;
      break;
    case key::kMouseRightButton:
      if (Form.EscAllowed) {
        f->done = true;
      } else {
        ErrorBeep();
      }
      break;
    case key::kMouseUp:
    case key::kMouseDown:
      break;
    default:
      ErrorBeep();
      break;
  }
}

void HandleOrdinary(Field* f, std::uint8_t code) {
  if (code == kBackspace) {
    if (f->p > 1) {
      --f->p;
      DeleteAt(f, f->p);
    }
  } else if (code == kEnter) {
    f->done = true;
    f->store = true;
  } else if (code == kEsc) {
    if (Form.EscAllowed) {
      f->done = true;
    } else {
      ErrorBeep();
    }
  } else if (code >= 32) {
    TypeCharacter(f, static_cast<char>(code));
  }
  // The other control characters do nothing, and do not beep.
}

}  // namespace

FormHooks& Hooks() { return DefaultHooks(); }
void ResetFormHooks() { DefaultHooks() = FormHooks{&TerminalBell}; }

void SetExitKeys(std::initializer_list<std::uint8_t> codes) {
  Form.ExitKeys.fill(0);
  for (std::uint8_t code : codes) {
    Form.ExitKeys[code / 8] = static_cast<std::uint8_t>(Form.ExitKeys[code / 8] | (1u << (code % 8)));
  }
}

bool IsExitKey(std::uint8_t code) { return (Form.ExitKeys[code / 8] >> (code % 8)) & 1u; }

void InitFormDefaults() {
  Form = FormSettings{};
  Form.FillChar = 250;
  Form.BeepOnError = true;
  Form.InsertAtStart = false;
  Form.EscAllowed = true;
  SetExitKeys({kEnter, key::kMouseLeftButton});
  // Black on light grey whether the display shows colour or not.
  Form.FieldForeground = 0;
  Form.FieldBackground = 7;
}

void EditField(std::uint8_t column, std::uint8_t row, std::uint8_t width, std::string* text,
               bool upper) {
  if (upper) {
    std::string converted = text->substr(0, std::min(text->size(), kLongestUpperValue));
    for (char& c : converted) c = static_cast<char>(UpperKey(static_cast<std::uint8_t>(c)));
    *text = converted;
  }

  Field f;
  f.width = std::clamp<std::size_t>(width, 1, 80);
  PlaceField(&f, column, row);
  f.work = text->substr(0, std::min(text->size(), f.width));
  f.p = f.work.size() < f.width ? f.work.size() + 1 : f.width;
  f.insert = Form.InsertAtStart;

  const CursorState saved = GetCursor();
  ShowMode(f);
  DrawField(f, f.work);

  std::uint8_t code = 0;
  while (!f.done) {
    code = GetKey();
    if (upper) code = UpperKey(code);
    if (IsExitKey(code)) {
      f.done = true;
      f.store = code != kEsc;
    } else if (Keyboard.LastKeyExtended) {
      HandleSpecial(&f, code);
    } else {
      HandleOrdinary(&f, code);
    }
    if (!f.done) DrawField(f, f.work);
  }
  if (f.store) *text = f.work;

  Form.LastKey = code;
  DrawField(f, *text);
  console::MoveCursor(saved.column, saved.row);
  SetCursorShape(saved.start, saved.end);
}

}  // namespace korvald::forms
