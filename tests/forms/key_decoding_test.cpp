// Terminal byte sequences to PC keys, as the terminals a sysop uses send them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace korvald::platform {
namespace {

// Expected keys are BIOS pairs: a special key has ASCII 0 and its scan code, so Ext(59) is F1.
PcKey Ext(std::uint8_t scan_code) { return PcKey{0, scan_code}; }
// Plain text has scan code 0, while Enter, Backspace, Tab and Esc carry one too, as in Chr(13,
// 28).
PcKey Chr(std::uint8_t ascii, std::uint8_t scan_code = 0) { return PcKey{ascii, scan_code}; }

class KeyDecoding : public ::testing::Test {
 protected:
  // The key table outlives a test, so the xterm table without terminfo entries is put back for the
  // next one.
  void TearDown() override { SetKeyTable({}, "xterm"); }
};

struct SequenceCase {
  const char* terminal;
  std::string bytes;
  PcKey key;
};

TEST_F(KeyDecoding, SequencesOfEachTerminalGiveTheirPcKey) {
  // Modifier 2 is Shift, 3 is Alt and 5 is Ctrl: ESC [ 1 ; 2 P is Shift-F1, 84. The same bytes can
  // differ by terminal, as ESC [ 25 ~ is 86 for rxvt and 84 for linux. Literals such as ESC
  // followed by a are split in two, because a \x escape takes in all hex digits after it.
  const SequenceCase cases[] = {
      // xterm, normal and application cursor mode, with modifiers
      {"xterm", "\x1bOP", Ext(59)},          {"xterm", "\x1bOS", Ext(62)},
      {"xterm", "\x1b[15~", Ext(63)},        {"xterm", "\x1b[21~", Ext(68)},
      {"xterm", "\x1b[23~", Ext(133)},       {"xterm", "\x1b[24~", Ext(134)},
      {"xterm", "\x1b[1;2P", Ext(84)},       {"xterm", "\x1b[21;2~", Ext(93)},
      {"xterm", "\x1b[1;5Q", Ext(95)},       {"xterm", "\x1b[15;5~", Ext(98)},
      {"xterm", "\x1b[1;3R", Ext(106)},      {"xterm", "\x1b[21;3~", Ext(113)},
      {"xterm", "\x1b[A", Ext(72)},          {"xterm", "\x1bOB", Ext(80)},
      {"xterm", "\x1b[C", Ext(77)},          {"xterm", "\x1bOD", Ext(75)},
      {"xterm", "\x1b[H", Ext(71)},          {"xterm", "\x1bOF", Ext(79)},
      {"xterm", "\x1b[2~", Ext(82)},         {"xterm", "\x1b[3~", Ext(83)},
      {"xterm", "\x1b[5~", Ext(73)},         {"xterm", "\x1b[6~", Ext(81)},
      {"xterm", "\x1b[Z", Ext(15)},          {"xterm", "\x1b[1;5D", Ext(115)},
      {"xterm", "\x1b[1;5C", Ext(116)},      {"xterm", "\x1b[1;5F", Ext(117)},
      {"xterm", "\x1b[6;5~", Ext(118)},      {"xterm", "\x1b[1;5H", Ext(119)},
      {"xterm", "\x1b[5;5~", Ext(132)},      {"xterm", "\x1b[1;2A", Ext(72)},
      {"xterm", "\x1b[1;6D", Ext(115)},      {"xterm", "\x1b[23;5~", Ext(137)},
      {"xterm", "\x1bO2P", Ext(84)},
      // VT220
      {"vt220", "\x1b[1~", Ext(71)},         {"vt220", "\x1b[4~", Ext(79)},
      {"vt220", "\x1b[11~", Ext(59)},        {"vt220", "\x1b[14~", Ext(62)},
      {"vt220", "\x1b[17~", Ext(64)},
      // rxvt
      {"rxvt", "\x1b[7~", Ext(71)},          {"rxvt", "\x1b[8~", Ext(79)},
      {"rxvt", "\x1b[2$", Ext(82)},          {"rxvt", "\x1b[11^", Ext(94)},
      {"rxvt", "\x1b[21^", Ext(103)},        {"rxvt", "\x1b[25~", Ext(86)},
      {"rxvt", "\x1b[34~", Ext(93)},         {"rxvt", "\x1b[23$", Ext(135)},
      {"rxvt", "\x1b[a", Ext(72)},           {"rxvt", "\x1bOd", Ext(115)},
      {"rxvt", "\x1b[5^", Ext(132)},         {"rxvt", "\x1b\x1b[11~", Ext(104)},
      {"rxvt", "\x1b\x1b[21~", Ext(113)},
      // the Linux console
      {"linux", "\x1b[[A", Ext(59)},         {"linux", "\x1b[[E", Ext(63)},
      {"linux", "\x1b[25~", Ext(84)},        {"linux", "\x1b[34~", Ext(91)},
      {"linux", "\x1b[G", Ext(76)},          {"linux", "\x1b[1~", Ext(71)},
      // tmux and screen
      {"tmux-256color", "\x1b[1~", Ext(71)}, {"screen", "\x1b[4~", Ext(79)},
      {"tmux-256color", "\x1bOQ", Ext(60)},  {"tmux-256color", "\x1b[1;5A", Ext(141)},
      // single bytes and Alt as an ESC prefix
      {"xterm", "\x7f", Chr(8, 14)},         {"xterm", "\x08", Chr(8, 14)},
      {"xterm", "\r", Chr(13, 28)},          {"xterm", "\n", Chr(13, 28)},
      {"xterm", "\t", Chr(9, 15)},           {"xterm", "a", Chr('a')},
      {"xterm", "\x01", Chr(1)},             {"xterm", "\x1bq", Ext(16)},
      {"xterm", "\x1bp", Ext(25)},           {"xterm", "\x1b" "a", Ext(30)},
      {"xterm", "\x1bl", Ext(38)},           {"xterm", "\x1bz", Ext(44)},
      {"xterm", "\x1bm", Ext(50)},           {"xterm", "\x1b" "D", Ext(32)},
      {"xterm", "\x1b" "1", Ext(120)},       {"xterm", "\x1b" "0", Ext(129)},
      {"xterm", "\x1b=", Ext(131)},          {"xterm", "\x1b\x7f", Ext(14)},
  };
  for (const SequenceCase& c : cases) {
    SetKeyTable({}, c.terminal);
    // False means that more bytes may still arrive; true means that the wait is over and the
    // decoder has to decide with what it has.
    const DecodedInput in = DecodeInput(c.bytes, false);
    SCOPED_TRACE(std::string(c.terminal) + " " + c.bytes.substr(1));
    ASSERT_EQ(in.kind, InputKind::kKey);
    EXPECT_EQ(in.length, c.bytes.size());
    EXPECT_EQ(in.key.ascii, c.key.ascii);
    EXPECT_EQ(in.key.scan, c.key.scan);
  }
}

// The length tells where the next key starts: Up takes 3 of the 4 bytes and leaves x, and Alt-X
// takes 2 and leaves the Down sequence.
TEST_F(KeyDecoding, ASequenceTakesOnlyItsOwnBytes) {
  const DecodedInput in = DecodeInput("\x1b[Ax", false);
  EXPECT_EQ(in.key, Ext(72));
  EXPECT_EQ(in.length, 3u);
  // Two keys pressed quickly arrive in one read.
  const DecodedInput alt = DecodeInput("\x1bx\x1b[B", false);
  EXPECT_EQ(alt.key, Ext(45));
  EXPECT_EQ(alt.length, 2u);
}

// ESC alone may begin a sequence or an Alt key, and ESC ESC may begin an rxvt Alt key such as ESC
// ESC [ 11 ~, so both wait. Once the wait is over, a length of 1 leaves the second Esc for the
// next call.
TEST_F(KeyDecoding, LoneEscWaitsThenIsEsc) {
  EXPECT_EQ(DecodeInput("\x1b", false).kind, InputKind::kIncomplete);
  const DecodedInput esc = DecodeInput("\x1b", true);
  EXPECT_EQ(esc.key, Chr(27, 1));
  EXPECT_EQ(esc.length, 1u);
  // Esc pressed twice: each is one Esc.
  EXPECT_EQ(DecodeInput("\x1b\x1b", false).kind, InputKind::kIncomplete);
  const DecodedInput twice = DecodeInput("\x1b\x1b", true);
  EXPECT_EQ(twice.key, Chr(27, 1));
  EXPECT_EQ(twice.length, 1u);
}

TEST_F(KeyDecoding, PrefixesWaitAndAreDecidedWhenNothingFollows) {
  for (const char* prefix : {"\x1b[", "\x1bO", "\x1b[1;5", "\x1b[2", "\x1b[[", "\x1b[<0;3"}) {
    SCOPED_TRACE(prefix + 1);
    EXPECT_EQ(DecodeInput(prefix, false).kind, InputKind::kIncomplete);
  }
  // Alt with O or [ typed by hand looks like the start of a sequence.
  EXPECT_EQ(DecodeInput("\x1bO", true).key, Ext(24));
  EXPECT_EQ(DecodeInput("\x1b[", true).key, Ext(26));
  // A carriage return cannot continue ESC O, so this is settled as Alt-O without waiting for the
  // timeout.
  EXPECT_EQ(DecodeInput("\x1bO\r", false).key, Ext(24));
  // A cut-off sequence is swallowed, never typed.
  const DecodedInput cut = DecodeInput("\x1b[1;5", true);
  EXPECT_EQ(cut.kind, InputKind::kIgnored);
  EXPECT_EQ(cut.length, 5u);
}

// A sequence that stands for no key is dropped up to its final byte, so that none of it turns up
// as text. The 6 bytes of ESC [ 200 ~ go, and abc remains.
TEST_F(KeyDecoding, UnknownSequencesAreSwallowedWhole) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"\x1b[200~abc", 6},  // bracketed paste start
      {"\x1b[I", 3},        // focus in
      {"\x1b[99;9~", 7},
      {"\x1b[[Z", 4},
      {"\x1bOx", 3},
  };
  for (const auto& [bytes, length] : cases) {
    const DecodedInput in = DecodeInput(bytes, false);
    EXPECT_EQ(in.kind, InputKind::kIgnored) << bytes.substr(1);
    EXPECT_EQ(in.length, length) << bytes.substr(1);
  }
}

// The scan code must be 0: the line character is Chr(196), where F10 is Ext(68), which keeps text
// and keys apart even though the form kit numbers both 196.
TEST_F(KeyDecoding, TypedUtf8BecomesCp437) {
  const std::pair<std::string, std::uint8_t> cases[] = {
      {"\xc3\xa9", 130},      // é
      {"\xc3\x84", 142},      // Ä
      {"\xe2\x94\x80", 196},  // ─, the same code as F10 but a character
      {"\xc2\xa3", 156},      // £
      {"\xe2\x96\xa0", 254},  // ■
  };
  for (const auto& [bytes, code] : cases) {
    const DecodedInput in = DecodeInput(bytes, false);
    ASSERT_EQ(in.kind, InputKind::kKey);
    EXPECT_EQ(in.key, Chr(code));
    EXPECT_EQ(in.length, bytes.size());
  }
}

TEST_F(KeyDecoding, CharactersWithoutCp437FormAreReportedForTheBeep) {
  // The euro sign is used up whole, 3 bytes, and a remains. 0xFF cannot start a UTF-8 character,
  // so there 1 byte is dropped and decoding can resume at a.
  const DecodedInput euro = DecodeInput("\xe2\x82\xac" "a", false);
  EXPECT_EQ(euro.kind, InputKind::kNoCp437);
  EXPECT_EQ(euro.length, 3u);
  const DecodedInput stray = DecodeInput("\xff" "a", false);
  EXPECT_EQ(stray.kind, InputKind::kNoCp437);
  EXPECT_EQ(stray.length, 1u);
  // Half a character waits for the rest, and is dropped if it never comes.
  EXPECT_EQ(DecodeInput("\xc3", false).kind, InputKind::kIncomplete);
  EXPECT_EQ(DecodeInput("\xc3", true).kind, InputKind::kNoCp437);
}

TEST_F(KeyDecoding, SgrMouseReports) {
  struct MouseCase {
    std::string bytes;
    MouseAction action;
    MouseButton button;
    int column, row;
  };
  // In the button number the low two bits are the button (3 for none), 16 is Ctrl, 32 motion and
  // 64 the wheel, so 35 is 32 + 3. The older form adds 32 to each value: space, ! and # mean
  // button 0, column 1, row 3. There a release is button 3 and does not say which button was held.
  const MouseCase cases[] = {
      {"\x1b[<0;10;5M", MouseAction::kPress, MouseButton::kLeft, 10, 5},
      {"\x1b[<2;3;4M", MouseAction::kPress, MouseButton::kRight, 3, 4},
      {"\x1b[<0;10;5m", MouseAction::kRelease, MouseButton::kLeft, 10, 5},
      {"\x1b[<35;120;40M", MouseAction::kMotion, MouseButton::kNone, 120, 40},
      {"\x1b[<32;7;8M", MouseAction::kMotion, MouseButton::kLeft, 7, 8},
      {"\x1b[<16;1;2M", MouseAction::kPress, MouseButton::kLeft, 1, 2},  // with Ctrl
      {"\x1b[<64;1;1M", MouseAction::kWheel, MouseButton::kNone, 1, 1},
      {"\x1b[M !#", MouseAction::kPress, MouseButton::kLeft, 1, 3},  // the older encoding
      {"\x1b[M#!!", MouseAction::kRelease, MouseButton::kNone, 1, 1},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    // The x behind each report must stay out of its length. The older form has no end mark, so its
    // three bytes have to be counted.
    const DecodedInput in = DecodeInput(c.bytes + "x", false);
    ASSERT_EQ(in.kind, InputKind::kMouse);
    EXPECT_EQ(in.length, c.bytes.size());
    EXPECT_EQ(in.mouse.action, c.action);
    EXPECT_EQ(in.mouse.button, c.button);
    EXPECT_EQ(in.mouse.column, c.column);
    EXPECT_EQ(in.mouse.row, c.row);
  }
  EXPECT_EQ(DecodeInput("\x1b[<0;10;5", true).kind, InputKind::kIgnored);
  // An x cannot stand inside a report, so this is given up at once rather than kept waiting for M
  // or m.
  EXPECT_EQ(DecodeInput("\x1b[<0;x", false).kind, InputKind::kIgnored);
}

// A compiled terminfo entry, in the legacy or the extended-number format.
std::string CompileTerminfo(const std::vector<std::pair<std::size_t, std::string>>& caps,
                            bool extended_numbers, const std::string& names = "test|test") {
  // The string section has a slot for each index up to the highest, so a single capability at 66
  // needs 67 slots.
  std::size_t count = 0;
  for (const auto& [index, value] : caps) count = std::max(count, index + 1);
  std::string table;
  // An offset of -1 marks an absent string; indexes that caps does not name keep it.
  std::vector<int> offsets(count, -1);
  for (const auto& [index, value] : caps) {
    offsets[index] = static_cast<int>(table.size());
    table += value;
    table += '\0';
  }
  std::string out;
  // Terminfo stores 16-bit values low byte first; -1 comes out as FF FF.
  const auto put16 = [&out](int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  const int bools = 3;
  const int numbers = 2;
  // The magic number tells the formats apart: octal 0432 for 16-bit numbers, 01036 for 32-bit
  // ones. The five sizes after it must keep this order, since the sections are found by adding
  // them up.
  put16(extended_numbers ? 01036 : 0432);
  put16(static_cast<int>(names.size() + 1));
  put16(bools);
  put16(numbers);
  put16(static_cast<int>(count));
  put16(static_cast<int>(table.size()));
  out += names;
  out += '\0';
  out.append(bools, '\1');
  // Numbers start at an even offset. With the 12-byte header, abc|odd gives 12 + 8 + 3 = 23 and
  // gets a padding byte; abc|even gives 24 and gets none.
  if (out.size() % 2 != 0) out += '\0';
  for (int i = 0; i < numbers; ++i) {
    put16(80);
    // The upper half of a 32-bit number; string offsets stay 16 bits wide in both formats.
    if (extended_numbers) put16(0);
  }
  for (int offset : offsets) put16(offset);
  out += table;
  return out;
}

TEST_F(KeyDecoding, TerminfoStringsInBothFormats) {
  for (bool extended : {false, true}) {
    for (const std::string names : {"abc|odd", "abc|even"}) {  // both paddings
      SCOPED_TRACE(names + (extended ? " 32-bit" : " 16-bit"));
      const std::string data =
          CompileTerminfo({{66, "\x1b[Q1"}, {164, "\x1b[99~"}, {355, "\x1b[M"}}, extended, names);
      const auto entry = ParseTerminfo(data);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->String(66), "\x1b[Q1");
      EXPECT_EQ(entry->String(164), "\x1b[99~");
      EXPECT_EQ(entry->String(67), "");    // absent
      EXPECT_EQ(entry->String(1000), "");  // beyond the entry
      // Capability 355 is the mouse one; the zterm entry further down lacks it and is expected to
      // report no mouse.
      EXPECT_TRUE(TerminfoReportsMouse(*entry));
    }
  }
}

TEST_F(KeyDecoding, BrokenTerminfoIsRefused) {
  const std::string good = CompileTerminfo({{66, "\x1bOP"}}, false);
  // Two bytes short, the string table is smaller than the header says.
  EXPECT_FALSE(ParseTerminfo(good.substr(0, good.size() - 2)).has_value());
  std::string wrong_magic = good;
  wrong_magic[0] = 0x1B;
  EXPECT_FALSE(ParseTerminfo(wrong_magic).has_value());
  EXPECT_FALSE(ParseTerminfo("").has_value());
}

TEST_F(KeyDecoding, TheTerminalsOwnSequencesComeFromItsTerminfoFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("korvald-terminfo-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir / "7a");  // hexadecimal for 'z'
  {
    // The stream lives in its own block so that it is closed, and the data written out, before the
    // entry is read.
    std::ofstream out(dir / "7a" / "zterm", std::ios::binary);
    // F1 as an odd sequence, Home as a single byte (not a sequence: typed).
    out << CompileTerminfo({{66, "\x1b[@1"}, {76, "\x02"}, {82, "\x1bZ5"}}, true);
  }
  const char* old = std::getenv("TERMINFO");
  // Copied because setenv may invalidate the text that getenv points to; old serves afterwards
  // just as a null test.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TERMINFO", dir.c_str(), 1);

  EXPECT_TRUE(ReadTerminfoFile("zterm").has_value());
  EXPECT_FALSE(ReadTerminfoFile("../zterm").has_value());
  // This also installs the key table, which the DecodeInput calls after it depend on.
  const TerminalKeyInfo info = LoadTerminalKeys("zterm");
  EXPECT_TRUE(info.terminfo_found);
  EXPECT_FALSE(info.terminfo_mouse);
  EXPECT_EQ(DecodeInput("\x1b[@1", false).key, Ext(59));
  EXPECT_EQ(DecodeInput("\x1bZ5", false).key, Ext(73));
  EXPECT_EQ(DecodeInput("\x02", false).key, Chr(2));
  EXPECT_EQ(DecodeInput("\x1b[A", false).key, Ext(72));  // the built-in table stays

  // A variable that was unset has to be unset again; an empty TERMINFO is not the same thing.
  if (old != nullptr) {
    ::setenv("TERMINFO", saved.c_str(), 1);
  } else {
    ::unsetenv("TERMINFO");
  }
  std::filesystem::remove_all(dir);
}

// Reads the host's own entry, so it skips where there is none and asks for a subset: further keys
// in the entry are no failure. The arrows are expected in application form, ESC O A, not ESC [ A.
TEST_F(KeyDecoding, HostXtermEntryNamesTheKeysWeExpect) {
  const auto file = ReadTerminfoFile("xterm");
  if (!file) GTEST_SKIP() << "no terminfo entry for xterm on this host";
  const auto entry = ParseTerminfo(*file);
  ASSERT_TRUE(entry.has_value());
  std::vector<std::pair<std::string, PcKey>> keys;
  for (const KeySequence& k : TerminfoKeys(*entry)) keys.emplace_back(k.bytes, k.key);
  const std::pair<std::string, PcKey> expected[] = {
      {"\x1bOP", Ext(59)},   {"\x1b[21~", Ext(68)}, {"\x1bOA", Ext(72)}, {"\x1bOB", Ext(80)},
      {"\x1bOD", Ext(75)},   {"\x1bOC", Ext(77)},   {"\x1b[3~", Ext(83)}, {"\x1b[2~", Ext(82)},
      {"\x1b[5~", Ext(73)},  {"\x1b[6~", Ext(81)},  {"\x1b[Z", Ext(15)},
  };
  for (const auto& e : expected) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), e), keys.end()) << e.first.substr(1);
  }
}

}  // namespace
}  // namespace korvald::platform
