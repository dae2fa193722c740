#include "platform/keyboard.h"

#include <array>
#include <cstdint>

#include "common/cp437.h"

namespace korvald::platform {
namespace {

constexpr char kEsc = '\x1b';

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
  std::uint8_t plain, shift, ctrl, alt;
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

constexpr PcKey Extended(std::uint8_t scan_code) { return PcKey{0, scan_code}; }

PcKey KeyWith(Key key, Mod mod) {
  const KeyCodes& codes = kKeyCodes[key];
  std::uint8_t code = codes.plain;
  switch (mod) {
    case Mod::kNone: break;
    case Mod::kShift: code = codes.shift; break;
    case Mod::kCtrl: code = codes.ctrl; break;
    case Mod::kAlt: code = codes.alt; break;
  }
  return Extended(code != 0 ? code : codes.plain);
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
Mod ModFromParameter(int m) {
  const int bits = m - 1;
  if (bits & 2) return Mod::kAlt;
  if (bits & 4) return Mod::kCtrl;
  if (bits & 1) return Mod::kShift;
  return Mod::kNone;
}

// Keys with a one-letter final byte: CSI x, SS3 x, and CSI 1;m x.
struct LetterKey {
  char final;
  Key key;
  bool csi;  // sent as CSI x (and CSI 1;m x)
  bool ss3;  // sent as SS3 x (and, by old xterms, SS3 m x)
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp, true, true},     {'B', kDown, true, true},  {'C', kRight, true, true},
    {'D', kLeft, true, true},   {'H', kHome, true, true},  {'F', kEnd, true, true},
    {'E', kCentre, true, true}, {'P', kF1, true, true},    {'Q', kF2, true, true},
    {'R', kF3, true, true},     {'S', kF4, true, true},
};

// VT220-style CSI n ~ keys, also with xterm's ;m and rxvt's $ ^ @ suffixes.
struct TildeKey {
  int number;
  Key key;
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
  int number;
  Key linux_key;
  Key rxvt_key;
};
constexpr ShiftedF kShiftedF[] = {
    {25, kF1, kF3}, {26, kF2, kF4}, {28, kF3, kF5}, {29, kF4, kF6},
    {31, kF5, kF7}, {32, kF6, kF8}, {33, kF7, kF9}, {34, kF8, kF10},
};

// Alt with a character, as an ESC prefix: the scan codes of the keys.
struct AltChar {
  char c;
  std::uint8_t scan;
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

// Standard string capability numbers of a compiled terminfo entry.
struct TerminfoKey {
  std::size_t index;
  PcKey key;
};
constexpr std::size_t kTerminfoMouse = 355;  // kmous
constexpr TerminfoKey kTerminfoKeys[] = {
    {148, Extended(scan::kShiftTab)},  // kcbt
    {66, Extended(59)},  {68, Extended(60)}, {69, Extended(61)}, {70, Extended(62)},
    {71, Extended(63)},  {72, Extended(64)}, {73, Extended(65)}, {74, Extended(66)},
    {75, Extended(67)},  {67, Extended(68)},  // kf1..kf9, kf10
    {76, Extended(scan::kHome)},   // khome
    {164, Extended(scan::kEnd)},   // kend
    {77, Extended(scan::kIns)},    // kich1
    {59, Extended(scan::kDel)},    // kdch1
    {82, Extended(scan::kPgUp)},   // kpp
    {81, Extended(scan::kPgDn)},   // knp
    {87, Extended(scan::kUp)},     // kcuu1
    {61, Extended(scan::kDown)},   // kcud1
    {79, Extended(scan::kLeft)},   // kcub1
    {83, Extended(scan::kRight)},  // kcuf1
};

std::vector<KeySequence>& Table() {
  static std::vector<KeySequence> table = BuiltInKeys("xterm");
  return table;
}

std::string Csi(std::string_view rest) { return std::string("\x1b[") + std::string(rest); }
std::string Ss3(std::string_view rest) { return std::string("\x1bO") + std::string(rest); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

DecodedInput MakeKey(PcKey key, std::size_t length) {
  DecodedInput d;
  d.kind = InputKind::kKey;
  d.length = length;
  d.key = key;
  return d;
}

DecodedInput MakeKind(InputKind kind, std::size_t length) {
  DecodedInput d;
  d.kind = kind;
  d.length = length;
  return d;
}

DecodedInput MakeMouse(int b, int x, int y, bool release, std::size_t length) {
  DecodedInput d;
  d.kind = InputKind::kMouse;
  d.length = length;
  d.mouse.column = x;
  d.mouse.row = y;
  const int low = b & 3;
  const MouseButton buttons[] = {MouseButton::kLeft, MouseButton::kMiddle, MouseButton::kRight,
                                 MouseButton::kNone};
  d.mouse.button = buttons[low];
  if (b & 64) {
    d.mouse.action = MouseAction::kWheel;
    d.mouse.button = MouseButton::kNone;
  } else if (b & 32) {
    d.mouse.action = MouseAction::kMotion;
  } else if (release || low == 3) {
    d.mouse.action = MouseAction::kRelease;
  } else {
    d.mouse.action = MouseAction::kPress;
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
    if (static_cast<unsigned char>(alt.c) == c) return alt.scan;
  }
  return std::nullopt;
}

// Alt held with a key that sends a sequence (rxvt: ESC and the sequence).
std::optional<PcKey> AltVariant(PcKey key) {
  if (!key.Extended()) return std::nullopt;
  for (const KeyCodes& codes : kKeyCodes) {
    if (codes.plain == key.scan && codes.alt != 0) return Extended(codes.alt);
  }
  return std::nullopt;
}

DecodedInput DecodeEscape(std::string_view bytes, bool final) {
  if (bytes.size() == 1) {
    return final ? MakeKey(PcKey{27, 1}, 1) : MakeKind(InputKind::kIncomplete, 0);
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
    if (inner.kind == InputKind::kIncomplete) return inner;
    if (inner.kind == InputKind::kKey && inner.length > 1) {
      if (auto alt = AltVariant(inner.key)) return MakeKey(*alt, inner.length + 1);
    }
    return MakeKey(PcKey{27, 1}, 1);
  }
  if (second == ' ') return MakeKey(PcKey{' ', 57}, 2);
  if (auto scan_code = AltScanFor(second)) return MakeKey(Extended(*scan_code), 2);
  return MakeKey(PcKey{27, 1}, 1);
}

DecodedInput DecodeCharacter(std::string_view bytes, bool final) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  switch (first) {
    case 0: return MakeKey(Extended(scan::kCtrlAt), 1);
    case 8:
    case 127: return MakeKey(PcKey{8, 14}, 1);
    case 9: return MakeKey(PcKey{9, 15}, 1);
    case 10:
    case 13: return MakeKey(PcKey{13, 28}, 1);
    default: break;
  }
  if (first < 0x80) return MakeKey(PcKey{first, 0}, 1);
  char32_t c = 0;
  const int length = DecodeUtf8(bytes, &c);
  if (length == 0) {
    return final ? MakeKind(InputKind::kNoCp437, bytes.size()) : MakeKind(InputKind::kIncomplete, 0);
  }
  if (length < 0) return MakeKind(InputKind::kNoCp437, 1);
  const int code = UnicodeToCp437(c);
  if (code <= 0 || code > 255) return MakeKind(InputKind::kNoCp437, static_cast<std::size_t>(length));
  return MakeKey(PcKey{static_cast<std::uint8_t>(code), 0}, static_cast<std::size_t>(length));
}

void Add(std::vector<KeySequence>* table, std::string bytes, PcKey key) {
  table->push_back(KeySequence{std::move(bytes), key});
}

std::uint16_t Le16(std::string_view data, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    (static_cast<unsigned char>(data[at + 1]) << 8));
}

}  // namespace

std::vector<KeySequence> BuiltInKeys(std::string_view term) {
  const bool linux_console = term.substr(0, 5) == "linux";
  std::vector<KeySequence> table;

  for (const LetterKey& k : kLetterKeys) {
    const std::string final(1, k.final);
    if (k.csi) Add(&table, Csi(final), KeyWith(k.key, Mod::kNone));
    if (k.ss3) Add(&table, Ss3(final), KeyWith(k.key, Mod::kNone));
    for (int m = 2; m <= 8; ++m) {
      const std::string digit = std::to_string(m);
      Add(&table, Csi("1;" + digit + final), KeyWith(k.key, ModFromParameter(m)));
      if (k.ss3) Add(&table, Ss3(digit + final), KeyWith(k.key, ModFromParameter(m)));
    }
  }
  for (const TildeKey& k : kTildeKeys) {
    const std::string n = std::to_string(k.number);
    Add(&table, Csi(n + "~"), KeyWith(k.key, Mod::kNone));
    for (int m = 2; m <= 8; ++m) {
      Add(&table, Csi(n + ";" + std::to_string(m) + "~"), KeyWith(k.key, ModFromParameter(m)));
    }
    Add(&table, Csi(n + "$"), KeyWith(k.key, Mod::kShift));
    Add(&table, Csi(n + "^"), KeyWith(k.key, Mod::kCtrl));
    Add(&table, Csi(n + "@"), KeyWith(k.key, Mod::kCtrl));
  }
  for (const ShiftedF& k : kShiftedF) {
    const std::string n = std::to_string(k.number);
    if (linux_console) {
      Add(&table, Csi(n + "~"), KeyWith(k.linux_key, Mod::kShift));
    } else {
      Add(&table, Csi(n + "~"), KeyWith(k.rxvt_key, Mod::kShift));
      Add(&table, Csi(n + "^"), KeyWith(k.rxvt_key, Mod::kCtrl));
      Add(&table, Csi(n + "@"), KeyWith(k.rxvt_key, Mod::kCtrl));
    }
  }
  // rxvt: Shift with the arrows as CSI a..d, Ctrl with them as SS3 a..d.
  const std::pair<char, Key> rxvt_arrows[] = {{'a', kUp}, {'b', kDown}, {'c', kRight}, {'d', kLeft}};
  for (const auto& [letter, key] : rxvt_arrows) {
    Add(&table, Csi(std::string(1, letter)), KeyWith(key, Mod::kShift));
    Add(&table, Ss3(std::string(1, letter)), KeyWith(key, Mod::kCtrl));
  }
  // The Linux console's F1..F5 and its keypad 5.
  const std::pair<char, Key> linux_f[] = {{'A', kF1}, {'B', kF2}, {'C', kF3}, {'D', kF4}, {'E', kF5}};
  for (const auto& [letter, key] : linux_f) {
    Add(&table, Csi(std::string("[") + letter), KeyWith(key, Mod::kNone));
  }
  Add(&table, Csi("G"), KeyWith(kCentre, Mod::kNone));
  Add(&table, Csi("Z"), Extended(scan::kShiftTab));
  Add(&table, Ss3("M"), PcKey{13, 28});  // keypad Enter in application mode
  return table;
}

const std::string& TerminfoEntry::String(std::size_t index) const {
  static const std::string kAbsent;
  return index < strings.size() ? strings[index] : kAbsent;
}

std::optional<TerminfoEntry> ParseTerminfo(std::string_view data) {
  constexpr std::uint16_t kLegacyMagic = 0432;
  constexpr std::uint16_t kExtendedNumberMagic = 01036;
  if (data.size() < 12) return std::nullopt;
  const std::uint16_t magic = Le16(data, 0);
  std::size_t number_width = 0;
  if (magic == kLegacyMagic) {
    number_width = 2;
  } else if (magic == kExtendedNumberMagic) {
    number_width = 4;
  } else {
    return std::nullopt;
  }
  const auto as_count = [&](std::size_t at) -> std::optional<std::size_t> {
    const auto value = static_cast<std::int16_t>(Le16(data, at));
    if (value < 0) return std::nullopt;
    return static_cast<std::size_t>(value);
  };
  const auto names = as_count(2), booleans = as_count(4), numbers = as_count(6),
             strings = as_count(8), table_size = as_count(10);
  if (!names || !booleans || !numbers || !strings || !table_size) return std::nullopt;

  std::size_t at = 12 + *names + *booleans;
  if (at % 2 != 0) ++at;  // numbers start on an even byte
  at += *numbers * number_width;
  const std::size_t offsets = at;
  const std::size_t table = offsets + *strings * 2;
  if (table + *table_size > data.size()) return std::nullopt;

  TerminfoEntry entry;
  entry.strings.resize(*strings);
  for (std::size_t i = 0; i < *strings; ++i) {
    const auto offset = static_cast<std::int16_t>(Le16(data, offsets + i * 2));
    if (offset < 0 || static_cast<std::size_t>(offset) >= *table_size) continue;
    const std::string_view rest =
        data.substr(table + static_cast<std::size_t>(offset), *table_size - offset);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) continue;
    entry.strings[i] = std::string(rest.substr(0, end));
  }
  return entry;
}

std::vector<KeySequence> TerminfoKeys(const TerminfoEntry& entry) {
  std::vector<KeySequence> keys;
  for (const TerminfoKey& k : kTerminfoKeys) {
    const std::string& bytes = entry.String(k.index);
    // Only escape sequences: a key that sends a plain character is typed.
    if (bytes.size() >= 2 && bytes[0] == kEsc) keys.push_back(KeySequence{bytes, k.key});
  }
  return keys;
}

bool TerminfoReportsMouse(const TerminfoEntry& entry) {
  return !entry.String(kTerminfoMouse).empty();
}

void SetKeyTable(std::vector<KeySequence> own, std::string_view term) {
  std::vector<KeySequence> table = std::move(own);
  for (KeySequence& k : BuiltInKeys(term)) table.push_back(std::move(k));
  Table() = std::move(table);
}

TerminalKeyInfo LoadTerminalKeys(std::string_view term) {
  TerminalKeyInfo info;
  std::vector<KeySequence> own;
  if (const auto file = ReadTerminfoFile(term)) {
    if (const auto entry = ParseTerminfo(*file)) {
      info.terminfo_found = true;
      info.terminfo_mouse = TerminfoReportsMouse(*entry);
      own = TerminfoKeys(*entry);
    }
  }
  SetKeyTable(std::move(own), term);
  return info;
}

DecodedInput DecodeInput(std::string_view bytes, bool final) {
  if (bytes.empty()) return MakeKind(InputKind::kIncomplete, 0);
  if (bytes[0] == kEsc && bytes.size() >= 3 && bytes[1] == '[') {
    if (bytes[2] == '<') return DecodeSgrMouse(bytes, final);
    if (bytes[2] == 'M') return DecodeX10Mouse(bytes, final);
  }
  if (bytes[0] == kEsc && bytes.size() >= 2) {
    const KeySequence* best = nullptr;
    bool longer_possible = false;
    for (const KeySequence& k : Table()) {
      if (bytes.size() >= k.bytes.size()) {
        if (bytes.substr(0, k.bytes.size()) == k.bytes &&
            (best == nullptr || k.bytes.size() > best->bytes.size())) {
          best = &k;
        }
      } else if (std::string_view(k.bytes).substr(0, bytes.size()) == bytes) {
        longer_possible = true;
      }
    }
    if (best != nullptr) return MakeKey(best->key, best->bytes.size());
    if (longer_possible && !final) return MakeKind(InputKind::kIncomplete, 0);
  }
  if (bytes[0] == kEsc) return DecodeEscape(bytes, final);
  return DecodeCharacter(bytes, final);
}

}  // namespace korvald::platform
