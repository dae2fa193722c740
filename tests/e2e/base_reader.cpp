/*
 * Works on the files of a Hudson base as plain byte strings. ReadBase finds the base's files by
 * name, cuts the header, index and to-index files into records of 187, 3 and 36 bytes and gathers
 * everything in one StoredBase; TextOf then follows a header's block range through the text held
 * in that same struct. WriteClaimingBase goes the other way with the same offsets but leaves out
 * the text file, so its headers can claim blocks that do not exist. PeakChildMemory stands apart
 * and asks the kernel about finished child processes.
 */
#include "support/files.h"
#include "e2e/base_reader.h"

#include <sys/resource.h>

#include <fstream>
#include <sstream>

namespace korvald::e2e {

std::string ReadWhole(const std::filesystem::path& path) {
  return korvald::testing::ReadFileBytes(path);
}

// Low byte first: the bytes 05 01 give 5 + 256 = 261. The casts keep bytes from 0x80 up from
// turning negative. Nothing checks the range, so offset + 1 must lie inside bytes.
std::uint16_t U16(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// A length byte, then that many characters: 03 "Bob" gives "Bob", and whatever pads the field is
// left out. A length that runs past the end is cut off there by substr.
std::string Counted(const std::string& bytes, std::size_t offset) {
  return bytes.substr(offset + 1, static_cast<unsigned char>(bytes[offset]));
}

namespace {

void PutU16(std::string& bytes, std::size_t offset, unsigned value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8 & 0xFF);
}

}  // namespace

void WriteClaimingBase(const std::filesystem::path& dir, unsigned n, std::uint16_t start, std::uint16_t blocks) {
  std::string headers, index, to_index, info(406, '\0');
  for (unsigned number = 1; number <= n; ++number) {
    std::string h(187, '\0');
    PutU16(h, 0, number);
    PutU16(h, 8, start);
    PutU16(h, 10, blocks);
    h[24] = 0x48;  // private, local
    h[26] = 1;     // board
    h[42] = 3;
    h.replace(43, 3, "Bob");
    headers += h;
    std::string i(3, '\0');
    PutU16(i, 0, number);
    i[2] = 1;
    index += i;
    std::string t(36, '\0');
    t[0] = 3;
    t.replace(1, 3, "Bob");
    to_index += t;
  }
  // An empty base has 0 as its lowest number; otherwise numbering starts at 1, so n is the highest
  // number, the total and the count of board 1 at once.
  PutU16(info, 0, n == 0 ? 0 : 1);
  PutU16(info, 2, n);
  PutU16(info, 4, n);
  PutU16(info, 6, n);  // board 1
  korvald::testing::WriteFileBytes(dir / "MSGHDR.BBS", headers);
  korvald::testing::WriteFileBytes(dir / "MSGIDX.BBS", index);
  korvald::testing::WriteFileBytes(dir / "MSGTOIDX.BBS", to_index);
  korvald::testing::WriteFileBytes(dir / "MSGINFO.BBS", info);
}

long long PeakChildMemory() {
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;  // Linux gives kilobytes
}

namespace {

std::filesystem::path Find(const std::filesystem::path& dir, const std::string& upper) {
  // The upper-case name wins if both exist. The lower-case path is returned without a check, so it
  // may name no file.
  if (std::filesystem::exists(dir / upper)) return dir / upper;
  std::string lower = upper;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return dir / lower;
}

}  // namespace

std::string StoredBase::TextOf(const StoredHeader& header) const {
  std::string text;
  for (unsigned b = 0; b < header.blocks; ++b) {
    const std::size_t offset = (static_cast<std::size_t>(header.start_block) + b) * 256;
    // Stops at the first block that is not wholly in the file, so a header claiming too much
    // yields the text up to there.
    if (offset + 256 > text_file.size()) break;
    text += Counted(text_file, offset);
  }
  return text;
}

StoredBase ReadBase(const std::filesystem::path& dir) {
  StoredBase base;
  const auto info_path = Find(dir, "MSGINFO.BBS");
  base.info_exists = std::filesystem::exists(info_path);
  const std::string info = ReadWhole(info_path);
  // A shorter file leaves the counters at 0 and board_counts empty, so a test may index
  // board_counts only after a full MSGINFO.BBS.
  if (info.size() >= 406) {
    base.low = U16(info, 0);
    base.high = U16(info, 2);
    base.total = U16(info, 4);
    // Board 1 is at offset 6 and board 200 at 404, the last two of the 406 bytes.
    for (int b = 1; b <= 200; ++b) base.board_counts.push_back(U16(info, 4 + 2 * b));
  }
  const std::string hdr = ReadWhole(Find(dir, "MSGHDR.BBS"));
  // A partial record at the end is passed over, here and in the two loops below.
  for (std::size_t off = 0; off + 187 <= hdr.size(); off += 187) {
    StoredHeader h;
    h.raw = hdr.substr(off, 187);
    h.number = U16(h.raw, 0);
    h.start_block = U16(h.raw, 8);
    h.blocks = U16(h.raw, 10);
    h.attributes = static_cast<std::uint8_t>(h.raw[24]);
    h.board = static_cast<std::uint8_t>(h.raw[26]);
    h.time = Counted(h.raw, 27);
    h.date = Counted(h.raw, 33);
    h.to = Counted(h.raw, 42);
    h.from = Counted(h.raw, 78);
    h.subject = Counted(h.raw, 114);
    base.headers.push_back(h);
  }
  const std::string idx = ReadWhole(Find(dir, "MSGIDX.BBS"));
  for (std::size_t off = 0; off + 3 <= idx.size(); off += 3) {
    base.index.emplace_back(U16(idx, off), static_cast<std::uint8_t>(idx[off + 2]));
  }
  const std::string toidx = ReadWhole(Find(dir, "MSGTOIDX.BBS"));
  for (std::size_t off = 0; off + 36 <= toidx.size(); off += 36) base.to_index.push_back(toidx.substr(off, 36));
  base.text_file = ReadWhole(Find(dir, "MSGTXT.BBS"));
  return base;
}

}  // namespace korvald::e2e
