// korvald-bench: posts one message to many users through the real binary,
// side by side with the floor (bench/floor.cpp: only the file operations
// the job needs), and reports messages per second, the ratio of the two,
// korvald's peak memory, and what each program asks of the kernel per
// message: its system calls, its write calls and the bytes they wrote.
//
//   korvald-bench --korvald PATH [--floor PATH] [--users N] [--pairs K]
//                 [--prefill M] [--prefill-blocks B] [--size BYTES]
//                 [--security S] [--dir DIR] [--strace PATH] [--jam]
//
// With --jam board 1 is a JAM area of MESSAGES.RA, its base (made empty,
// or prefilled with M messages) under the run's directory, and the floor
// does the JAM cycle (bench/floor.cpp --jam).
//
// Each of the K pairs posts to N users into fresh copies of one base, the
// floor and korvald taking turns at going first; the ratio reported is the
// median of the pairs. --prefill fills the base with M messages sharing B
// text blocks first, so a run into a large base can be compared with one
// into an empty base: the cost per message must not grow with the base.
// --security other than 10 matches nobody: the run is then a scan of
// USERS.BBS alone, timed against reading the file whole.
//
// The write calls and the bytes written are the kernel's own counters of
// each timed run (/proc/PID/io, read before the ended program is reaped),
// stdout included. The system calls are counted by strace (`strace -f -c`)
// on one run more of each program, untimed: found on PATH, or given with
// --strace ("" for none). Without it the calls are not counted, and the
// report says so.
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/hudson/hudson_base.h"
#include "msgbase/jam/fixed_header_record.h"
#include "msgbase/jam/index_record.h"
#include "msgbase/jam/msg_header_record.h"
#include "msgbase/jam/name_crc.h"
#include "msgbase/records/messages_record.h"
#include "msgbase/receipt.h"
#include "msgbase/records/config_record.h"
#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/msg_idx_record.h"
#include "msgbase/hudson/msg_info_record.h"
#include "msgbase/hudson/msg_to_idx_record.h"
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

// The JAM base of board 1, when the run posts into one.
fs::path JamBaseOf(const fs::path& dir) { return dir / "jam" / "BENCH"; }

// MESSAGES.RA with board 1 a JAM area, and its base with the prefill's
// messages (the proposal's new base when there are none).
void MakeJamArea(const fs::path& dir, long prefill) {
  namespace jam = msgbase::jam;
  fs::create_directories(dir / "jam");
  msgbase::MessagesRecord area;
  area.Name = CountedStr<40>("Bench JAM");
  area.Attribute = msgbase::kAreaIsJam;
  area.JamBase = CountedStr<60>(JamBaseOf(dir).string());
  WriteBytes(dir / "MESSAGES.RA", Bytes<msgbase::MessagesRecord, msgbase::kMessagesRecordSize>(area, msgbase::EncodeMessagesRecord));
  jam::JamFixedHeaderRecord fixed;
  fixed.DateCreated = 1798761600;
  fixed.ActiveMsgs = static_cast<std::uint32_t>(prefill);
  fixed.ModCounter = static_cast<std::uint32_t>(prefill);
  std::vector<std::uint8_t> jhr(jam::kJamFixedHeaderRecordSize);
  jam::EncodeJamFixedHeaderRecord(fixed, jhr.data());
  std::string jdt, jdx;
  const std::string old = "old\r";
  for (long i = 0; i < prefill; ++i) {
    jam::JamMsgHeaderRecord h;
    h.MessageNumber = static_cast<std::uint32_t>(i + 1);
    h.Attribute = jam::kJamAttrLocal | jam::kJamAttrTypeLocal;
    h.TxtOffset = static_cast<std::uint32_t>(jdt.size());
    h.TxtLen = static_cast<std::uint32_t>(old.size());
    jdt += old;
    const auto at = static_cast<std::uint32_t>(jhr.size());
    jam::EncodeJamMessageHeader(h, {{jam::kJamSenderName, 0, "Bench Sysop"}, {jam::kJamReceiverName, 0, "Somebody"},
                                    {jam::kJamSubject, 0, "Old message"}},
                                &jhr);
    std::uint8_t entry[jam::kJamIndexRecordSize];
    jam::EncodeJamIndexRecord(jam::JamIndexRecord{jam::JamNameCrc("Somebody"), at}, entry);
    jdx.append(reinterpret_cast<const char*>(entry), sizeof entry);
  }
  const fs::path base = JamBaseOf(dir);
  WriteBytes(base.string() + ".JHR", std::string(jhr.begin(), jhr.end()));
  WriteBytes(base.string() + ".JDT", jdt);
  WriteBytes(base.string() + ".JDX", jdx);
  WriteBytes(base.string() + ".JLR", "");
}

void MakeInstallation(const fs::path& dir, bool jam, long users, long prefill, long prefill_blocks, long size) {
  fs::remove_all(dir);
  fs::create_directories(dir / "base");
  fs::create_directories(dir / "work");
  if (jam) {
    MakeJamArea(dir, prefill);
    prefill = 0;  // the Hudson base stays empty
    prefill_blocks = 0;
  }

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

// The messages the base of board 1 counts: MSGINFO.BBS's total, or the
// JAM base's ActiveMsgs.
long TotalMessages(const fs::path& dir, bool jam) {
  if (jam) {
    std::ifstream in(JamBaseOf(dir).string() + ".JHR", std::ios::binary);
    unsigned char bytes[16] = {};
    in.read(reinterpret_cast<char*>(bytes), 16);
    return static_cast<long>(bytes[12] | bytes[13] << 8 | bytes[14] << 16 | static_cast<unsigned long>(bytes[15]) << 24);
  }
  std::ifstream in(dir / "base" / "MSGINFO.BBS", std::ios::binary);
  unsigned char bytes[6] = {};
  in.read(reinterpret_cast<char*>(bytes), 6);
  return static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
}

struct Timed {
  double Seconds = 0;
  long PeakKib = 0;
  int Status = 0;
  // The kernel's counters of the program's writes (syscw, wchar); false
  // where the kernel keeps none.
  bool IoCounted = false;
  double WriteCalls = 0;
  double BytesWritten = 0;
};

// One counter of /proc/PID/io, or -1.
double IoCounter(const std::string& io, const std::string& name) {
  std::istringstream lines(io);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1);
  }
  return -1;
}

// Runs the program on a fresh copy of the base, built after the fork so
// that the child does not start as a copy of a large process.
// What a run posts into, made afresh before each run.
struct Setup {
  bool Jam = false;
  long Users = 0, Prefill = 0, PrefillBlocks = 0, Size = 0;
};

Timed RunOnFreshBase(const std::vector<std::string>& argv, const fs::path& dir, bool in_work, const Setup& setup) {
  int go[2];
  if (pipe(go) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(125);
    if (in_work && chdir((dir / "work").c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("RA", dir.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(go[0]);
  MakeInstallation(dir, setup.Jam, setup.Users, setup.Prefill, setup.PrefillBlocks, setup.Size);
  const auto start = std::chrono::steady_clock::now();
  if (write(go[1], "x", 1) != 1) std::exit(1);
  close(go[1]);
  // The peak is read from the program's own high-water mark while it runs:
  // the kernel's figure at its end would count the pages of this process
  // it was forked from.
  Timed timed;
  const std::string proc = "/proc/" + std::to_string(pid);
  // Until the exec the child is still this program, under its name.
  const std::string name = fs::path(argv[0]).filename().string().substr(0, 15);
  for (;;) {
    // Ended but not yet reaped, its write counters can still be read.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    std::string comm;
    std::getline(std::ifstream(proc + "/comm"), comm);
    if (comm == name) {
      std::ifstream status(proc + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) timed.PeakKib = std::max(timed.PeakKib, std::atol(line.c_str() + 6));
      }
    }
    usleep(1000);
  }
  timed.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The counters start at zero with the fork; before the exec the child
  // only read one byte from the pipe.
  std::ostringstream io;
  io << std::ifstream(proc + "/io").rdbuf();
  timed.WriteCalls = IoCounter(io.str(), "syscw");
  timed.BytesWritten = IoCounter(io.str(), "wchar");
  timed.IoCounted = timed.WriteCalls >= 0 && timed.BytesWritten >= 0;
  waitpid(pid, &timed.Status, 0);
  return timed;
}

// The system calls of one run, by name, as strace counted them.
struct CallCount {
  bool Counted = false;
  std::string Why;  // when not counted
  double Total = 0;
  std::map<std::string, double> ByName;
};

CallCount ParseStraceSummary(const fs::path& file) {
  // "% time  seconds  usecs/call  calls  errors  syscall": the calls are
  // the fourth column, the name the last (errors may be blank).
  CallCount count;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    if (f.size() < 5 || f[0] == "%" || f[0][0] == '-') continue;
    const double calls = std::atof(f[3].c_str());
    if (f.back() == "total") {
      count.Total = calls;
      count.Counted = true;
    } else {
      count.ByName[f.back()] = calls;
    }
  }
  if (!count.Counted) count.Why = "strace gave no summary";
  return count;
}

// The write counters of a program's timed runs.
struct Writes {
  bool Counted = true;
  std::vector<double> Calls, Bytes;
  void Add(const Timed& t) {
    Counted = Counted && t.IoCounted;
    Calls.push_back(t.WriteCalls);
    Bytes.push_back(t.BytesWritten);
  }
};

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The calls by name, most first: " pwrite64 8.0, fstat 7.0, ...".
std::string CallsByName(const CallCount& count, double messages) {
  std::vector<std::pair<double, std::string>> order;
  for (const auto& [name, calls] : count.ByName) order.emplace_back(-calls, name);
  std::sort(order.begin(), order.end());
  std::string text;
  for (const auto& [minus_calls, name] : order) {
    const double each = -minus_calls / messages;
    if (each < 0.05) continue;  // the run's start and end, shared by all its messages
    text += (text.empty() ? " " : ", ") + name + " " + Fixed(each, 1);
  }
  return text;
}

// An executable named on PATH, or "".
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// One run more under strace, untimed, on a fresh base as the timed runs
// are; strace's summary goes beside the run's directory, which each run
// makes anew.
CallCount CountCalls(const std::string& strace, const std::vector<std::string>& argv, const fs::path& dir,
                     bool in_work, const Setup& setup) {
  CallCount none;
  if (strace.empty()) return none;
  const fs::path summary = dir.parent_path() / (dir.filename().string() + ".strace");
  fs::remove(summary);
  std::vector<std::string> traced = {strace, "-f", "-c", "-o", summary.string(), "--"};
  traced.insert(traced.end(), argv.begin(), argv.end());
  const Timed t = RunOnFreshBase(traced, dir, in_work, setup);
  const long posted = TotalMessages(dir, setup.Jam) - setup.Prefill;
  if (!WIFEXITED(t.Status) || WEXITSTATUS(t.Status) != 0 || posted != setup.Users) {
    none.Why = "the run under " + strace + " failed (status " + std::to_string(t.Status) + ", " +
               std::to_string(posted) + " messages)";
    fs::remove(summary);
    return none;
  }
  CallCount count = ParseStraceSummary(summary);
  fs::remove(summary);
  return count;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Reading USERS.BBS whole, as fast as the file system gives it.
double ReadWholeSeconds(const fs::path& file) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(file.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the receipt costs each message by itself: its line, written as a
// run writes it, into a fresh KORVALD.RCP.
struct ReceiptCost {
  double MicrosecondsPerMessage = 0;
  double BytesPerMessage = 0;
};
ReceiptCost MeasureReceipt(const fs::path& dir, long messages, long size) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string text = "\x01PID: KORVALD v3.3\r" + std::string(static_cast<std::size_t>(size), 'x');
  msgbase::RunReceipt receipt{msgbase::BasePlace{msgbase::BaseKind::kHudson, Str255(dir.string() + "/")}, "0123456789abcdef"};
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < messages; ++i) {
    msgbase::MsgHdrRecord h;
    h.MsgNum = static_cast<std::uint16_t>(i + 1);
    h.StartBlock = static_cast<std::uint16_t>(i * 5);
    h.NumBlocks = 5;
    h.MsgAttr = 0x48;
    h.Board = 1;
    h.PostDate = CountedStr<8>("12-24-26");
    h.PostTime = CountedStr<5>("22:00");
    h.WhoTo = CountedStr<35>("Bencher" + std::to_string(i));
    h.WhoFrom = CountedStr<35>("Bench Sysop");
    h.Subject = CountedStr<72>("Benchmark");
    // The facts as the Hudson base tells them to its observer.
    const msgbase::MessageFacts facts = msgbase::FactsOfHeader(h, static_cast<std::uint64_t>(i));
    if (!receipt.BeforeWrite(facts, msgbase::FactsOf(text), {}).ok()) {
      std::fprintf(stderr, "korvald-bench: the receipt could not be written in %s\n", dir.c_str());
      std::exit(1);
    }
  }
  const std::string written = receipt.HostPath();
  (void)receipt.Close();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ReceiptCost cost;
  cost.MicrosecondsPerMessage = 1e6 * seconds / static_cast<double>(messages);
  cost.BytesPerMessage = static_cast<double>(fs::file_size(written)) / static_cast<double>(messages);
  fs::remove_all(dir);
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  std::string korvald, floor;
  long users = 10000, pairs = 5, prefill = 0, prefill_blocks = 0, size = 1024, security = 10;
  fs::path dir = fs::temp_directory_path() / "korvald-bench";
  std::string strace = FindOnPath("strace");
  bool strace_given = false;
  bool jam = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--jam") {
      jam = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) break;
    if (flag == "--korvald") korvald = argv[i + 1];
    else if (flag == "--floor") floor = argv[i + 1];
    else if (flag == "--users") users = std::atol(argv[i + 1]);
    else if (flag == "--prefill") prefill = std::atol(argv[i + 1]);
    else if (flag == "--prefill-blocks") prefill_blocks = std::atol(argv[i + 1]);
    else if (flag == "--pairs") pairs = std::atol(argv[i + 1]);
    else if (flag == "--size") size = std::atol(argv[i + 1]);
    else if (flag == "--security") security = std::atol(argv[i + 1]);
    else if (flag == "--dir") dir = argv[i + 1];
    else if (flag == "--strace") {
      strace = argv[i + 1];
      strace_given = true;
    }
  }
  const bool matching = security == 10;
  const long blocks_per_message = (size + 60) / 255 + 1;  // text, control and tear lines
  if (korvald.empty() || users < 1 || pairs < 1 || prefill < 0 || prefill_blocks < 0 ||
      (matching && !jam && (users + prefill > 65535 || prefill_blocks + users * blocks_per_message > 65536))) {
    std::fprintf(stderr,
                 "usage: korvald-bench --korvald PATH [--floor PATH] [--users N] [--pairs K] [--prefill M]\n"
                 "                     [--prefill-blocks B] [--size BYTES] [--security S] [--dir DIR]\n"
                 "                     [--strace PATH] [--jam]\n"
                 "A Hudson base holds 65535 message numbers and 65536 text blocks of 255 characters:\n"
                 "users + prefill and the text of all messages must fit.\n");
    return 2;
  }
  const Setup setup{jam, users, prefill, prefill_blocks, size};
  const std::string sec = std::to_string(security);
  const std::vector<std::string> korvald_argv = {korvald, "S", sec, "1", "message.txt", "Benchmark", "A"};
  // The floor three times over: the bare cycle, with the rollback record,
  // and with every call korvald's rules ask for around a message.
  std::vector<std::vector<std::string>> floors;
  if (!floor.empty()) {
    const std::vector<std::string> bare = {floor, (dir / "base").string(), (dir / "work" / "message.txt").string(), sec};
    floors = {bare, bare, bare};
    floors[1].push_back("--rollback");
    floors[2].push_back("--checks");
    for (std::vector<std::string>& f : floors) {
      if (!jam) continue;
      f.push_back("--jam");
      f.push_back(JamBaseOf(dir).string());
    }
  }
  constexpr std::size_t kFloors = 3;
  std::vector<double> korvald_seconds;
  std::array<std::vector<double>, kFloors> floor_seconds, ratios;
  long peak_kib = 0;
  // What each program wrote: korvald first, then the floors.
  std::array<Writes, 1 + kFloors> writes;
  for (long pair = 0; pair < pairs; ++pair) {
    // Taking turns at going first evens out what a warm cache gives.
    for (int turn = 0; turn < 2; ++turn) {
      const bool korvald_now = (turn == 0) == (pair % 2 == 0);
      if (korvald_now) {
        const Timed t = RunOnFreshBase(korvald_argv, dir, true, setup);
        const long posted = TotalMessages(dir, jam) - prefill;
        if (!WIFEXITED(t.Status) || WEXITSTATUS(t.Status) != 0 || posted != (matching ? users : 0)) {
          std::fprintf(stderr, "korvald-bench: the korvald run failed (status %d, %ld messages)\n", t.Status, posted);
          return 1;
        }
        korvald_seconds.push_back(t.Seconds);
        peak_kib = std::max(peak_kib, t.PeakKib);
        writes[0].Add(t);
      } else {
        for (std::size_t f = 0; f < floors.size(); ++f) {
          const Timed t = RunOnFreshBase(floors[f], dir, false, setup);
          floor_seconds[f].push_back(t.Seconds);
          writes[1 + f].Add(t);
        }
      }
    }
    for (std::size_t f = 0; f < floors.size(); ++f) ratios[f].push_back(korvald_seconds.back() / floor_seconds[f].back());
  }

  const double seconds = Median(korvald_seconds);
  if (!matching) {
    const double whole = ReadWholeSeconds(dir / "base" / "USERS.BBS");
    std::printf("scan of %ld users matching nobody: %.3f s; reading USERS.BBS whole: %.3f s; ratio %.2f\n", users,
                seconds, whole, seconds / whole);
  } else {
    std::printf("%ld messages of %ld bytes into a %s base of %ld messages: %.0f messages per second, peak memory %ld "
                "KiB\n",
                users, size, jam ? "JAM" : "Hudson", prefill, static_cast<double>(users) / seconds, peak_kib);
    static constexpr const char* kHudsonFloors[kFloors] = {"the bare cycle", "with the rollback record",
                                                           "with the rollback record and the checks"};
    static constexpr const char* kJamFloors[kFloors] = {"the bare JAM cycle", "with the journal",
                                                        "with the journal and the checks"};
    const char* const* kFloorNames = jam ? kJamFloors : kHudsonFloors;
    for (std::size_t f = 0; f < floors.size(); ++f) {
      std::printf("  floor, %s: %.0f messages per second; korvald / floor: median %.2f\n", kFloorNames[f],
                  static_cast<double>(users) / Median(floor_seconds[f]), Median(ratios[f]));
    }
    if (!floors.empty()) {
      std::printf(jam ? "  the journal's share of the floor: %.0f%%\n" : "  the rollback record's share of the floor: %.0f%%\n",
                  100.0 * (Median(floor_seconds[1]) - Median(floor_seconds[0])) / Median(floor_seconds[1]));
    }
    // What each program asks of the kernel per message, so that a change in
    // either shows.
    std::array<CallCount, 1 + kFloors> calls;
    for (std::size_t p = 0; p < 1 + floors.size(); ++p) {
      calls[p] = CountCalls(strace, p == 0 ? korvald_argv : floors[p - 1], dir, p == 0, setup);
    }
    if (strace.empty()) {
      for (CallCount& c : calls) {
        c.Why = strace_given ? "--strace \"\" was given"
                             : "strace is not on PATH (bench/run.sh installs it where apt-get is)";
      }
    }
    const double n = static_cast<double>(users);
    const auto who = [&](std::size_t p) {
      return p == 0 ? std::string("korvald") : std::string("floor, ") + kFloorNames[p - 1];
    };
    std::printf("  per message:                                      system calls  write calls  bytes written\n");
    for (std::size_t p = 0; p < 1 + floors.size(); ++p) {
      std::printf("    %-46s %14s %12s %14s\n", who(p).c_str(),
                  calls[p].Counted ? Fixed(calls[p].Total / n, 1).c_str() : "-",
                  writes[p].Counted ? Fixed(Median(writes[p].Calls) / n, 1).c_str() : "-",
                  writes[p].Counted ? Fixed(Median(writes[p].Bytes) / n, 0).c_str() : "-");
    }
    bool none_for_one_reason = true;
    for (std::size_t p = 0; p < 1 + floors.size(); ++p) {
      none_for_one_reason = none_for_one_reason && !calls[p].Counted && calls[p].Why == calls[0].Why;
    }
    for (std::size_t p = 0; p < 1 + floors.size(); ++p) {
      if (none_for_one_reason) {
        std::printf("  system calls not counted: %s\n", calls[0].Why.c_str());
        break;
      }
      if (!calls[p].Counted) {
        std::printf("  system calls of %s not counted: %s\n", who(p).c_str(), calls[p].Why.c_str());
      }
    }
    if (!writes[0].Counted) std::printf("  writes not counted: the kernel keeps no /proc/PID/io\n");
    if (calls[0].Counted) std::printf("  system calls per message, by name:\n");
    for (std::size_t p = 0; p < 1 + floors.size(); ++p) {
      if (calls[p].Counted) std::printf("    %s:%s\n", who(p).c_str(), CallsByName(calls[p], n).c_str());
    }

    // The receipt that korvald-undo reads back: its line per message on its
    // own, against korvald's whole time per message.
    std::vector<double> receipt_us;
    double receipt_bytes = 0;
    for (long pair = 0; pair < pairs; ++pair) {
      const ReceiptCost cost = MeasureReceipt(dir / "receipt", users, size);
      receipt_us.push_back(cost.MicrosecondsPerMessage);
      receipt_bytes = cost.BytesPerMessage;
    }
    const double korvald_us = 1e6 * seconds / static_cast<double>(users);
    std::printf("  the receipt (KORVALD.RCP): %.1f us and %.0f bytes per message, %.0f%% of korvald's time per "
                "message\n",
                Median(receipt_us), receipt_bytes, 100.0 * Median(receipt_us) / korvald_us);
  }
  fs::remove_all(dir);
  return 0;
}
