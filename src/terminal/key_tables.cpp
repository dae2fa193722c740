#include "terminal/key_tables.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvald::terminal {
namespace keys {
namespace {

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
struct ControlByte {
  char Byte;
  PcKey Key;
};
constexpr ControlByte kControlKeys[] = {
    {'\0', {0, scan::kCtrlAt}}, {'\b', {8, 14}},  {'\x7f', {8, 14}},
    {'\t', {9, 15}},            {'\n', {13, 28}}, {'\r', {13, 28}},
};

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

// The VT100 line-drawing set from 0x5F on (DEC Special Graphics): what
// GNU screen sends for a box character in a window whose encoding lacks it.
constexpr char32_t kLineDrawing[] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,  // _ ` a b c d e f
    0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,  // g h i j k l m n
    0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,  // o p q r s t u v
    0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,  // w x y z { | } ~
};
static_assert(sizeof kLineDrawing / sizeof kLineDrawing[0] == 0x7F - 0x5F);

void Add(std::vector<KeySequence>* table, std::string bytes, PcKey key) {
  table->push_back(KeySequence{std::move(bytes), key});
}

}  // namespace

std::optional<std::uint8_t> AltScanFor(unsigned char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (const AltChar& alt : kAltChars) {
    if (static_cast<unsigned char>(alt.Char) == c) return alt.Scan;
  }
  return std::nullopt;
}

std::optional<PcKey> AltVariant(PcKey key) {
  if (!key.Extended()) return std::nullopt;
  for (const KeyCodes& codes : kKeyCodes) {
    if (codes.Plain == key.Scan && codes.Alt != 0) return Extended(codes.Alt);
  }
  return std::nullopt;
}

PcKey ControlKey(unsigned char byte) {
  for (const ControlByte& k : kControlKeys) {
    if (static_cast<unsigned char>(k.Byte) == byte) return k.Key;
  }
  return PcKey{byte, 0};
}

char32_t LineDrawing(unsigned char byte) {
  if (byte < 0x5F || byte > 0x7E) return byte;
  return kLineDrawing[byte - 0x5F];
}

}  // namespace keys

using keys::Add;
using keys::KeyWith;
using keys::ModFromParameter;
using keys::Mod;

std::vector<KeySequence> BuiltInKeys(std::string_view term) {
  const bool linux_console = term.substr(0, 5) == "linux";
  std::vector<KeySequence> table;
  for (const keys::FixedKey& k : keys::kFixedKeys) Add(&table, k.Bytes, KeyWith(k.Which, k.Modifier));
  for (const keys::ModifiedKey& k : keys::kModifiedKeys) {
    for (int m = 2; m <= 8; ++m) {
      std::string bytes = k.Template;
      bytes[bytes.find('_')] = static_cast<char>('0' + m);
      Add(&table, bytes, KeyWith(k.Which, ModFromParameter(m)));
    }
  }
  for (const keys::TildeKey& k : keys::kTildeKeys) {
    const std::string csi = "\x1b[" + std::to_string(k.Number);
    Add(&table, csi + "~", KeyWith(k.Which, Mod::kNone));
    for (int m = 2; m <= 8; ++m) {
      Add(&table, csi + ";" + std::to_string(m) + "~", KeyWith(k.Which, ModFromParameter(m)));
    }
    Add(&table, csi + "$", KeyWith(k.Which, Mod::kShift));
    Add(&table, csi + "^", KeyWith(k.Which, Mod::kCtrl));
    Add(&table, csi + "@", KeyWith(k.Which, Mod::kCtrl));
  }
  for (const keys::ShiftedF& k : keys::kShiftedF) {
    const std::string csi = "\x1b[" + std::to_string(k.Number);
    if (linux_console) {
      Add(&table, csi + "~", KeyWith(k.LinuxKey, Mod::kShift));
    } else {
      Add(&table, csi + "~", KeyWith(k.RxvtKey, Mod::kShift));
      Add(&table, csi + "^", KeyWith(k.RxvtKey, Mod::kCtrl));
      Add(&table, csi + "@", KeyWith(k.RxvtKey, Mod::kCtrl));
    }
  }
  Add(&table, "\x1b[Z", keys::Extended(scan::kShiftTab));
  Add(&table, "\x1bOM", keys::kEnterKey);  // keypad Enter in application mode
  return table;
}

}  // namespace korvald::terminal
