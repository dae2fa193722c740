// The field editor: one line of text edited in place in a field of fixed
// width, padded with the fill character, in overwrite or insert mode, ended
// by one of a configurable set of keys.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/counted_str.h"

namespace korvald::forms {

struct FormSettings {
  std::uint8_t FillChar = 250;
  bool BeepOnError = true;
  bool InsertAtStart = false;
  bool EscAllowed = true;
  // Bit k of byte k div 8 for key code k.
  std::array<std::uint8_t, 32> ExitKeys{};
  std::uint8_t FieldForeground = 0;
  std::uint8_t FieldBackground = 7;
  // The key that ended the most recent field.
  std::uint8_t LastKey = 0;
};

struct FormKit;

// Start-up, after DetectDisplay: exit keys {13, 133}, Esc allowed,
// overwrite, black on light grey, fill character 250.
void InitFormDefaults(FormKit& kit);

void SetExitKeys(FormSettings& settings, std::initializer_list<std::uint8_t> codes);
bool IsExitKey(const FormSettings& settings, std::uint8_t code);

// Edits text as a field of width 1..80 at column, row (a width outside is
// taken as the nearest of them); upper converts a..z as typed and in text.
// The text stays as it was after Esc or a right click.
void EditField(FormKit& kit, std::uint8_t column, std::uint8_t row, std::uint8_t width, std::string* text,
               bool upper);

template <std::size_t N>
void EditText(FormKit& kit, std::uint8_t column, std::uint8_t row, std::uint8_t width, CountedStr<N>& value) {
  std::string text = value.Str();
  EditField(kit, column, row, width, &text, false);
  value.Assign(text);
}

// First turns value into its upper-case form cut to 80 characters.
template <std::size_t N>
void EditUpperText(FormKit& kit, std::uint8_t column, std::uint8_t row, std::uint8_t width,
                   CountedStr<N>& value) {
  std::string text = value.Str();
  EditField(kit, column, row, width, &text, true);
  value.Assign(text);
}

}  // namespace korvald::forms
