// korvald-lockholder FILE [--seconds N] [--release-on PATH] [--delay-ms M]
//                   [--offset B] [--ofd | --classic]
//
// Stands in for another program of the message base: holds the Hudson lock
// (an exclusive lock of byte 407; byte B with --offset, 0 for a JAM base's
// .JHR) on FILE until N seconds have passed or PATH
// exists (noticed no sooner than M ms after locking, as a busy BBS takes its
// time), then lets go. Prints "locked" once the lock is held, so a test can
// wait for that line before it starts the program under test.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr off_t kHudsonLockOffset = 407;

int Usage() {
  std::fprintf(stderr, "usage: korvald-lockholder FILE [--seconds N] [--release-on PATH] [--delay-ms M] [--offset B] [--ofd | --classic]\n");
  return 2;
}

double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  double seconds = 3600;
  const char* release_on = nullptr;
  bool classic = false;
  double delay_ms = 0;
  off_t offset = kHudsonLockOffset;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || seconds < 0) return Usage();
    } else if (arg == "--release-on" && i + 1 < argc) {
      release_on = argv[++i];
    } else if (arg == "--delay-ms" && i + 1 < argc) {
      char* end = nullptr;
      delay_ms = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || delay_ms < 0) return Usage();
    } else if (arg == "--offset" && i + 1 < argc) {
      char* end = nullptr;
      const long long at = std::strtoll(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || at < 0) return Usage();
      offset = static_cast<off_t>(at);
    } else if (arg == "--classic") {
      classic = true;
    } else if (arg == "--ofd") {
      classic = false;
    } else if (file == nullptr && !arg.empty() && arg[0] != '-') {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (file == nullptr) return Usage();

  const int fd = open(file, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "korvald-lockholder: cannot open %s: %s\n", file, std::strerror(errno));
    return 1;
  }
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  if (fcntl(fd, classic ? F_SETLK : F_OFD_SETLK, &fl) != 0) {
    std::fprintf(stderr, "korvald-lockholder: cannot lock byte %ld of %s: %s\n", static_cast<long>(offset), file,
                 std::strerror(errno));
    return 1;
  }
  std::fputs("locked\n", stdout);
  std::fflush(stdout);

  const double locked_at = MonotonicSeconds();
  const double until = locked_at + seconds;
  while (MonotonicSeconds() < until) {
    struct stat st;
    if (release_on != nullptr && MonotonicSeconds() >= locked_at + delay_ms / 1000 && stat(release_on, &st) == 0) break;
    const struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }

  fl.l_type = F_UNLCK;
  fcntl(fd, classic ? F_SETLK : F_OFD_SETLK, &fl);
  close(fd);
  return 0;
}
