// The floor: what posting one message to many users costs at least. It does
// only the file operations the job needs, with nothing around them: read
// USERS.BBS, and for every matching user open the five Hudson files, take
// the lock, read the counters, append the text, the index, the header and
// the recipient index, write the counters, unlock and close. With
// --rollback it also writes and clears the rollback record beside the base,
// as a message that must survive a kill needs: written before the message,
// its mark zeroed after.
//
//   korvald-floor BASEDIR MESSAGEFILE SECURITY [--rollback]
//
// It writes the same records korvald writes (without the date and time),
// so korvald-check finds its base clean.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: korvald-floor BASEDIR MESSAGEFILE SECURITY [--rollback]\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const unsigned security = static_cast<unsigned>(std::atoi(argv[3]));
  const bool checks = argc > 4 && std::strcmp(argv[4], "--checks") == 0;
  const bool rollback = checks || (argc > 4 && std::strcmp(argv[4], "--rollback") == 0);

  // The text, built once: control line, the file's lines, tear line.
  std::string stream = "\x01PID: KORVALD v3.3\r";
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

  for (std::size_t u = 0; u + 1016 <= users.size(); u += 1016) {
    const unsigned char* user = &users[u];
    if (Get16(user + 450) != security) continue;
    const std::string handle(reinterpret_cast<const char*>(user + 267), user[266] < 35 ? user[266] : 35);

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
