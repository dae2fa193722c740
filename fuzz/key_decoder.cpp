// libFuzzer target for the key decoder: any bytes, decoded as keys and as
// pasted text, both while more may come and once the wait is over.
//
//   clang++ -std=c++20 -fsanitize=fuzzer,address -Isrc fuzz/key_decoder.cpp \
//     src/terminal/key_decoder.cpp src/terminal/key_tables.cpp src/common/cp437.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/key_decoder.h"

namespace {

using korvald::terminal::DecodedInput;
using korvald::terminal::DecodeInput;
using korvald::terminal::DecodeMode;
using korvald::terminal::InputKind;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Decodes the whole input the way the keyboard reader does, and checks
// what every step may and may not do.
void DecodeAll(std::string_view bytes, DecodeMode mode) {
  bool line_drawing = false;
  while (!bytes.empty()) {
    const DecodedInput waiting = DecodeInput(bytes, false, mode, line_drawing);
    Check(waiting.Length <= bytes.size());
    Check((waiting.Kind == InputKind::kIncomplete) == (waiting.Length == 0));
    const DecodedInput in = waiting.Kind == InputKind::kIncomplete ? DecodeInput(bytes, true, mode, line_drawing) : waiting;
    // Once the wait is over everything is decided, and something is used up.
    Check(in.Kind != InputKind::kIncomplete);
    Check(in.Length >= 1 && in.Length <= bytes.size());
    if (waiting.Kind != InputKind::kIncomplete) {
      // More bytes never change what a complete prefix decodes to.
      const DecodedInput decided = DecodeInput(bytes.substr(0, in.Length), true, mode, line_drawing);
      Check(decided.Kind == in.Kind && decided.Length == in.Length);
    }
    if (in.Kind == InputKind::kCharacter) Check(in.Char >= 0x20 && in.Char != 0x7F);
    if (in.Charset != korvald::terminal::Designation::kNone) Check(in.Kind == InputKind::kIgnored);
    if (mode == DecodeMode::kPaste) {
      // Inside a paste only Enter is a key, and nothing is a mouse report.
      Check(in.Kind != InputKind::kMouse && in.Kind != InputKind::kUnknownKey);
      if (in.Kind == InputKind::kKey) Check(in.Key.Ascii == 13);
    }
    if (in.Kind == InputKind::kMouse) Check(in.Mouse.Column >= -32 && in.Mouse.Row >= -32);
    if (in.Kind == InputKind::kPasteStart) mode = DecodeMode::kPaste;
    if (in.Kind == InputKind::kPasteEnd) mode = DecodeMode::kKeys;
    if (in.Charset != korvald::terminal::Designation::kNone) {
      line_drawing = in.Charset == korvald::terminal::Designation::kLineDrawing;
    }
    bytes.remove_prefix(in.Length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  DecodeAll(bytes, DecodeMode::kKeys);
  DecodeAll(bytes, DecodeMode::kPaste);
  return 0;
}
