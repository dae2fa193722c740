// The floor: what posting one message to many users costs at least. It does
// only the file operations the job needs, with nothing around them: read
// USERS.BBS, and for every matching user open the five Hudson files, take
// the lock, read the counters, append the text, the index, the header and
// the recipient index, write the counters, unlock and close. With
// --rollback it also writes and clears the rollback record beside the base,
// as a message that must survive a kill needs: written before the message,
// its mark zeroed after; --checks adds what korvald's rules read around a
// message (the progress line, a look at the directory, the last header,
// the journal's mark).
//
// With --jam BASE it posts into the JAM base at BASE (a path without
// extension, its files there already) instead, as the JAM proposal has a
// writer do it: open .JHR, .JDT and .JDX, lock the first byte of .JHR,
// read the fixed header, append the text to .JDT, the header and its
// subfields to .JHR and the index entry to .JDX, write ModCounter and
// ActiveMsgs one up (the 8 bytes of the counters), unlock and close; the
// journal is BASE.JRK.
//
//   korvald-floor BASEDIR MESSAGEFILE SECURITY [--rollback|--checks] [--jam BASE]
//
// It writes the same records korvald writes (without the date and time,
// and without the run's key), so korvald-check finds its base clean.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr off_t kLockOffset = 407;
const char* const kNames[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};
enum { kInfo, kIdx, kHdr, kToIdx, kTxt };

void Put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}
unsigned Get16(const unsigned char* p) { return p[0] | p[1] << 8; }

void PutStr(unsigned char* p, const std::string& s, std::size_t capacity) {
  const std::size_t n = s.size() < capacity ? s.size() : capacity;
  p[0] = static_cast<unsigned char>(n);
  std::memcpy(p + 1, s.data(), n);
}

bool Lock(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockOffset;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLKW, &fl) == 0;
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// JAM's CRC-32 of a name in lower case (no final inversion).
std::uint32_t NameCrc(const std::string& name) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

void PutSubfield(std::vector<unsigned char>* out, unsigned id, const std::string& data) {
  unsigned char head[8] = {};
  Put16(head, id);
  Put32(head + 4, static_cast<std::uint32_t>(data.size()));
  out->insert(out->end(), head, head + 8);
  out->insert(out->end(), data.begin(), data.end());
}

// The matching users' handles, in USERS.BBS's order.
std::vector<std::string> Handles(const std::vector<unsigned char>& users, unsigned security) {
  std::vector<std::string> handles;
  for (std::size_t u = 0; u + 1016 <= users.size(); u += 1016) {
    const unsigned char* user = &users[u];
    if (Get16(user + 450) != security) continue;
    handles.emplace_back(reinterpret_cast<const char*>(user + 267), user[266] < 35 ? user[266] : 35);
  }
  return handles;
}

// The JAM cycle, once per handle.
void PostJam(const std::string& base, const std::string& dir, const std::string& text,
             const std::vector<std::string>& handles, bool rollback, bool checks) {
  const char* const kExtensions[] = {".JHR", ".JDT", ".JDX"};
  enum { kJhr, kJdt, kJdx };
  std::string paths[3];
  for (int i = 0; i < 3; ++i) paths[i] = base + kExtensions[i];
  // As long as korvald's journal of one appended message: the four files'
  // identities and sizes, the header with its subfields, the index entry,
  // and the counters after and before.
  constexpr std::size_t kRecordSize = 430;
  unsigned char record[kRecordSize] = {};
  std::memcpy(record, "KVRB", 4);
  const int rollback_fd = rollback ? open((base + ".JRK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666) : -1;
  if (rollback && rollback_fd < 0) Die("JRK");
  for (const std::string& handle : handles) {
    if (checks) {
      static const char kLine[] = "Posting the message\n";
      if (write(1, kLine, sizeof kLine - 1) < 0) Die("write");
      struct stat dir_st;
      if (stat(dir.c_str(), &dir_st) != 0) Die("stat");
    }
    int fd[3];
    for (int i = 0; i < 3; ++i) {
      fd[i] = open(paths[i].c_str(), O_RDWR | O_CLOEXEC);
      if (fd[i] < 0) Die(paths[i].c_str());
    }
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (fcntl(fd[kJhr], F_OFD_SETLKW, &fl) != 0) Die("lock");
    unsigned char fixed[1024];
    if (pread(fd[kJhr], fixed, sizeof fixed, 0) != sizeof fixed) Die("read .JHR");
    struct stat st[3];
    for (int i = 0; i < 3; ++i) fstat(fd[i], &st[i]);
    const std::uint32_t base_number = Get32(fixed + 20);
    const auto entries = static_cast<std::uint32_t>(st[kJdx].st_size / 8);
    if (checks) {
      unsigned char last[8 + 76];
      if (entries > 0) {
        if (pread(fd[kJdx], last, 8, (entries - 1) * 8) != 8) Die("read .JDX");
        if (pread(fd[kJhr], last + 8, 76, Get32(last + 4)) != 76) Die("read .JHR");
      }
      unsigned char mark[kRecordSize];
      if (pread(rollback_fd, mark, sizeof mark, 0) < 0) Die("read .JRK");
    }

    std::vector<unsigned char> header(76, 0);
    std::memcpy(header.data(), "JAM", 4);
    Put16(&header[4], 1);
    Put32(&header[16], 0xFFFFFFFFu);
    Put32(&header[20], 0xFFFFFFFFu);
    Put32(&header[48], base_number + entries);
    Put32(&header[52], 0x00800005u);  // local, private, type local
    Put32(&header[60], static_cast<std::uint32_t>(st[kJdt].st_size));
    Put32(&header[64], static_cast<std::uint32_t>(text.size()));
    Put32(&header[68], 0xFFFFFFFFu);
    PutSubfield(&header, 2, "Bench Sysop");
    PutSubfield(&header, 3, handle);
    PutSubfield(&header, 6, "Benchmark");
    PutSubfield(&header, 7, "KORVALD v3.3");
    Put32(&header[8], static_cast<std::uint32_t>(header.size() - 76));
    unsigned char entry[8];
    Put32(entry, NameCrc(handle));
    Put32(entry + 4, static_cast<std::uint32_t>(st[kJhr].st_size));
    unsigned char counters[8];
    Put32(counters, Get32(fixed + 8) + 1);
    Put32(counters + 4, Get32(fixed + 12) + 1);

    if (rollback) {
      for (int i = 0; i < 3; ++i) std::memcpy(record + 12 + 32 * i, &st[i].st_ino, 8);
      std::memcpy(record + 140, header.data(), std::min<std::size_t>(header.size(), 240));
      std::memcpy(record + 390, entry, sizeof entry);
      std::memcpy(record + 400, counters, sizeof counters);
      std::memcpy(record + 408, fixed + 8, 8);
      if (pwrite(rollback_fd, record, sizeof record, 0) != sizeof record) Die("write .JRK");
    }
    if (pwrite(fd[kJdt], text.data(), text.size(), st[kJdt].st_size) != static_cast<ssize_t>(text.size())) Die("write");
    if (pwrite(fd[kJhr], header.data(), header.size(), st[kJhr].st_size) != static_cast<ssize_t>(header.size())) {
      Die("write");
    }
    if (pwrite(fd[kJdx], entry, sizeof entry, st[kJdx].st_size) != sizeof entry) Die("write");
    if (pwrite(fd[kJhr], counters, sizeof counters, 8) != sizeof counters) Die("write");
    if (rollback) {
      static const unsigned char kCleared[4] = {};
      if (pwrite(rollback_fd, kCleared, sizeof kCleared, 0) != sizeof kCleared) Die("clear .JRK");
    }
    fl.l_type = F_UNLCK;
    fcntl(fd[kJhr], F_OFD_SETLK, &fl);
    for (int i = 0; i < 3; ++i) close(fd[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: korvald-floor BASEDIR MESSAGEFILE SECURITY [--rollback|--checks] [--jam BASE]\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const unsigned security = static_cast<unsigned>(std::atoi(argv[3]));
  bool checks = false, rollback = false;
  std::string jam;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--checks") == 0) checks = rollback = true;
    if (std::strcmp(argv[i], "--rollback") == 0) rollback = true;
    if (std::strcmp(argv[i], "--jam") == 0 && i + 1 < argc) jam = argv[++i];
  }

  // The text, built once: control line (Hudson's only: JAM has the
  // program's id in a subfield), the file's lines, tear line.
  std::string stream = jam.empty() ? "\x01PID: KORVALD v3.3\r" : "";
  {
    FILE* f = std::fopen(argv[2], "rb");
    if (f == nullptr) Die(argv[2]);
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        stream += line + "\r";
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    if (!line.empty()) stream += line + "\r";
    std::fclose(f);
  }
  stream += "\r\r--- KORVALD v3.3\r";
  const std::size_t blocks = (stream.size() + 254) / 255;
  std::vector<unsigned char> text(blocks * 256, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::string piece = stream.substr(b * 255, 255);
    PutStr(&text[b * 256], piece, 255);
  }

  // The users, read whole.
  std::vector<unsigned char> users;
  {
    const int fd = open((dir + "USERS.BBS").c_str(), O_RDONLY);
    if (fd < 0) Die("USERS.BBS");
    struct stat st;
    fstat(fd, &st);
    users.resize(static_cast<std::size_t>(st.st_size));
    if (read(fd, users.data(), users.size()) != static_cast<ssize_t>(users.size())) Die("read USERS.BBS");
    close(fd);
  }
  if (!jam.empty()) {
    const std::string jam_dir = jam.substr(0, jam.find_last_of('/') + 1);
    PostJam(jam, jam_dir.empty() ? "." : jam_dir, stream, Handles(users, security), rollback, checks);
    return 0;
  }

  std::string paths[5];
  for (int i = 0; i < 5; ++i) paths[i] = dir + kNames[i];
  const std::string rollback_path = dir + "MSGRBK.BBS";
  // As long as korvald's journal of one appended message: the five files'
  // identities, old and new sizes and counters, the three records and the
  // text's place.
  constexpr std::size_t kRecordSize = 1224;
  unsigned char record[kRecordSize] = {};
  std::memcpy(record, "KVRB", 4);
  // The record beside the base is the writer's own: open for the whole run.
  const int rollback_fd = rollback ? open(rollback_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666) : -1;
  if (rollback && rollback_fd < 0) Die("MSGRBK.BBS");

  for (const std::string& handle : Handles(users, security)) {
    if (checks) {
      static const char kLine[] = "Posting the message\n";
      if (write(1, kLine, sizeof kLine - 1) < 0) Die("write");
      struct stat dir_st;
      if (stat(dir.c_str(), &dir_st) != 0) Die("stat");
    }
    int fd[5];
    for (int i = 0; i < 5; ++i) {
      fd[i] = open(paths[i].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd[i] < 0) Die(paths[i].c_str());
    }
    if (!Lock(fd[kInfo], F_WRLCK)) Die("lock");
    unsigned char info[406] = {};
    if (pread(fd[kInfo], info, sizeof info, 0) < 0) Die("read MSGINFO.BBS");
    struct stat idx_st, txt_st;
    fstat(fd[kIdx], &idx_st);
    fstat(fd[kTxt], &txt_st);
    const off_t record_number = idx_st.st_size / 3;
    const off_t start = txt_st.st_size / 256;
    if (checks) {
      struct stat to_st;
      fstat(fd[kToIdx], &to_st);
      unsigned char last[188];
      if (record_number > 0 && pread(fd[kHdr], last, sizeof last, (record_number - 1) * 187) < 0) Die("read");
      unsigned char mark[kRecordSize];
      if (pread(rollback_fd, mark, sizeof mark, 0) < 0) Die("read MSGRBK.BBS");
    }

    const unsigned number = Get16(info + 2) + 1;
    unsigned char hdr[187] = {};
    Put16(hdr + 0, number);
    Put16(hdr + 8, static_cast<unsigned>(start));
    Put16(hdr + 10, static_cast<unsigned>(blocks));
    hdr[24] = 0x48;
    hdr[26] = 1;
    PutStr(hdr + 42, handle, 35);
    PutStr(hdr + 78, "Bench Sysop", 35);
    PutStr(hdr + 114, "Benchmark", 72);
    unsigned char idx[3] = {};
    Put16(idx, number);
    idx[2] = 1;
    unsigned char to[36] = {};
    PutStr(to, handle, 35);

    if (rollback) {
      // The files' identities, which the journal names them by.
      struct stat ids[3];
      for (const int f : {kInfo, kHdr, kToIdx}) fstat(fd[f], &ids[f == kInfo ? 0 : f == kHdr ? 1 : 2]);
      std::memcpy(record + 12, &ids[0].st_ino, 8);
      std::memcpy(record + 172, info, sizeof info);
      std::memcpy(record + 984, idx, sizeof idx);
      std::memcpy(record + 987, hdr, sizeof hdr);
      std::memcpy(record + 1174, to, sizeof to);
      if (pwrite(rollback_fd, record, sizeof record, 0) != sizeof record) Die("write MSGRBK.BBS");
    }

    if (pwrite(fd[kTxt], text.data(), text.size(), start * 256) != static_cast<ssize_t>(text.size())) Die("write");
    if (pwrite(fd[kIdx], idx, 3, record_number * 3) != 3) Die("write");
    if (pwrite(fd[kHdr], hdr, 187, record_number * 187) != 187) Die("write");
    if (pwrite(fd[kToIdx], to, 36, record_number * 36) != 36) Die("write");
    Put16(info + 0, Get16(info) == 0 ? number : Get16(info));
    Put16(info + 2, number);
    Put16(info + 4, Get16(info + 4) + 1);
    Put16(info + 6, Get16(info + 6) + 1);
    if (pwrite(fd[kInfo], info, sizeof info, 0) != sizeof info) Die("write");
    if (rollback) {
      static const unsigned char kCleared[4] = {};
      if (pwrite(rollback_fd, kCleared, sizeof kCleared, 0) != sizeof kCleared) Die("clear MSGRBK.BBS");
    }
    Lock(fd[kInfo], F_UNLCK);
    for (int i = 0; i < 5; ++i) close(fd[i]);
  }
  return 0;
}
