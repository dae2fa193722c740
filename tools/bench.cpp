// korvald-bench: posts one message to many users through the real binary
// and reports messages per second and peak memory.
//
//   korvald-bench --korvald PATH [--users N] [--runs R] [--prefill M]
//                 [--prefill-blocks B] [--size BYTES] [--dir DIR]
//
// Each of the R runs posts to N users into a fresh base. --prefill fills
// that base with M messages sharing B text blocks first, so a run into a
// large base can be compared with one into an empty base: the cost per
// message must not grow with the base.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/records/config_record.h"
#include "msgbase/records/msg_hdr_record.h"
#include "msgbase/records/msg_idx_record.h"
#include "msgbase/records/msg_info_record.h"
#include "msgbase/records/msg_to_idx_record.h"
#include "msgbase/records/user_record.h"

namespace {

namespace fs = std::filesystem;
namespace msgbase = korvald::msgbase;
using korvald::CountedStr;
using korvald::Str255;

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename Record, std::size_t Size, typename Encode>
std::string Bytes(const Record& record, Encode encode) {
  std::string bytes(Size, '\0');
  encode(record, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

void MakeInstallation(const fs::path& dir, long users, long prefill, long prefill_blocks, long size) {
  fs::remove_all(dir);
  fs::create_directories(dir / "base");
  fs::create_directories(dir / "work");

  msgbase::ConfigRecord config;
  config.MsgBasePath = Str255((dir / "base").string());
  config.SenderName = Str255("Bench Sysop");
  WriteBytes(dir / "CONFIG.RA", Bytes<msgbase::ConfigRecord, msgbase::kConfigRecordSize>(config, msgbase::EncodeConfigRecord));

  std::string user_bytes;
  user_bytes.reserve(static_cast<std::size_t>(users) * msgbase::kUserRecordSize);
  for (long i = 0; i < users; ++i) {
    msgbase::UserRecord user;
    user.Name = CountedStr<35>("Bench User " + std::to_string(i));
    user.Handle = CountedStr<35>("Bencher" + std::to_string(i));
    user.Security = 10;
    user_bytes += Bytes<msgbase::UserRecord, msgbase::kUserRecordSize>(user, msgbase::EncodeUserRecord);
  }
  WriteBytes(dir / "base" / "USERS.BBS", user_bytes);

  // A prefilled base: its messages take turns at the filler text blocks.
  std::string hdr, idx, toidx, txt;
  msgbase::MsgInfoRecord info;
  for (long i = 0; i < prefill; ++i) {
    msgbase::MsgHdrRecord h;
    h.MsgNum = static_cast<std::uint16_t>(i + 1);
    h.StartBlock = static_cast<std::uint16_t>(prefill_blocks > 0 ? i % prefill_blocks : 0);
    h.NumBlocks = prefill_blocks > 0 ? 1 : 0;
    h.MsgAttr = 0x48;
    h.Board = 2;
    h.WhoTo = CountedStr<35>("Somebody");
    h.WhoFrom = CountedStr<35>("Bench Sysop");
    h.Subject = CountedStr<72>("Old message");
    hdr += Bytes<msgbase::MsgHdrRecord, msgbase::kMsgHdrRecordSize>(h, msgbase::EncodeMsgHdrRecord);
    idx += Bytes<msgbase::MsgIdxRecord, msgbase::kMsgIdxRecordSize>(msgbase::MsgIdxRecord{h.MsgNum, 2},
                                                                    msgbase::EncodeMsgIdxRecord);
    msgbase::MsgToIdxRecord to;
    to.Name = h.WhoTo;
    toidx += Bytes<msgbase::MsgToIdxRecord, msgbase::kMsgToIdxRecordSize>(to, msgbase::EncodeMsgToIdxRecord);
  }
  for (long b = 0; b < prefill_blocks; ++b) {
    std::string block(256, '\0');
    block[0] = 4;
    block.replace(1, 4, "old\r");
    txt += block;
  }
  info.LowMsg = prefill > 0 ? 1 : 0;
  info.HighMsg = static_cast<std::uint16_t>(prefill);
  info.TotalMsgs = static_cast<std::uint16_t>(prefill);
  info.BoardCounts[1] = static_cast<std::uint16_t>(prefill);
  WriteBytes(dir / "base" / "MSGINFO.BBS", Bytes<msgbase::MsgInfoRecord, msgbase::kMsgInfoRecordSize>(info, msgbase::EncodeMsgInfoRecord));
  WriteBytes(dir / "base" / "MSGHDR.BBS", hdr);
  WriteBytes(dir / "base" / "MSGIDX.BBS", idx);
  WriteBytes(dir / "base" / "MSGTOIDX.BBS", toidx);
  WriteBytes(dir / "base" / "MSGTXT.BBS", txt);

  std::string message;
  while (static_cast<long>(message.size()) < size) message += "This is a line of the benchmark message, 64 characters long....\r\n";
  message.resize(static_cast<std::size_t>(size));
  WriteBytes(dir / "work" / "message.txt", message);
}

std::uint16_t TotalMessages(const fs::path& base) {
  std::ifstream in(base / "MSGINFO.BBS", std::ios::binary);
  unsigned char bytes[6] = {};
  in.read(reinterpret_cast<char*>(bytes), 6);
  return static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
}

}  // namespace

int main(int argc, char** argv) {
  std::string korvald;
  long users = 5000, runs = 1, prefill = 0, prefill_blocks = 0, size = 2048;
  fs::path dir = fs::temp_directory_path() / "korvald-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--korvald") korvald = argv[i + 1];
    else if (flag == "--users") users = std::atol(argv[i + 1]);
    else if (flag == "--prefill") prefill = std::atol(argv[i + 1]);
    else if (flag == "--prefill-blocks") prefill_blocks = std::atol(argv[i + 1]);
    else if (flag == "--runs") runs = std::atol(argv[i + 1]);
    else if (flag == "--size") size = std::atol(argv[i + 1]);
    else if (flag == "--dir") dir = argv[i + 1];
  }
  const long blocks_per_message = (size + 60) / 255 + 1;  // text, control and tear lines
  if (korvald.empty() || users < 1 || runs < 1 || prefill < 0 || prefill_blocks < 0 ||
      users + prefill > 65535 || prefill_blocks + users * blocks_per_message > 65536) {
    std::fprintf(stderr,
                 "usage: korvald-bench --korvald PATH [--users N] [--runs R] [--prefill M] [--prefill-blocks B]\n"
                 "                     [--size BYTES] [--dir DIR]\n"
                 "A Hudson base holds 65535 message numbers and 65536 text blocks of 255 characters:\n"
                 "users + prefill and the text of all messages must fit.\n");
    return 2;
  }
  double total_seconds = 0;
  long total_posted = 0, peak_kib = 0;
  for (long run = 0; run < runs; ++run) {
  // The child is forked before the base is built, so its peak memory is
  // korvald's own and not a copy of this process's.
  int go[2];
  if (pipe(go) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(125);
    if (chdir((dir / "work").c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("RA", dir.c_str(), 1);
    execl(korvald.c_str(), korvald.c_str(), "S", "10", "1", "message.txt", "Benchmark", "A", nullptr);
    _exit(127);
  }
  close(go[0]);
  MakeInstallation(dir, users, prefill, prefill_blocks, size);
  const auto start = std::chrono::steady_clock::now();
  if (write(go[1], "x", 1) != 1) return 1;
  close(go[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long posted = TotalMessages(dir / "base") - prefill;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || posted != users) {
    std::fprintf(stderr, "korvald-bench: the run failed (status %d, %ld of %ld messages)\n", status, posted, users);
    return 1;
  }
  total_seconds += seconds;
  total_posted += posted;
  peak_kib = std::max(peak_kib, static_cast<long>(usage.ru_maxrss));
  fs::remove_all(dir);
  }
  std::printf("%ld run(s) into a base of %ld messages: %ld messages of %ld bytes in %.2f s = %.0f messages per second, "
              "peak memory %ld KiB\n",
              runs, prefill, total_posted, size, total_seconds, static_cast<double>(total_posted) / total_seconds,
              peak_kib);
  return 0;
}
