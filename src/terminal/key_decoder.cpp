#include "terminal/key_decoder.h"

#include <array>
#include <cstdint>
#include <optional>

#include "common/cp437.h"

namespace korvald::terminal {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteStartBytes = "\x1b[200~";
constexpr std::string_view kPasteEndBytes = "\x1b[201~";

// The keys that terminals send as sequences, with what an enhanced PC
// keyboard reports for them alone and with Shift, Ctrl or Alt held. The BIOS
// looks at Alt first, then Ctrl, then Shift; 0 means the PC has no code for
// that combination and the plain key is reported.
enum Key : std::uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kCentre, kRight, kEnd, kDown, kPgDn, kIns, kDel,
  kKeyCount
};

struct KeyCodes {
  std::uint8_t Plain, Shift, Ctrl, Alt;
};

constexpr std::array<KeyCodes, kKeyCount> kKeyCodes = {{
    {59, 84, 94, 104},   {60, 85, 95, 105},   {61, 86, 96, 106},   {62, 87, 97, 107},
    {63, 88, 98, 108},   {64, 89, 99, 109},   {65, 90, 100, 110},  {66, 91, 101, 111},
    {67, 92, 102, 112},  {68, 93, 103, 113},  {133, 135, 137, 139}, {134, 136, 138, 140},
    {71, 71, 119, 151},  {72, 72, 141, 152},  {73, 73, 132, 153},  {75, 75, 115, 155},
    {76, 76, 143, 0},    {77, 77, 116, 157},  {79, 79, 117, 159},  {80, 80, 145, 160},
    {81, 81, 118, 161},  {82, 82, 146, 162},  {83, 83, 147, 163},
}};

enum class Mod { kNone, kShift, kCtrl, kAlt };

// The sequences with one fixed meaning, as terminals send them.
struct FixedKey {
  const char* Bytes;
  Key Which;
  Mod Modifier;
};
constexpr FixedKey kFixedKeys[] = {
    // CSI and SS3 letter keys (normal and application cursor mode)
    {"\x1b[A", kUp, Mod::kNone},     {"\x1bOA", kUp, Mod::kNone},
    {"\x1b[B", kDown, Mod::kNone},   {"\x1bOB", kDown, Mod::kNone},
    {"\x1b[C", kRight, Mod::kNone},  {"\x1bOC", kRight, Mod::kNone},
    {"\x1b[D", kLeft, Mod::kNone},   {"\x1bOD", kLeft, Mod::kNone},
    {"\x1b[H", kHome, Mod::kNone},   {"\x1bOH", kHome, Mod::kNone},
    {"\x1b[F", kEnd, Mod::kNone},    {"\x1bOF", kEnd, Mod::kNone},
    {"\x1b[E", kCentre, Mod::kNone}, {"\x1bOE", kCentre, Mod::kNone},
    {"\x1b[P", kF1, Mod::kNone},     {"\x1bOP", kF1, Mod::kNone},
    {"\x1b[Q", kF2, Mod::kNone},     {"\x1bOQ", kF2, Mod::kNone},
    {"\x1b[R", kF3, Mod::kNone},     {"\x1bOR", kF3, Mod::kNone},
    {"\x1b[S", kF4, Mod::kNone},     {"\x1bOS", kF4, Mod::kNone},
    // rxvt: Shift with the arrows as CSI a..d, Ctrl with them as SS3 a..d
    {"\x1b[a", kUp, Mod::kShift},    {"\x1bOa", kUp, Mod::kCtrl},
    {"\x1b[b", kDown, Mod::kShift},  {"\x1bOb", kDown, Mod::kCtrl},
    {"\x1b[c", kRight, Mod::kShift}, {"\x1bOc", kRight, Mod::kCtrl},
    {"\x1b[d", kLeft, Mod::kShift},  {"\x1bOd", kLeft, Mod::kCtrl},
    // the Linux console's F1..F5 and its keypad 5
    {"\x1b[[A", kF1, Mod::kNone},    {"\x1b[[B", kF2, Mod::kNone},
    {"\x1b[[C", kF3, Mod::kNone},    {"\x1b[[D", kF4, Mod::kNone},
    {"\x1b[[E", kF5, Mod::kNone},    {"\x1b[G", kCentre, Mod::kNone},
};

// xterm's keys with a modifier: '_' stands for its parameter, 2 to 8
// (1 + Shift 1, Alt 2, Ctrl 4).
struct ModifiedKey {
  const char* Template;
  Key Which;
};
constexpr ModifiedKey kModifiedKeys[] = {
    {"\x1b[1;_A", kUp},    {"\x1b[1;_B", kDown},  {"\x1b[1;_C", kRight}, {"\x1b[1;_D", kLeft},
    {"\x1b[1;_H", kHome},  {"\x1b[1;_F", kEnd},   {"\x1b[1;_E", kCentre},
    {"\x1b[1;_P", kF1},    {"\x1b[1;_Q", kF2},    {"\x1b[1;_R", kF3},    {"\x1b[1;_S", kF4},
    {"\x1bO_A", kUp},      {"\x1bO_B", kDown},    {"\x1bO_C", kRight},   {"\x1bO_D", kLeft},
    {"\x1bO_H", kHome},    {"\x1bO_F", kEnd},     {"\x1bO_E", kCentre},
    {"\x1bO_P", kF1},      {"\x1bO_Q", kF2},      {"\x1bO_R", kF3},      {"\x1bO_S", kF4},
};

// VT220-style CSI n ~ keys, also with xterm's ;m and rxvt's $ (Shift) and
// ^ or @ (Ctrl) suffixes.
struct TildeKey {
  int Number;
  Key Which;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome},  {2, kIns},   {3, kDel},   {4, kEnd},   {5, kPgUp},  {6, kPgDn},
    {7, kHome},  {8, kEnd},   {11, kF1},   {12, kF2},   {13, kF3},   {14, kF4},
    {15, kF5},   {17, kF6},   {18, kF7},   {19, kF8},   {20, kF9},   {21, kF10},
    {23, kF11},  {24, kF12},
};

// CSI 25~ to 34~: Shift with F1..F8 on the Linux console, F3..F10 in rxvt
// (where Shift-F1 and Shift-F2 arrive as F11 and F12).
struct ShiftedF {
  int Number;
  Key LinuxKey;
  Key RxvtKey;
};
constexpr ShiftedF kShiftedF[] = {
    {25, kF1, kF3}, {26, kF2, kF4}, {28, kF3, kF5}, {29, kF4, kF6},
    {31, kF5, kF7}, {32, kF6, kF8}, {33, kF7, kF9}, {34, kF8, kF10},
};

// Alt with a character, as an ESC prefix: the scan codes of the keys.
struct AltChar {
  char Char;
  std::uint8_t Scan;
};
constexpr AltChar kAltChars[] = {
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22},
    {'i', 23}, {'o', 24}, {'p', 25}, {'[', 26}, {']', 27}, {'a', 30}, {'s', 31},
    {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38},
    {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43}, {'z', 44}, {'x', 45}, {'c', 46},
    {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}, {',', 51}, {'.', 52}, {'/', 53},
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125},
    {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
    {'\r', 28}, {'\x7f', 14}, {'\b', 14}, {'\t', 165},
};

// The keys one control byte stands for; the other controls are keys too
// (Ctrl with a letter) and arrive as they are.
struct ControlKey {
  char Byte;
  PcKey Key;
};
constexpr ControlKey kControlKeys[] = {
    {'\0', {0, scan::kCtrlAt}}, {'\b', {8, 14}},  {'\x7f', {8, 14}},
    {'\t', {9, 15}},            {'\n', {13, 28}}, {'\r', {13, 28}},
};

constexpr PcKey kEscKey{27, 1};
constexpr PcKey kEnterKey{13, 28};

constexpr PcKey Extended(std::uint8_t scan_code) { return PcKey{0, scan_code}; }

PcKey KeyWith(Key key, Mod mod) {
  const KeyCodes& codes = kKeyCodes[key];
  std::uint8_t code = codes.Plain;
  switch (mod) {
    case Mod::kNone: break;
    case Mod::kShift: code = codes.Shift; break;
    case Mod::kCtrl: code = codes.Ctrl; break;
    case Mod::kAlt: code = codes.Alt; break;
  }
  return Extended(code != 0 ? code : codes.Plain);
}

Mod ModFromParameter(int m) {
  const int bits = m - 1;
  if (bits & 2) return Mod::kAlt;
  if (bits & 4) return Mod::kCtrl;
  if (bits & 1) return Mod::kShift;
  return Mod::kNone;
}

std::vector<KeySequence>& Table() {
  static std::vector<KeySequence> table = BuiltInKeys("xterm");
  return table;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

DecodedInput MakeKey(PcKey key, std::size_t length) {
  DecodedInput d;
  d.Kind = InputKind::kKey;
  d.Length = length;
  d.Key = key;
  return d;
}

DecodedInput MakeKind(InputKind kind, std::size_t length) {
  DecodedInput d;
  d.Kind = kind;
  d.Length = length;
  return d;
}

DecodedInput MakeCharacter(std::uint8_t code, std::size_t length) {
  DecodedInput d;
  d.Kind = InputKind::kCharacter;
  d.Length = length;
  d.Char = code;
  return d;
}

DecodedInput MakeMouse(int b, int x, int y, bool release, std::size_t length) {
  DecodedInput d;
  d.Kind = InputKind::kMouse;
  d.Length = length;
  d.Mouse.Column = x;
  d.Mouse.Row = y;
  const int low = b & 3;
  const MouseButton buttons[] = {MouseButton::kLeft, MouseButton::kMiddle, MouseButton::kRight,
                                 MouseButton::kNone};
  d.Mouse.Button = buttons[low];
  if (b & 64) {
    d.Mouse.Action = MouseAction::kWheel;
    d.Mouse.Button = MouseButton::kNone;
  } else if (b & 32) {
    d.Mouse.Action = MouseAction::kMotion;
  } else if (release || low == 3) {
    d.Mouse.Action = MouseAction::kRelease;
  } else {
    d.Mouse.Action = MouseAction::kPress;
  }
  return d;
}

// CSI < b ; x ; y M (press, motion) or m (release): xterm's SGR encoding.
DecodedInput DecodeSgrMouse(std::string_view bytes, bool final) {
  int values[3] = {0, 0, 0};
  int field = 0;
  bool digits = false;
  for (std::size_t i = 3; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (IsDigit(c)) {
      if (values[field] < 100000) values[field] = values[field] * 10 + (c - '0');
      digits = true;
    } else if (c == ';' && field < 2 && digits) {
      ++field;
      digits = false;
    } else if ((c == 'M' || c == 'm') && field == 2 && digits) {
      return MakeMouse(values[0], values[1], values[2], c == 'm', i + 1);
    } else {
      return MakeKind(InputKind::kIgnored, i + 1);
    }
  }
  return final ? MakeKind(InputKind::kIgnored, bytes.size()) : MakeKind(InputKind::kIncomplete, 0);
}

// CSI M b x y: the older encoding, each value + 32 in one byte.
DecodedInput DecodeX10Mouse(std::string_view bytes, bool final) {
  if (bytes.size() < 6) {
    return final ? MakeKind(InputKind::kIgnored, bytes.size())
                 : MakeKind(InputKind::kIncomplete, 0);
  }
  const int b = static_cast<unsigned char>(bytes[3]) - 32;
  const int x = static_cast<unsigned char>(bytes[4]) - 32;
  const int y = static_cast<unsigned char>(bytes[5]) - 32;
  return MakeMouse(b, x, y, false, 6);
}

// A control sequence with no key in the table is swallowed whole, so that
// its bytes never arrive as typed characters.
DecodedInput SkipControlSequence(std::string_view bytes, std::size_t start, bool final) {
  constexpr std::size_t kLongest = 64;
  for (std::size_t i = start; i < bytes.size() && i < kLongest; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x30 && c <= 0x3F) continue;               // parameters
    if (c == '$' && i > start) return MakeKind(InputKind::kIgnored, i + 1);  // rxvt
    if (c >= 0x20 && c <= 0x2F) continue;               // intermediates
    if (c >= 0x40 && c <= 0x7E) {
      // The Linux console's CSI [ x: one more byte belongs to it.
      if (c == '[' && i == 2) {
        if (bytes.size() > 3) return MakeKind(InputKind::kIgnored, 4);
        break;
      }
      return MakeKind(InputKind::kIgnored, i + 1);
    }
    return MakeKind(InputKind::kIgnored, i);  // broken off by another byte
  }
  if (bytes.size() >= kLongest) return MakeKind(InputKind::kIgnored, kLongest);
  return final ? MakeKind(InputKind::kIgnored, bytes.size()) : MakeKind(InputKind::kIncomplete, 0);
}

std::optional<std::uint8_t> AltScanFor(unsigned char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (const AltChar& alt : kAltChars) {
    if (static_cast<unsigned char>(alt.Char) == c) return alt.Scan;
  }
  return std::nullopt;
}

// Alt held with a key that sends a sequence (rxvt: ESC and the sequence).
std::optional<PcKey> AltVariant(PcKey key) {
  if (!key.Extended()) return std::nullopt;
  for (const KeyCodes& codes : kKeyCodes) {
    if (codes.Plain == key.Scan && codes.Alt != 0) return Extended(codes.Alt);
  }
  return std::nullopt;
}

DecodedInput DecodeEscape(std::string_view bytes, bool final) {
  if (bytes.size() == 1) {
    return final ? MakeKey(kEscKey, 1) : MakeKind(InputKind::kIncomplete, 0);
  }
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second == '[' || second == 'O') {
    if (bytes.size() == 2) {
      // Nothing followed in time: Alt with [ or O was typed.
      return final ? MakeKey(Extended(*AltScanFor(second)), 2)
                   : MakeKind(InputKind::kIncomplete, 0);
    }
    const auto third = static_cast<unsigned char>(bytes[2]);
    if (third < 0x20 || third >= 0x7F) {
      // A control or non-ASCII byte cannot continue a sequence.
      return MakeKey(Extended(*AltScanFor(second)), 2);
    }
    return SkipControlSequence(bytes, 2, final);
  }
  if (second == static_cast<unsigned char>(kEsc)) {
    const DecodedInput inner = DecodeInput(bytes.substr(1), final);
    if (inner.Kind == InputKind::kIncomplete) return inner;
    if (inner.Kind == InputKind::kKey && inner.Length > 1) {
      if (auto alt = AltVariant(inner.Key)) return MakeKey(*alt, inner.Length + 1);
    }
    return MakeKey(kEscKey, 1);
  }
  if (second == ' ') return MakeKey(PcKey{' ', 57}, 2);
  if (auto scan_code = AltScanFor(second)) return MakeKey(Extended(*scan_code), 2);
  return MakeKey(kEscKey, 1);
}

// A character that is not a control byte: ASCII, or UTF-8 for a CP437
// character. Glyphs of the control codes (☺ for 1, ← for 27, ⌂ for 127)
// are refused: they would turn back into controls.
DecodedInput DecodeText(std::string_view bytes, bool final) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first < 0x80) return MakeCharacter(first, 1);
  char32_t c = 0;
  const int length = DecodeUtf8(bytes, &c);
  if (length == 0) {
    return final ? MakeKind(InputKind::kRefused, bytes.size()) : MakeKind(InputKind::kIncomplete, 0);
  }
  if (length < 0) return MakeKind(InputKind::kRefused, 1);
  const int code = UnicodeToCp437(c);
  const auto consumed = static_cast<std::size_t>(length);
  if (code < 0x20 || code == 0x7F || code > 0xFF) return MakeKind(InputKind::kRefused, consumed);
  return MakeCharacter(static_cast<std::uint8_t>(code), consumed);
}

DecodedInput DecodeCharacter(std::string_view bytes, bool final) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  for (const ControlKey& k : kControlKeys) {
    if (static_cast<unsigned char>(k.Byte) == first) return MakeKey(k.Key, 1);
  }
  if (first < 0x20) return MakeKey(PcKey{first, 0}, 1);
  return DecodeText(bytes, final);
}

DecodedInput DecodePasted(std::string_view bytes, bool final) {
  if (bytes.substr(0, kPasteEndBytes.size()) == kPasteEndBytes) {
    return MakeKind(InputKind::kPasteEnd, kPasteEndBytes.size());
  }
  if (bytes.size() < kPasteEndBytes.size() && kPasteEndBytes.substr(0, bytes.size()) == bytes &&
      !final) {
    return MakeKind(InputKind::kIncomplete, 0);
  }
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == '\r') {
    if (bytes.size() == 1 && !final) return MakeKind(InputKind::kIncomplete, 0);
    return MakeKey(kEnterKey, bytes.size() > 1 && bytes[1] == '\n' ? 2 : 1);
  }
  if (first == '\n') return MakeKey(kEnterKey, 1);
  if (first < 0x20 || first == 0x7F) return MakeKind(InputKind::kRefused, 1);
  return DecodeText(bytes, final);
}

void Add(std::vector<KeySequence>* table, std::string bytes, PcKey key) {
  table->push_back(KeySequence{std::move(bytes), key});
}

}  // namespace

std::vector<KeySequence> BuiltInKeys(std::string_view term) {
  const bool linux_console = term.substr(0, 5) == "linux";
  std::vector<KeySequence> table;
  for (const FixedKey& k : kFixedKeys) Add(&table, k.Bytes, KeyWith(k.Which, k.Modifier));
  for (const ModifiedKey& k : kModifiedKeys) {
    for (int m = 2; m <= 8; ++m) {
      std::string bytes = k.Template;
      bytes[bytes.find('_')] = static_cast<char>('0' + m);
      Add(&table, bytes, KeyWith(k.Which, ModFromParameter(m)));
    }
  }
  for (const TildeKey& k : kTildeKeys) {
    const std::string csi = "\x1b[" + std::to_string(k.Number);
    Add(&table, csi + "~", KeyWith(k.Which, Mod::kNone));
    for (int m = 2; m <= 8; ++m) {
      Add(&table, csi + ";" + std::to_string(m) + "~", KeyWith(k.Which, ModFromParameter(m)));
    }
    Add(&table, csi + "$", KeyWith(k.Which, Mod::kShift));
    Add(&table, csi + "^", KeyWith(k.Which, Mod::kCtrl));
    Add(&table, csi + "@", KeyWith(k.Which, Mod::kCtrl));
  }
  for (const ShiftedF& k : kShiftedF) {
    const std::string csi = "\x1b[" + std::to_string(k.Number);
    if (linux_console) {
      Add(&table, csi + "~", KeyWith(k.LinuxKey, Mod::kShift));
    } else {
      Add(&table, csi + "~", KeyWith(k.RxvtKey, Mod::kShift));
      Add(&table, csi + "^", KeyWith(k.RxvtKey, Mod::kCtrl));
      Add(&table, csi + "@", KeyWith(k.RxvtKey, Mod::kCtrl));
    }
  }
  Add(&table, "\x1b[Z", Extended(scan::kShiftTab));
  Add(&table, "\x1bOM", kEnterKey);  // keypad Enter in application mode
  return table;
}

void SetKeyTable(std::vector<KeySequence> own, std::string_view term) {
  std::vector<KeySequence> table;
  // Only escape sequences: a key that sends a plain character is typed.
  for (KeySequence& k : own) {
    if (k.Bytes.size() >= 2 && k.Bytes[0] == kEsc) table.push_back(std::move(k));
  }
  for (KeySequence& k : BuiltInKeys(term)) table.push_back(std::move(k));
  Table() = std::move(table);
}

DecodedInput DecodeInput(std::string_view bytes, bool final, DecodeMode mode) {
  if (bytes.empty()) return MakeKind(InputKind::kIncomplete, 0);
  if (mode == DecodeMode::kPaste) return DecodePasted(bytes, final);
  if (bytes[0] != kEsc) return DecodeCharacter(bytes, final);
  if (bytes.substr(0, kPasteStartBytes.size()) == kPasteStartBytes) {
    return MakeKind(InputKind::kPasteStart, kPasteStartBytes.size());
  }
  if (bytes.size() >= 3 && bytes[1] == '[') {
    if (bytes[2] == '<') return DecodeSgrMouse(bytes, final);
    if (bytes[2] == 'M') return DecodeX10Mouse(bytes, final);
  }
  if (bytes.size() >= 2) {
    const KeySequence* best = nullptr;
    bool longer_possible = false;
    for (const KeySequence& k : Table()) {
      if (bytes.size() >= k.Bytes.size()) {
        if (bytes.substr(0, k.Bytes.size()) == k.Bytes &&
            (best == nullptr || k.Bytes.size() > best->Bytes.size())) {
          best = &k;
        }
      } else if (std::string_view(k.Bytes).substr(0, bytes.size()) == bytes) {
        longer_possible = true;
      }
    }
    if (best != nullptr) return MakeKey(best->Key, best->Bytes.size());
    if (longer_possible && !final) return MakeKind(InputKind::kIncomplete, 0);
  }
  return DecodeEscape(bytes, final);
}

}  // namespace korvald::terminal
