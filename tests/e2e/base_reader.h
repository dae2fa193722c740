// Reads a Hudson base back by byte offsets, independently of the program's
// own record code, so the layout on disk is what the tests check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvald::e2e {

struct StoredHeader {
  std::uint16_t number = 0, start_block = 0, blocks = 0;
  std::uint8_t attributes = 0, board = 0;
  std::string time, date, to, from, subject;
  std::string raw;  // the 187 bytes
};

struct StoredBase {
  std::uint16_t low = 0, high = 0, total = 0;
  std::vector<std::uint16_t> board_counts;  // [0] is board 1
  std::vector<StoredHeader> headers;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> index;  // number, board
  std::vector<std::string> to_index;                          // 36-byte records
  std::string text_file;                                      // MSGTXT.BBS bytes
  bool info_exists = false;

  // The text stream of a message: its blocks' texts in order.
  std::string TextOf(const StoredHeader& header) const;
};

// A base for the readers' bounds, written by byte offsets: n headers
// numbered 1 to n in board 1, to "Bob", each claiming `blocks` text blocks
// from block `start`, with their index and to-index records and a
// MSGINFO.BBS that counts them. MSGTXT.BBS is left to the caller.
void WriteClaimingBase(const std::filesystem::path& dir, unsigned n, std::uint16_t start, std::uint16_t blocks);

// The most memory any program this test process has run so far held at
// once (resident, in bytes, as getrusage tells of waited-for children).
long long PeakChildMemory();

// Files are looked up in either letter case.
StoredBase ReadBase(const std::filesystem::path& dir);
std::string ReadWhole(const std::filesystem::path& path);
std::uint16_t U16(const std::string& bytes, std::size_t offset);
std::string Counted(const std::string& bytes, std::size_t offset);

}  // namespace korvald::e2e
